#pragma once
// The ports the command line offers, how it describes them (list-ports), and the trial of them
// with the identification alone (--port auto, --port all).

#include <functional>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "cli/PortNames.h"
#include "cli/Probe.h"
#include "serial/PortList.h"

namespace verup::cli {

// The system's list, or, for tests and packaging checks, the list in VERUP_TEST_PORTS
// (separated as PATH is: ":" here, ";" on Windows).
std::vector<std::string> OfferedPorts();
std::vector<PortDescription> Describe(const std::vector<std::string>& ports);

// Every offered port tried in turn, each line said as it is known ("probing PORT … why"); `take`
// says whether a port is taken and may add to its why. Stops at Ctrl-C.
struct ProbeRound {
    std::vector<std::string> offered;
    std::vector<Probe> probes;       // the ports tried, in order
    std::vector<std::string> taken;  // the ports `take` took
    bool interrupted = false;
    // "\n  PORT: why" for every port tried.
    std::string Why() const;
    // The ports-tried event (kept with --quiet when `always`; cli/Presenter.h).
    void Event(Output& out, bool always) const;
};
// One port tried with the identification alone, a short wait for the first answer, no log;
// `interrupted` when Ctrl-C ended it.
Probe ProbePort(const std::string& port, int speed, bool& interrupted);

ProbeRound ProbeOffered(Output& out, int speed, const std::function<bool(Probe&)>& take);

// --port auto: the one offered port whose adapter names a product is taken. kExitDone with
// `choice` set, or the refusal's exit status once said. Any other port name is kept as it is.
int ResolvePort(Output& out, PortChoice& choice);

}  // namespace verup::cli
