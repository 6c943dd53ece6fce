// history: the runs that reached an adapter, newest first.

#include <algorithm>

#include "cli/Commands.h"
#include "cli/History.h"
#include "cli/Presenter.h"
#include "files/Files.h"
#include "serial/PortList.h"

namespace verup::cli {

int History(Output& out, const HistoryOptions& options) {
    const DataFolder folder = DefaultDataFolder();
    const HistoryFile file = ReadHistoryFile(folder.path);
    const std::string portId = options.port.empty() ? std::string() : StablePortIdentity(options.port);
    std::vector<nlohmann::json> shown;
    for (auto it = file.records.rbegin(); it != file.records.rend(); ++it)
        if (options.port.empty() || RecordOfPort(*it, options.port, portId)) shown.push_back(*it);
    Presenter(out).Say(PresentHistory(file, shown, options.port));
    return kExitDone;
}

}  // namespace verup::cli
