#pragma once
// What an update run tells its front end: what happens, never which widget to change. The Qt and
// the Win32 windows, the command line and the tests implement it. Display texts are UTF-8 with
// CR LF line breaks, exactly as the messages are written.
//
//   ProgressChanged  the stage and its figures, whenever one of them changes
//   Ask              a question with its answers; the answer comes back through Run::AnswerQuestion
//   RunStarted       a run has begun (the front end takes no other start until it ends)
//   RunEnded         the run, or the attempt to start one, is over: its outcome and message
//   Trace            the line traffic, for the hidden trace
//   Notice, SettingsChecked   information that needs no answer

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "update/Outcome.h"
#include "update/Stage.h"

namespace verup {

enum class Icon { Information, Error };


// The run's progress as the front end shows it. Told whenever a field changes.
struct ProgressReport {
    Stage stage = Stage::Idle;  // Idle once the run has ended, and while a question waits
    bool shown = false;         // the progress is on screen: from the erase (or the first restart)
                                // on, and for the whole replay of saved settings
    bool waiting = false;       // the adapter restarts and is polled back: no figure moves
    bool cancellable = false;   // the user may stop the run now (the erase and the transfer)
    int percent = 0;            // 0 to 100; kept from the stage before where the stage has none
    std::int64_t done = 0;      // the stage's bytes so far (the payload, or the listing sent back)
    std::int64_t total = 0;     // and in all; 0 where the stage counts no bytes
    bool operator==(const ProgressReport&) const = default;
};

// The listing read back after a replay, compared with the replayed lines (byte strings; listing
// lines are printable ASCII).
struct SettingsCheckReport {
    int confirmed = 0;                                          // lines held as sent
    std::vector<std::pair<std::string, std::string>> differs;  // sent, read
    std::vector<std::string> missing;                           // sent, no longer listed
    std::vector<std::string> added;                             // listed, never sent (new firmware)
    std::vector<std::string> notReplayed;  // lines of the listing that are not commands: kept, not sent
    bool ok() const { return differs.empty() && missing.empty(); }
};

// The questions a run asks, and the one a front end asks for it ("中止").
enum class QuestionKind {
    // "バージョンアップしますか？" with the adapter's version and the image's: はい goes on, いいえ
    // (also Enter, Esc and closing the window) ends the run.
    Version,
    // An update that did not finish on this port (its run journal names the settings saved then),
    // asked after identification and before the version question, once the adapter's listing has
    // been read and found to differ from the saved one: "ご確認下さい", the information icon, はい
    // (the saved settings go back), いいえ (the adapter's own), the default as `defaultYes` says;
    // closed without an answer (Esc, the close button, Ctrl-C) nothing changes and the run ends.
    // Also asked, with `otherPort` set, once for each unfinished update of another port (newest
    // first) when the adapter runs its loader alone on a port with none of its own (the port may
    // have changed): はい takes that update's saved settings and no further question comes;
    // いいえ asks about the next one, and after the last the update goes on with no saved
    // settings; closed, the run ends and nothing changes. The questions come one after another,
    // each once the answer to the one before has been given (never from inside that answer).
    PreviousRun,
    // "バージョンアップを中止します。よろしいですか？": asked by the front end itself while the
    // report says `cancellable`; はい stops the run.
    Cancel,
};
// はい, いいえ, or the question closed without either.
enum class Answer { Yes, No, Closed };

struct Question {
    QuestionKind kind = QuestionKind::Version;
    // Version: the adapter's firmware version and the image's (display text).
    std::string currentVersion;
    std::string newVersion;
    // PreviousRun: the whole question (display text), and what it is about.
    std::string text;
    bool defaultYes = true;    // false: the settings may belong to another adapter, いいえ is the default
    bool restoreOnly = false;  // the adapter has the image's version: the settings alone would go back
    std::string port;          // where that update was interrupted (empty: not recorded)
    std::string started;       // "2026/12/15 14:25:30"
    // An unfinished update of another port than this run's (`thisPort`), offered because the
    // adapter runs its loader alone: the `candidate`-th of `candidates` (from 1, newest first).
    // An answer given beforehand (the command line's --settings previous) must not take it.
    bool otherPort = false;
    std::string thisPort;
    int candidate = 0;
    int candidates = 0;
    // Version: the image's version is older than the adapter's (both "d.dd"): said with the
    // question, whose answer then needs the person, never an option that answers it beforehand.
    bool olderImage = false;
};

// How the command line's version policy judged the two versions (Run::SetVersionPolicy).
struct VersionDecision {
    std::string currentVersion;  // display text
    std::string newVersion;
    // "update" (the image is newer, or the versions are not both "d.dd"), "already-current",
    // "reinstall", "older-asked", "older-allowed", "older-refused".
    std::string decision;
};

// What failed on the line at a run's end (None for every other end: the adapter's reply, an
// answer, a refused start, a fault of the program). The windows choose their hint from it and the
// outcome.
enum class LineFailure {
    None,
    PortNotOpened,  // the port could not be opened (or was another run's): the run never began
    PortFailed,     // the open port failed (a USB adapter pulled out, say)
    TimedOut,       // a reply did not come in time
};

// The end of a run, or of an attempt to start one that could not begin.
struct RunEnd {
    RunOutcome outcome = RunOutcome::None;
    // The message for the user (empty: none, as when the run is stopped before the erase), its
    // caption and icon. A front end shows it in a box with a single OK button.
    std::string message;
    std::string caption;
    Icon icon = Icon::Error;
    // The program has done its job: it ends once the message has been seen.
    bool closeProgram = false;
    LineFailure failure = LineFailure::None;
};

// One entry of the line traffic.
struct TraceEntry {
    enum class Kind { Sent, Received, Failure };
    Kind kind = Kind::Sent;
    std::string text;  // as the trace shows it (a command sent ends its line)
    int count = 0;     // Sent: the command's length; Received: the bytes of the reply so far
};

class View {
public:
    virtual ~View() = default;

    virtual void ProgressChanged(const ProgressReport& report) = 0;

    // Asks `question` and returns at once; the answer comes later through Run::AnswerQuestion, and the
    // timers keep running meanwhile. A front end that cannot ask returns false, and the run
    // decides: a version question so refused is answered いいえ; for an unfinished earlier run
    // (of this port or, `otherPort`, of another) the run ends before anything changes
    // (DecisionNeeded), whatever version the adapter reports: saved settings go back only after
    // a person's word.
    virtual bool Ask(const Question& question) = 0;
    // Takes an asked question away: the run ended underneath it. An answer that still arrives is
    // ignored.
    virtual void Withdraw(QuestionKind kind) = 0;

    virtual void RunStarted() = 0;
    // Every question still asked is taken away before this is told.
    virtual void RunEnded(const RunEnd& end) = 0;

    // Implementations keep the trace bounded.
    virtual void Trace(const TraceEntry& entry) { (void)entry; }
    // A line of information that needs no answer (an unfinished update of another port exists;
    // an unfinished update's settings not offered, and why; no saved settings go back after
    // "いいえ" to every other port's): the command line prints it, the windows show it in a box
    // before the question that follows it.
    virtual void Notice(const std::string& text) { (void)text; }
    // The version policy's decision before the version question (the command line only).
    virtual void VersionDecided(const VersionDecision& decision) { (void)decision; }
    // The settings read back after a replay: the command line reports it; the windows leave it to
    // the run log and the message box.
    virtual void SettingsChecked(const SettingsCheckReport& report) { (void)report; }
};

}  // namespace verup
