#include "cli/ExitStatus.h"
#include "cli/Ports.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/CliTexts.h"
#include "cli/Presenter.h"
#include "cli/Session.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup::cli {

namespace {

// How long a port tried by --port auto has to answer the first command.
constexpr int kProbeStartReplyMs = 1500;

#ifndef _WIN32
// Test hook: VERUP_TEST_SYS_ROOT and VERUP_TEST_DEV_ROOT stand for /sys and /dev where the ports
// are looked for and described (a fake tree of a test).
fs::path SysRoot() {
    const char* root = std::getenv("VERUP_TEST_SYS_ROOT");
    return root != nullptr ? fs::path(root) : fs::path("/sys");
}
fs::path DevRoot() {
    const char* root = std::getenv("VERUP_TEST_DEV_ROOT");
    return root != nullptr ? fs::path(root) : fs::path("/dev");
}
#endif

}  // namespace

std::vector<std::string> OfferedPorts() {
    // A variable that is set but empty still counts: the result is then no ports, not the system's
    // list. Empty entries are dropped, so "a::b" split at ":" gives a and b.
    if (const char* list = std::getenv("VERUP_TEST_PORTS"); list != nullptr) {
#ifdef _WIN32
        const char sep = ';';
#else
        const char sep = ':';
#endif
        std::vector<std::string> ports;
        std::stringstream ss(list);
        for (std::string p; std::getline(ss, p, sep);)
            if (!p.empty()) ports.push_back(p);
        return ports;
    }
#ifndef _WIN32
    // One variable is enough to use the given tree; the root that is not set keeps its usual
    // place, /sys or /dev.
    if (std::getenv("VERUP_TEST_SYS_ROOT") != nullptr || std::getenv("VERUP_TEST_DEV_ROOT") != nullptr) {
        return ListSerialPortsIn(SystemTree{SysRoot(), DevRoot()});
    }
#endif
    return ListSerialPorts();
}

std::vector<PortDescription> Describe(const std::vector<std::string>& ports) {
#ifdef _WIN32
    return DescribeSerialPorts(ports);
#else
    return DescribeSerialPortsIn(ports, SystemTree{SysRoot(), DevRoot()});
#endif
}

Probe ProbePort(const std::string& p, int speed, bool& interrupted) {
    Output silent = Output::Silent();
    Session s(silent);
    s.run().SetRunLogEnabled(false);
    s.Run([&](verup::Run& r) { return r.StartIdentify(p, speed, kProbeStartReplyMs); });
    interrupted = s.Interrupted();
    Probe r{p, s.run().Outcome(), {}, {}, {}};
    // Done alone is not enough: a run that ended well but gave no product name falls through to
    // the bad-answer text, and its empty product keeps ResolvePort from taking the port.
    if (const AdapterInfo a = s.run().Adapter(); r.outcome == RunOutcome::Done && !a.product.empty()) {
        r.product = a.product;
        r.version = a.version;
        r.why = r.product + " " + r.version;
    } else if (r.outcome == RunOutcome::PortUnusable) {
        r.why = std::string(text::kProbeCannotOpen) + " (" + s.run().OpenError() + ")";
    } else if (r.outcome == RunOutcome::NoResponse) {
        r.why = text::kProbeNoAnswer;
    } else {
        r.why = text::kProbeBadAnswer;
    }
    return r;
}


std::string ProbeRound::Why() const {
    std::string why;
    for (const auto& r : probes) why += "\n  " + r.port + ": " + Output::Lines(r.why);
    return why;
}

void ProbeRound::Event(Output& out, bool always) const { Presenter(out).Show(PortsTried{probes, taken, always}); }

ProbeRound ProbeOffered(Output& out, int speed, const std::function<bool(Probe&)>& take) {
    ProbeRound round;
    round.offered = OfferedPorts();
    for (const auto& p : round.offered) {
        bool interrupted = false;
        Probe r = ProbePort(p, speed, interrupted);
        // The interrupted port is left out of the probes, and `take` is not asked about it.
        if (interrupted) {
            round.interrupted = true;
            return round;
        }
        // `take` comes before the line is shown and the probe stored, because it may change the
        // why that both use.
        if (take(r)) round.taken.push_back(p);
        Presenter(out).Show(PortTried{p, r.why});
        round.probes.push_back(r);
    }
    return round;
}

int ResolvePort(Output& out, PortChoice& choice) {
    if (choice.port != "auto") return kExitDone;
    const ProbeRound round = ProbeOffered(out, choice.speed, [](Probe& r) { return !r.product.empty(); });
    if (round.interrupted) return Presenter(out).Refuse(text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
    // Anything but exactly one match ends in a refusal, so the event is then kept even with
    // --quiet.
    round.Event(out, round.taken.size() != 1);
    if (round.taken.size() == 1) {
        choice.port = round.taken.front();
        Presenter(out).Show(PortTaken{choice.port});
        return kExitDone;
    }
    const std::string text = round.offered.empty()  ? text::kNoPorts
                             : round.taken.empty() ? text::kNoAdapterFound
                                                   : text::kSeveralAdapters;
    return Presenter(out).Refuse(text + round.Why(), RunOutcome::PortUnusable, kExitPortUnusable);
}

}  // namespace verup::cli
