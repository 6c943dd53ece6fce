// The check of the names given with --port.

#include "cli/PortNames.h"

#include "cli/CliTexts.h"
#include "cli/ExitStatus.h"
#include "cli/Presenter.h"
#include "cli/TextHelpers.h"
#include "serial/PortKey.h"

namespace verup::cli {

int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several) {
    for (const auto& p : ports)
        if (ports.size() > 1 && (p == "auto" || p == "all")) return Presenter(out).UsageError(text::kPortAloneOnly);
    // One device named twice (by the same name, or by two: a link, "com3" beside "COM3") would
    // have two runs fight over one adapter; said as such whatever the command.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        devices.push_back(PortKey(ports[i]));
        for (std::size_t j = 0; j < i; ++j) {
            if (devices[j] != devices[i]) continue;
            std::string said = text::kPortTwice + ports[j] + text::kPortAnd + ports[i];
            if (ports[j] != ports[i]) said += "\n" + std::string(text::kPortSameDevice) + devices[i];
            return Presenter(out).UsageError(said);
        }
    }
    if (ports.size() > 1 && !several) return Presenter(out).UsageError(text::kOnePortOnly + Joined(ports));
    return kExitDone;
}

}  // namespace verup::cli
