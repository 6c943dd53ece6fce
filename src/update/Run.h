#pragma once
// The update run as the front ends drive it: the Qt and the Win32 windows, the command line and
// the benchmark see this header (and the view, timers and texts it names), never the engine's
// run record.
//
// Why two sets of names: inside, the engine keeps the names of the update's design (Comm_phase,
// Timer1Timer, Bpg_size, ...) so that its code reads against that design line by line; out here
// a front end speaks plain names (stage, bytes done, outcome) and cannot reach a field. The words
// the run shares with the engine below it (its mode, progress, unfinished-run records, ...) are in
// update/RunTypes.h, which this header includes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KeepAwake.h"
#include "serial/Port.h"
#include "update/RunTypes.h"
#include "update/Stage.h"
#include "update/Timers.h"
#include "update/View.h"

namespace verup {

class Engine;
class HistoryRecorder;

class Run {
public:
    Run(Port& port, Timers& timers, View& view);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // --- the main window ---------------------------------------------------------------------
    // The window's creation: run defaults, the idle tick started.
    void Open();

    // --- starting a run (false: it ended at once, its message shown and Outcome() set) ---------
    // The whole update of the image file `imagePath` (UTF-8; empty: none chosen, said so);
    // `baud` 38400 or 115200. A window resolves its file box to the path itself.
    bool StartUpdate(const std::string& imagePath, const std::string& portName, int baud);
    // Identification alone; `startReplyMs` bounds the wait for the first answer (0: the
    // update's own).
    bool StartIdentify(const std::string& portName, int baud, int startReplyMs = 0);
    // The listing saved to `file` (never over an existing one) or, empty, as a new backup in the
    // data folder.
    bool StartBackup(const std::string& portName, int baud, const std::filesystem::path& file = {});
    // A saved listing sent back; with `product` set the adapter must report that product.
    bool StartRestore(std::string_view listing, const std::optional<std::string>& product,
                      const std::string& portName, int baud);

    // --- while it runs -----------------------------------------------------------------------
    // The owner of the Timers calls this when a timer fires.
    void OnTimer(TimerId id);
    // The answer to a question the run asked (View::Ask), or to the cancel question a window
    // asks for it: Version: Yes goes on, No and Closed end the run. PreviousRun: Yes, its saved
    // settings go back; No, the adapter's own (the earlier journal is closed only once this run's
    // erase starts); Closed, the run ends and nothing changes. For another port's unfinished
    // update (Question::otherPort): Yes takes its settings, No asks about the next one (on a later
    // tick) or, after the last, goes on without saved settings. Cancel: Yes stops the run as
    // Cancel() does. An answer to a question no longer asked is ignored.
    void AnswerQuestion(QuestionKind kind, Answer answer);
    // Whether the run could stop now, and why not.
    CancelRefusal CanCancel() const;
    // Stops the run (the progress dialog's "はい", the command line's interrupt).
    void Cancel();
    bool Active() const;
    Progress Snapshot() const;

    // --- its end -----------------------------------------------------------------------------
    RunOutcome Outcome() const;
    RunMode Mode() const;
    AdapterInfo Adapter() const;
    // Why the port could not be opened (display text; empty after a good open).
    std::string OpenError() const;
    // The run log of the last run: its file (empty without one), whether it holds a line, and
    // why it could not be written (empty when it could).
    std::filesystem::path LogFile() const;
    bool LogHasLines() const;
    std::string LogError() const;
    // A failure that no step of the run expected (an exception out of a handler): a run that is
    // going on ends, so that the same failure cannot repeat on every tick, and `what` is shown
    // under the application's title.
    void EndAfterFault(const std::string& what);
    // Runs a front end's handler with that net under it (the windows wrap every event in it).
    void Guard(const std::function<void()>& handler);
    // Ends a run that is still going (port closed, timers stopped) without a message, and stops
    // every timer: the window is closing or the program ends.
    void Shutdown();

    // --- settings ------------------------------------------------------------------------------
    // The folder for backups ("settings") and run logs ("logs"); the user's data folder unless set.
    void SetDataFolder(const std::filesystem::path& folder);
    std::filesystem::path DataFolder() const;
    // Runs without a log file (the command line's trial of ports).
    void SetRunLogEnabled(bool enabled);
    // One of several runs on several ports at once: journals are shared out through `claims`,
    // and a journal that names no port is offered to none of them.
    void SetGang(std::shared_ptr<JournalClaims> claims);
    // How the stable identity of a port is found (tests); StablePortIdentity unless set.
    void SetPortIdentity(std::function<std::string(const std::string&)> identity);
    // Keeps the host awake and running from the loader's first byte to the end of the settings
    // check (platform::SystemKeepAwake() in the programs); unset, the host is left alone.
    void SetKeepAwake(std::unique_ptr<platform::KeepAwake> keepAwake);
    // The image's check for the next StartUpdate.
    void SetImageTrust(ImageTrust trust);
    // The version question's policy (the command line).
    void SetVersionPolicy(VersionPolicy policy);
    // The host is being kept awake: from the loader's first byte to the end of the settings
    // check. A window program holds off a shutdown or log-off meanwhile.
    bool HoldsOffShutdown() const;
    // How the image of the last StartUpdate was checked: its SHA-256 and the reference it was
    // compared with (empty: not checked).
    std::string ImageSha256() const;
    std::string ImageCheckedAgainst() const;

    // --- the update history (update/UpdateHistory.h) ------------------------------------------
    // Every run that reached the adapter leaves a record in the data folder's history; a run
    // without a log (the trial of ports) leaves none. `status` gives a record the command line's
    // exit status for its outcome (the windows' records carry none).
    void SetHistoryExitStatus(std::function<int(RunOutcome)> status);
    // Why the last run's record could not be written (empty: it was, or none was due).
    std::string HistoryError() const;

private:
    // Between the engine and the front end's view: made first, so that the engine speaks to it.
    std::unique_ptr<HistoryRecorder> history_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace verup
