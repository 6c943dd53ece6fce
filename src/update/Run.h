#pragma once
// The update run as the front ends drive it: the Qt and the Win32 windows, the command line and
// the benchmark see this header (and the view, timers and texts it names), never the engine's
// run record.
//
// Why two sets of names: inside, the engine keeps the names of the update's design (Comm_phase,
// Timer1Timer, Bpg_size, ...) so that its code reads against that design line by line; out here
// a front end speaks plain names (stage, bytes done, outcome) and cannot reach a field.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/ImageDigest.h"
#include "platform/KeepAwake.h"
#include "serial/Port.h"
#include "update/Stage.h"
#include "update/Timers.h"
#include "update/View.h"

namespace verup {

class Engine;
class HistoryRecorder;


// What the image of an update must be checked against before any port opens (image/ImageDigest.h
// has the references). Without a reference the image is refused unless the person in front of
// the program said yes to it (acceptedSha256: the digest they were shown) or --allow-unverified
// was given.
struct ImageTrust {
    std::string sha256;            // given with the run (--sha256); empty: none
    bool allowUnverified = false;  // --allow-unverified
    std::string acceptedSha256;    // the image whose digest the user saw and accepted unchecked
    // The site's approved list; unset: where this system keeps it (DefaultSiteList); an empty
    // path: none is looked for.
    std::optional<std::filesystem::path> siteList;
};

// The command line's policy for the version question of unattended runs; the windows keep their
// dialog, which shows both versions and lets the user decide (active false).
struct VersionPolicy {
    bool active = false;
    bool canAsk = false;      // a terminal is there to answer the question
    bool reinstall = false;   // --reinstall: an adapter at the image's version is loaded again
    bool allowOlder = false;  // --allow-older: an older image goes in without a question
};
// The order of two firmware versions in the "d.dd" form (negative: a before b); nothing when
// either is not of that form.
std::optional<int> CompareFirmwareVersions(std::string_view a, std::string_view b);

// What a run does: the whole update, or one of the command line's parts of it.
enum class RunMode { Update, Identify, BackupSettings, RestoreSettings };

// Why a request to stop the run now is refused.
enum class CancelRefusal {
    None,               // the run may stop now
    NoRun,
    Restarting,         // the adapter restarts: stopping would leave it unconfirmed
    RestoringSettings,  // the firmware is in; the settings are on their way back
};

// The figures stay as they were at the end of a run, so that a front end can draw its last line.
struct Progress {
    Stage stage = Stage::Idle;
    std::int64_t payloadSent = 0;    // payload bytes handed to the line (transfer)
    std::int64_t payloadTotal = 0;   // 0 before an image was read
    std::int64_t settingsSent = 0;   // listing bytes sent back (replay)
    std::int64_t settingsTotal = 0;  // 0 before a listing was kept
    int percent = 0;                 // as the progress gauge shows it, 0 to 100
    bool eraseConfirmed = false;   // from here on the adapter has no working firmware
    std::filesystem::path backupFile;  // the settings backup once written in this run
    // The saved settings that go back instead of the adapter's own (an earlier run's backup, or
    // the file of a restore); empty otherwise.
    std::filesystem::path settingsFrom;
    // Replayed lines that the listing read back after the replay showed held (-1: not checked,
    // or not all held).
    int settingsVerified = -1;
    // Lines of the listing that are not commands (a page header): kept in the backup, not sent
    // back by the replay.
    std::vector<std::string> notReplayed;
};

// An update that erased the adapter and did not put its settings back, as its run journal in the
// data folder's "journal" folder records it (update/Journal.h has the file).
struct UnfinishedRun {
    std::filesystem::path file;       // the journal
    std::string product;              // the adapter's product ID (byte string)
    std::string versionBefore;        // its firmware version before the erase
    std::string imagePath;            // the image loaded (UTF-8)
    std::string imageVersion;
    std::int64_t imageSize = 0;
    std::string imageSha256;
    std::filesystem::path backup;     // the settings that were to go back
    std::string started;              // "2026-12-15 14:25:30", local time the journal was written
    std::string stage;                // as the journal writes it (UnfinishedRunStage: the run's stage)
    // The port as the user named it, and its stable identity where the system has one (Linux: the
    // /dev/serial/by-id name or the USB IDs with the serial number or the USB path; Windows: the
    // device instance ID); empty when there is none. A journal of the first format knows no port.
    std::string port;
    std::string portId;
    bool portKnown = true;
    std::string backupSha256;         // SHA-256 of the backup file as written; empty: not recorded
    // The adapter had two firmware areas: once erased it starts the other one, which reports
    // the version it had before.
    bool twoAreas = false;
    // The stages at which the earlier runs of this update stopped, oldest first, when this record
    // was taken up by a later run (its own stage follows them): a guard against resuming an
    // adapter for ever that cannot be finished.
    std::vector<std::string> earlierStops;
    // The digest list the image was checked against (empty: loaded unchecked, or not recorded).
    std::string imageCheckedAgainst{};
};
// How often in a row the runs of this unfinished update stopped at the stage it is at now (its
// own included): 3 and more points to the guide's page for an adapter that cannot be finished.
int StopsAtTheSameStage(const UnfinishedRun& run);
// The unfinished runs recorded in `dataFolder`, oldest first; journals that cannot be read are
// left out and named in `ignored` ("path: why").
std::vector<UnfinishedRun> ListUnfinishedRuns(const std::filesystem::path& dataFolder,
                                              std::vector<std::string>* ignored = nullptr);

// The stage the unfinished run had entered when its journal was last written (its id: StageId).
Stage UnfinishedRunStage(const UnfinishedRun& run);

// Why an unfinished run's settings cannot be offered (empty: they can): its backup must be a
// regular file inside `dataFolder`'s "settings" folder, unchanged since it was saved, of a
// listing's size and printable AT command lines.
std::string UnfinishedRunProblem(const UnfinishedRun& run, const std::filesystem::path& dataFolder);

// An unfinished-run record closed on purpose (`status --close`): a setting that never holds
// would otherwise be offered, replayed and found different by every later run. `named` is the
// record's path, or its file name alone (as the differences message gives it) in dataFolder's
// journal folder. Only a record of that folder that reads as one is closed (removed, or where
// that fails marked done); its settings backup stays where it is.
struct ClosedRun {
    enum class Result {
        Closed,
        NoSuchFile,   // nothing of that name
        NotInFolder,  // a file outside the journal folder: never removed, whatever it holds
        NotAJournal,  // not a record: another name, not a regular file, or not one (`why`)
        Unreadable,   // the file cannot be read (`why`: the system's words)
        NotClosed,    // neither removed nor marked done (`why`: the system's words)
    };
    Result result = Result::NoSuchFile;
    std::filesystem::path file;  // the file as looked for
    UnfinishedRun run;           // what it held (Closed, NotClosed)
    std::string why;
};
ClosedRun CloseUnfinishedRun(const std::filesystem::path& dataFolder, const std::string& named);

// Journals taken by the runs of one process (several ports at once): each one goes to one port
// at most.
struct JournalClaims {
    std::vector<std::filesystem::path> taken;
};

struct AdapterInfo {
    std::string product;  // as the adapter names it (display text)
    std::string version;
    bool twoFirmwareAreas = false;
};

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

// Why an image file is refused, as the message says it (the system's reason on a line of its own).
std::string ImageErrorText(const ImageReadResult& r);
// An image that no digest list names: what the windows ask about it at "実行", before the port
// opens (its size and SHA-256 in the question; いいえ the default), and the digest to accept on a
// yes (ImageTrust::acceptedSha256). Nothing when a list names it or the file cannot be used: the
// run then says why.
struct UnverifiedImage {
    std::int64_t size = 0;
    std::string sha256;
    std::string question;  // display text, CR LF line breaks
};
std::optional<UnverifiedImage> ImageWithoutReference(const std::string& imagePath);

// Why an image read whole (ReadImageFile with its digest) may not go to an adapter, before any
// port opens; empty when it may: a header text no adapter reports, or its digest against its
// reference with `trust`'s rules. `check`, where given, receives the digest check.
std::string ImageRefusalText(const ImageReadResult& r, const ImageTrust& trust, DigestCheck* check = nullptr);
// Byte string from the adapter or the image header as display text (8-bit characters taken as
// Latin-1; in practice they are ASCII).
std::string BytesToDisplay(std::string_view bytes);

}  // namespace verup
