// status: the unfinished updates recorded in the data folder.

#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace verup::cli {

int Status(Output& out, const StatusOptions&) {
    const DataFolder folder = DefaultDataFolder();
    std::vector<std::string> ignored;
    const std::vector<UnfinishedRun> runs =
        folder.path.empty() ? std::vector<UnfinishedRun>() : ListUnfinishedRuns(folder.path, &ignored);
    // What a journal holds is printed escaped (Output::Printable): its file may have been written
    // by anything, and an image's name may hold a line break or an escape sequence.
    for (const auto& why : ignored) {
        out.Error(text::kJournalUnreadable + Output::Printable(why));
        out.Event({{"event", "warning"}, {"text", text::kJournalUnreadable + why}});
    }
    if (runs.empty()) out.Result(text::kNoUnfinishedRuns);
    for (const auto& r : runs) {
        const std::string title = Output::Printable(r.started + "  " + BytesToDisplay(r.product) + " " +
                                                    BytesToDisplay(r.versionBefore) + " → " +
                                                    BytesToDisplay(r.imageVersion));
        const std::string port = r.portKnown ? r.port + (r.portId.empty() ? std::string() : " (" + r.portId + ")")
                                             : std::string(text::kPortUnknownStatus);
        const std::string problem = UnfinishedRunProblem(r, folder.path);
        out.Result(text::kUnfinishedRun + title + "\n" + text::kUnfinishedPort + Output::Printable(port) + "\n" +
                   text::kUnfinishedStage + StageId(UnfinishedRunStage(r)) + "\n" + text::kUnfinishedImage +
                   Output::Printable(r.imagePath) + "\n" + text::kUnfinishedBackup +
                   Output::Printable(PathText(r.backup)) + "\n" + text::kUnfinishedJournal +
                   Output::Printable(PathText(r.file)) +
                   (problem.empty() ? std::string() : "\n" + std::string(text::kUnfinishedNotOffered) + problem));
        out.Event({{"event", "unfinished"},
                   {"journal", PathText(r.file)},
                   {"product", BytesToDisplay(r.product)},
                   {"version_before", BytesToDisplay(r.versionBefore)},
                   {"image", r.imagePath},
                   {"image_version", BytesToDisplay(r.imageVersion)},
                   {"image_size", r.imageSize},
                   {"image_sha256", r.imageSha256},
                   {"backup", PathText(r.backup)},
                   {"started", r.started},
                   {"stage", StageId(UnfinishedRunStage(r))},
                   {"port", r.portKnown ? nlohmann::json(r.port) : nlohmann::json(nullptr)},
                   {"port_id", r.portId},
                   {"offered", problem.empty()},
                   {"why_not_offered", problem}});
    }
    out.Event({{"event", "result"}, {"outcome", "done"}, {"exit_code", kExitDone}, {"unfinished", runs.size()}}, true);
    return kExitDone;
}

}  // namespace verup::cli
