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
    // Newest first by when each run started (runs on several ports end in another order than
    // they began); records of the same second as they were written, the last first.
    std::stable_sort(shown.begin(), shown.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.value("time_utc", std::string()) > b.value("time_utc", std::string());
    });
    Presenter(out).Say(PresentHistory(file, shown, options.port));
    return kExitDone;
}

}  // namespace verup::cli
