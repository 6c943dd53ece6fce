// list-ports: the ports offered, described as the system knows them.

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/Ports.h"

namespace verup::cli {

int ListPorts(Output& out, const ListPortsOptions&) {
    const std::vector<std::string> ports = OfferedPorts();
    const std::vector<PortDescription> described = Describe(ports);
    std::string text;
    nlohmann::json details = nlohmann::json::array();
    for (const auto& d : described) {
        text += PortLine(d) + "\n";
        details.push_back(PortJson(d));
    }
    if (ports.empty()) out.Info(text::kNoPorts);
    else out.Result(text);
    out.Event({{"event", "ports"}, {"ports", ports}, {"details", details}}, true);
    ResultEvent(out, RunOutcome::Done, kExitDone);
    return kExitDone;
}

}  // namespace verup::cli
