// status: the unfinished updates recorded in the data folder; --close: one of them closed.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Presenter.h"
#include "update/SettingsBackup.h"

namespace verup::cli {

namespace {

// The record closed on purpose, its backup left where it is and named.
int CloseRecord(Output& out, const DataFolder& folder, const std::string& named) {
    // The closing is done here; the rest only turns its result into a message and an exit status.
    const ClosedRun closed = CloseUnfinishedRun(folder.path, named);
    Presenter say(out);
    // Refused as a file the command cannot use (status 3), its outcome its own word.
    auto refuse = [&say](const char* what, const std::string& detail) {
        say.Show(Refusal{std::string(what) + "\n" + Output::Printable(detail), "journal-refused", kExitImageRefused});
        return kExitImageRefused;
    };
    const std::string file = PathText(closed.file);
    // Stays empty without a reason; otherwise it is put in brackets after the file, as in "file
    // (reason)".
    const std::string why = closed.why.empty() ? std::string() : " (" + closed.why + ")";
    switch (closed.result) {
        case ClosedRun::Result::Closed: {
            std::error_code ec;
            // With ec, a backup that is gone or can't be examined gives false instead of an
            // exception, and the message is told whether the file is there.
            say.Show(JournalClosed{file, PathText(closed.run.backup), std::filesystem::is_regular_file(closed.run.backup, ec)});
            return kExitDone;
        }
        case ClosedRun::Result::NoSuchFile:
            return refuse(text::kCloseNoSuchJournal, file);
        case ClosedRun::Result::NotInFolder:
            return refuse(text::kCloseNotInFolder, file);
        case ClosedRun::Result::NotAJournal:
            return refuse(text::kCloseNotAJournal, file + why);
        case ClosedRun::Result::Unreadable:
            return refuse(text::kCloseUnreadable, file + why);
        case ClosedRun::Result::NotClosed:
            return refuse(text::kCloseFailed, file + why);
    }
    // Reached only by a result that none of the cases names. With no default in the switch, a
    // compiler can warn when a new result is left out.
    return kExitInternal;
}

}  // namespace

int Status(Output& out, const StatusOptions& options) {
    const DataFolder folder = DefaultDataFolder();
    // Closing takes the place of the listing: with a name given, nothing is listed and
    // CloseRecord()'s status is returned.
    if (!options.close.empty()) return CloseRecord(out, folder, options.close);
    // Filled from two sides: ListUnfinishedRuns() gets a pointer to its unreadable part, and the
    // loop adds each run with its stage and problem. Without a data folder both stay empty, and
    // the status is still shown.
    UnfinishedRuns status;
    const std::vector<UnfinishedRun> runs =
        folder.path.empty() ? std::vector<UnfinishedRun>() : ListUnfinishedRuns(folder.path, &status.unreadable);
    for (const auto& r : runs)
        status.runs.push_back({r, StageId(UnfinishedRunStage(r)), UnfinishedRunProblem(r, folder.path)});
    Presenter(out).Show(status);
    out.Info(text::kHistoryHint);
    // Unfinished or unreadable records don't change the exit status; a listing that was shown
    // counts as done.
    return kExitDone;
}

}  // namespace verup::cli
