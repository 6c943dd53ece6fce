#include "cli/Ports.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/CliTexts.h"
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

// One line of list-ports: the port, what it is, the USB IDs and the driver (or Windows' hardware
// ID), and its by-id name; what is not known is left out, so a port the system knows nothing of
// is its name alone.
std::string PortLine(const PortDescription& d) {
    std::string line = d.name;
    auto add = [&line](const std::string& part) {
        if (!part.empty()) line += "  " + part;
    };
    // The words for people; the driver alone goes into the brackets.
    const bool words = !d.friendlyName.empty() || !d.manufacturer.empty() || !d.product.empty();
    if (words) add(PortSummary(d));
    std::string ids;
    if (!d.vendorId.empty()) ids = d.vendorId + ":" + d.productId;
    if (!d.driver.empty()) ids += (ids.empty() ? "" : " ") + d.driver;
    if (!d.hardwareId.empty()) ids += (ids.empty() ? "" : " ") + d.hardwareId;
    if (!ids.empty()) add("[" + ids + "]");
    add(d.byId);
    return line;
}

nlohmann::json PortJson(const PortDescription& d) {
    return {{"name", d.name},
            {"description", PortSummary(d)},
            {"by_id", d.byId},
            {"driver", d.driver},
            {"vendor_id", d.vendorId},
            {"product_id", d.productId},
            {"manufacturer", d.manufacturer},
            {"product", d.product},
            {"serial", d.serial},
            {"friendly_name", d.friendlyName},
            {"hardware_id", d.hardwareId}};
}

Probe ProbePort(const std::string& p, int speed, bool& interrupted) {
    Output silent = Output::Silent();
    Session s(silent);
    s.run().SetRunLogEnabled(false);
    s.Run([&](verup::Run& r) { return r.StartIdentify(p, speed, kProbeStartReplyMs); });
    interrupted = s.Interrupted();
    Probe r{p, s.run().Outcome(), {}, {}, {}};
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

void ProbeRound::Event(Output& out, bool always) const {
    nlohmann::json tried = nlohmann::json::array();
    for (const auto& r : probes) {
        nlohmann::json t = {{"port", r.port}, {"outcome", RunOutcomeName(r.outcome)}};
        if (!r.product.empty()) {
            t["product"] = r.product;
            t["version"] = r.version;
        }
        tried.push_back(t);
    }
    out.Event({{"event", "ports-tried"}, {"ports", tried}, {"found", taken}}, always);
}

ProbeRound ProbeOffered(Output& out, int speed, const std::function<bool(Probe&)>& take) {
    ProbeRound round;
    round.offered = OfferedPorts();
    for (const auto& p : round.offered) {
        bool interrupted = false;
        Probe r = ProbePort(p, speed, interrupted);
        if (interrupted) {
            round.interrupted = true;
            return round;
        }
        if (take(r)) round.taken.push_back(p);
        out.Info(text::kProbing + p + " … " + Output::Lines(r.why));
        round.probes.push_back(r);
    }
    return round;
}

int ResolvePort(Output& out, PortChoice& choice) {
    if (choice.port != "auto") return kExitDone;
    const ProbeRound round = ProbeOffered(out, choice.speed, [](Probe& r) { return !r.product.empty(); });
    if (round.interrupted) return Refuse(out, text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
    round.Event(out, round.taken.size() != 1);
    if (round.taken.size() == 1) {
        choice.port = round.taken.front();
        out.Info(text::kPortFound + choice.port);
        return kExitDone;
    }
    const std::string text = round.offered.empty()  ? text::kNoPorts
                             : round.taken.empty() ? text::kNoAdapterFound
                                                   : text::kSeveralAdapters;
    return Refuse(out, text + round.Why(), RunOutcome::PortUnusable, kExitPortUnusable);
}

}  // namespace verup::cli
