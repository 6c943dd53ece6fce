// status: the unfinished updates recorded in the data folder.

#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Presenter.h"
#include "update/SettingsBackup.h"

namespace verup::cli {

// An empty folder path gives an empty list, not an error. The exit status is kExitDone even when
// unfinished or unreadable records are found, so a script must read the output.
int Status(Output& out, const StatusOptions&) {
    const DataFolder folder = DefaultDataFolder();
    UnfinishedRuns status;
    const std::vector<UnfinishedRun> runs =
        folder.path.empty() ? std::vector<UnfinishedRun>() : ListUnfinishedRuns(folder.path, &status.unreadable);
    for (const auto& r : runs)
        status.runs.push_back({r, StageId(UnfinishedRunStage(r)), UnfinishedRunProblem(r, folder.path)});
    Presenter(out).Show(status);
    return kExitDone;
}

}  // namespace verup::cli
