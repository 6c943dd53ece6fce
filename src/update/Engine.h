#pragma once
// The update engine: the run record and every handler of the update run. It talks to the world
// only through the port, the three timers and the view; it never sleeps and starts no thread,
// and every handler returns at once.
//
// The run, one phase at a time (Comm_phase; the phase tick Timer2 calls the current phase's
// handler, the line poll Timer1 gathers the replies, Tm_timeout ends a run that gets no answer):
//
//   "実行"   header read, port opened, "ATE0Q0V1\Q3"                            -> 1 Start
//   1 Start             "OK"                     -> "ATI3\I1"                     -> 2 Identify
//   2 Identify          product ID (bare "OK": "AT\I1" once)  -> "AT\I"           -> 3 Version
//   3 Version           version reply; image fits -> version question (phase 0 while it is open)
//        answer "はい"   payload read          -> "AT&Vset"                       -> 4 CaptureSettings
//   4 CaptureSettings   listing + "OK", kept  -> "AT%MLR" (two firmware areas)    -> 5 SwitchArea
//                                             -> loader entry "AT&Vlup"           -> 7 EnterLoader
//   5 SwitchArea        "OK": port closed, restart wait                           -> 6 RestartToLoader
//                       "ERROR": loader entry                                     -> 7 EnterLoader
//   6 RestartToLoader   reopen cycle, "OK"   -> loader entry                      -> 7 EnterLoader
//   7 EnterLoader       "Version up? Y/N"     -> "Y"                              -> 8 ConfirmLoader
//   8 ConfirmLoader     product named         -> "Y", the erase starts            -> 9 Erase
//   9 Erase             three or more bytes with "*"                              -> 10 StartRecord
//  10 StartRecord       "COM"                 -> start record, payload pump       -> 11 Transfer
//  11 Transfer          50-byte blocks paced by CTS; "LOADERR" ends the run; all sent -> 12 LoadComp
//  12 LoadComp          "LOADCOMP": port closed, restart wait                     -> 13 RestartAfterLoad
//  13 RestartAfterLoad  reopen cycle, "OK"   -> "AT\I"                            -> 14 VerifyVersion
//  14 VerifyVersion     the image's version   -> first settings line              -> 15 Replay
//                       (empty listing: "完了" at once)
//  15 Replay            "OK"/"ERROR" per line -> next line; after the last line, all taken:
//                       "AT&Vset"                                          -> 16 CheckSettings
//                       a line refused: the replay failure message, and the program ends
//  16 CheckSettings     listing + "OK", compared with the replayed lines: all held -> "完了";
//                       a setting not held, or no listing -> the replay failure, the journal kept
//
// Every phase ends the run on a time-out (the no-response text when nothing came, else the
// invalid-response text); phases 9 to 12 with "バージョンアップに失敗しました。". The two restart
// waits end the program when the adapter does not come back. "中止" is offered from the erase
// to the end of the transfer; a port that fails ends the run at any phase.
//
// Kept on disk (SettingsBackup.h, RunLog.h): the listing captured in phase 4 is saved as a backup
// file before the loader is entered (a backup that cannot be saved ends the run there), and once
// the erase was confirmed every failure message names that file; every run writes a log of its
// line traffic.
//
// Besides the update, the command line runs parts of the same chain (RunMode): identification
// alone (phases 1 to 3), the settings backup (phases 1 to 4, the listing saved), and the restore
// (phases 1 to 3, the product checked against the backup's, then the replay of phase 15 with a
// listing read from a file).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeepAwake.h"
#include "serial/Port.h"
#include "update/Backups.h"
#include "update/ProgressFeed.h"
#include "update/Protocol.h"
#include "update/RunLog.h"
#include "update/RunRecord.h"
#include "update/RunTypes.h"
#include "update/RunView.h"
#include "update/SettingsCheck.h"
#include "update/UnfinishedRuns.h"
#include "update/Texts.h"
#include "update/Timers.h"
#include "update/View.h"

namespace verup {

// Phases of the update run: the values of Comm_phase.
enum Phase : std::int32_t {
    kPhaseIdle = 0,              // no run, or the version question is open
    kPhaseStart = 1,
    kPhaseIdentify = 2,
    kPhaseVersion = 3,
    kPhaseCaptureSettings = 4,
    kPhaseSwitchArea = 5,
    kPhaseRestartToLoader = 6,
    kPhaseEnterLoader = 7,
    kPhaseConfirmLoader = 8,
    kPhaseErase = 9,
    kPhaseStartRecord = 10,
    kPhaseTransfer = 11,
    kPhaseLoadComp = 12,
    kPhaseRestartAfterLoad = 13,
    kPhaseVerifyVersion = 14,
    kPhaseReplay = 15,
    kPhaseCheckSettings = 16,    // the listing read back after the replay
};

// Times of the run, in milliseconds.
namespace timing {
constexpr int kIdleTick = 1000;            // Timer2 while no run goes on
constexpr int kPollTick = 10;              // Timer1: the line poll
constexpr int kPhaseTick = 100;            // Timer2 during a run
constexpr int kLoadCompTick = 50;          // Timer2 while waiting for the loader's verdict
constexpr int kStartReply = 5000;          // first answer to "ATE0Q0V1\Q3"
constexpr int kReply = 3000;               // answer to a command, and gaps inside a listing
constexpr int kListingReply = 6000;        // first bytes of the settings listing
constexpr int kErase = 15000;              // the erase, restarted by every byte it sends
constexpr int kLoaderReady = 35000;        // the loader's "COM" after the start record
constexpr int kTransfer = 60000;           // a block handed to the line, and "LOADCOMP"
constexpr int kReplayLine = 20000;         // the answer to a settings line
constexpr int kRestartToLoader = 35000;    // time-out armed while the second area starts
constexpr int kFirstReopenToLoader = 8000; // first reopen after "AT%MLR"
constexpr int kFirstReopenAfterLoad = 30000;  // first reopen after "LOADCOMP"
constexpr int kReopenTick = 500;           // Timer2 during the reopen cycles
}  // namespace timing

// Limits of the run.
constexpr int kReplayResends = 4;          // resends of a settings line before the run ends
constexpr int kBlockSize = 50;             // payload bytes per block
constexpr int kReopensToLoader = 35;       // reopens while the second firmware area starts
constexpr int kReopensAfterLoad = 10;      // reopens while the new firmware starts
constexpr int kTicksPerReopen = 9;         // phase ticks between two reopens
constexpr int kVersionReasks = 3;          // "AT\I" asked again for a reply not shaped as a version reply

// Modem-line states the line poll recognises (Port::Signals): DSR on and CTS on or off, with
// or without carrier (RLSD). Any other state (DSR off, Ring on) leaves the CTS flag as it was.
constexpr int kLinesCtsOn = kSigCTS | kSigDSR;                          // 3
constexpr int kLinesCtsOnCarrier = kSigCTS | kSigDSR | kSigRLSD;        // 11
constexpr int kLinesCtsOff = kSigDSR;                                   // 2
constexpr int kLinesCtsOffCarrier = kSigDSR | kSigRLSD;                 // 10

// The answers to the question about an unfinished earlier update: the saved settings ("はい"), the
// adapter's own ("いいえ"), or not now (closed: the run ends, nothing changes).
enum class PreviousRunChoice { Saved, Adapter, NotNow };

class Engine : public RunRecord {
    // The suites' read-only view of the run record (update/EngineTestView.h).
    friend class EngineTestView;

public:
    Engine(Port& port, Timers& timers, View& view);

    // --- main window -----------------------------------------------------------------------
    // Run-record defaults of the window's creation. Starts Timer2 at its design interval of
    // 1000 ms.
    void FormCreate();
    // "実行": imagePath is the image file (the window resolved its file box to it; empty: none),
    // portName the port box's text, baud the speed box's rate in bit/s. Returns true when a run
    // has started.
    bool Bt_jikkouClick(const std::string& imagePath, const std::string& portName, int baud);
    bool RunActive() const { return Comm_phase != kPhaseIdle || Comm1_Open_flag; }

    // --- the command line's runs (the same phases, commands and rules as the update) ---------
    // Identification alone: phases 1 to 3; the run ends Done with Ta_id, Ta_ver and
    // DoubleFW_flag read. startReplyMs bounds the wait for the first answer (a short one when
    // ports are tried in turn).
    bool StartIdentify(const std::string& portName, int baud, int startReplyMs = timing::kStartReply);
    // Phases 1 to 4: the listing is saved, to `file` (never over an existing file) or, with an
    // empty path, as a new backup in the data folder; Backup_file names it.
    bool StartSettingsBackup(const std::string& portName, int baud, const std::filesystem::path& file = {});
    // The saved listing (as ListingForRestore gives it) goes back with the replay's rules, after
    // identification; with `product` set the adapter must report that product ID (as a file
    // name part) or the run ends WrongProduct before a line is sent.
    bool StartSettingsRestore(std::string_view listing, const std::optional<std::string>& product,
                              const std::string& portName, int baud);

    // --- kept on disk ------------------------------------------------------------------------
    // The folder for backups ("settings") and run logs ("logs"); DefaultDataFolder() unless set.
    void SetDataFolder(const std::filesystem::path& folder) { data_folder_ = folder; }
    const std::filesystem::path& DataFolderPath() const { return data_folder_; }
    // Runs without a log file (the command line's trial of ports).
    void SetRunLogEnabled(bool enabled) { run_log_enabled_ = enabled; }
    // One of several runs at once (Run::SetGang).
    void SetGang(std::shared_ptr<JournalClaims> claims) { unfinished_.SetGang(std::move(claims)); }
    void SetPortIdentity(std::function<std::string(const std::string&)> identity) {
        unfinished_.SetPortIdentity(std::move(identity));
    }
    // What keeps the host awake from the loader's first byte to the end of the settings check
    // (Run::SetKeepAwake); none: the host is left as it is (the engine suites).
    void SetKeepAwake(std::unique_ptr<platform::KeepAwake> keepAwake) { keep_awake_ = std::move(keepAwake); }
    bool HostKeptAwake() const { return keep_awake_ && keep_awake_->Held(); }
    // The check of the next update's image (Run::SetImageTrust).
    void SetImageTrust(ImageTrust trust) { image_trust_ = std::move(trust); }
    void SetVersionPolicy(VersionPolicy policy) { version_policy_ = policy; }
    const std::string& CheckedImageSha256() const { return checked_sha256_; }
    const std::string& ImageCheckedAgainst() const { return checked_against_; }
    RunLog& Log() { return run_log_; }

    // --- timers ------------------------------------------------------------------------------
    // Called by the owner of the Timers when a timer fires. A port failure inside a tick ends
    // the run once, with the stage's failure text and the system's reason.
    void OnTimer(TimerId id);

    // --- the front end's answers -------------------------------------------------------------
    // An answer to a question (Run::AnswerQuestion).
    void Answered(QuestionKind kind, Answer answer);
    // The version question's answer: true for "はい", false for everything else. An answer that
    // comes after the run ended (port failure, the question withdrawn) is ignored.
    void VersionAnswered(bool yes);
    bool VersionQuestionOpen() const { return version_question_open_; }
    // The answer to the question about an unfinished earlier update.
    // Ignored once the run has ended.
    void PreviousRunAnswered(PreviousRunChoice choice);
    // The run journal of this run (written once the erase is confirmed), and the earlier one
    // whose settings this run puts back.
    const std::optional<UnfinishedRun>& Journal() const { return unfinished_.Journal(); }
    const std::optional<UnfinishedRun>& PreviousRun() const { return unfinished_.Previous(); }
    // "はい" to the cancel question.
    void CancelConfirmed();
    // Whether the run may stop now (the command line's interrupt asks): not while the adapter
    // restarts, nor once the transfer is over and "中止" no longer offered.
    CancelRefusal CanCancel() const;
    // Stage, figures and backup of the run as it stands.
    Progress Snapshot() const;
    // A failure no handler expected: the run ends with the stage's outcome, and `what` is shown.
    void EndAfterFault(const std::string& what);
    // The window closes or the program ends: a run still going ends without a message, and
    // every timer stops.
    void Shutdown();

    // --- serial link and line poll -----------------------------------------------------------
    // These, the phase driver's and ImageFitsAdapter are public while suites drive them directly;
    // the phases themselves are private.
    void Comm1Open();
    void Comm1Close();
    // Sends a command whole; a line that does not take it all ends the run (PortError).
    void SendString(std::string_view str);
    void CommRbufClear();
    void Timer1Timer();

    // --- phase driver and ends ---------------------------------------------------------------
    void Timer2Timer();
    void Tm_timeoutTimer();
    void Comm_Terminate();
    void Verup_complete();

    // --- helpers shared by the phases --------------------------------------------------------
    // Does the image (Bpg_id, Bpg_ver) fit the adapter (Ta_id, Ta_ver)?
    bool ImageFitsAdapter() const;

    // The run's port and speed (the main window's port and speed boxes as they stood when "実行"
    // was pressed; the window is disabled during a run, so they cannot change): Comm1Lock takes
    // the name, and Comm1Open applies both at every open.
    std::string Comm1_Port;
    int Comm1_BaudRate = 115200;
    // Why the last Comm1Open failed: the system's words and, where one helps, a line that says
    // what to do (display text, empty after a successful open).
    std::string Comm1_OpenError;
    PortError::Kind Comm1_OpenErrorKind = PortError::Kind::Other;

    // How the last run ended, and what it was.
    RunOutcome Run_outcome = RunOutcome::None;
    RunMode Run_mode = RunMode::Update;
    // The erase was confirmed (phase 9 entered) in this run: from here on a failure names the
    // settings backup.
    Flag32 Erase_confirmed = 0;
    // The settings backup written in this run (empty before).
    std::filesystem::path Backup_file;

    // Times the bare "OK" fallback of the identification was sent in this run.
    std::int32_t Ident_retrycnt = 0;
    // Times "AT\I" was asked again since the last version reply that could be judged.
    std::int32_t Version_askcnt = 0;
    // Lines of the replay confirmed by the listing read back after it (-1: not checked, or
    // not all held).
    std::int32_t Settings_verified = -1;
    // A line that went out more than once has been answered; later answers are its own.
    Flag32 Replay_draining = 0;
    // Payload bytes of the current block that the line has not taken yet; they go first on the
    // next tick the pump may send.
    std::int32_t Sbuf_pending = 0;
    std::int32_t Sbuf_pos = 0;

    Port& port() { return port_; }
    Timers& timers() { return timers_; }
    View& view() { return view_.inner(); }

private:
    // --- serial link, line poll and phases: called by the timers' handlers alone ------------
    // Marks the port (the port box's text) as this run's until Comm_Terminate, across the
    // closes and reopens of the adapter's restarts (Port::Lock). False when another run or
    // program holds it; Comm1_OpenError then says so, as for a port that cannot be opened.
    bool Comm1Lock();
    void Comm1RxChar(int count);

    // --- phases ------------------------------------------------------------------------------
    void Comm1Rx_phase1();
    void Comm1Rx_phase2();
    void Comm1Rx_phase3();
    // Phases 4 and 16: whether the listing's reply has ended with its "OK" (a tick that finds new
    // bytes without the end restarts the gap's time-out).
    bool ListingReplyComplete();
    // After the check (or its end): Valbuf and its figures hold the replayed listing again.
    void RestoreReplayedListing();
    void Comm1Rx_phase4();
    void Comm1Rx_phase5();
    void Comm1Rx_phase6();
    void Comm1Rx_phase7();
    void Comm1Rx_phase8();
    void Comm1Rx_phase9();
    void Comm1Rx_phase10();
    void Comm1Rx_phase11();
    void Comm1Rx_phase12();
    void Comm1Rx_phase13();
    void Comm1Rx_phase14();
    void Comm1Rx_phase15();
    void Comm1Rx_phase16();
    void Comm1TxEmpty();
    void ConfRestor();
    void ConfRestor_retry();
    // Phases 3 and 14: true when the reply may be judged; otherwise the phase waits for the
    // rest of the reply, has asked again, or has ended the run.
    bool VersionReplyReady();
    // Phase 15 once a line is answered: the gauge, then the next line or the end.
    void ReplayNext();
    // After the last replayed line: the listing is read again (phase 16) and compared.
    void BeginSettingsCheck();
    // Phase 16's listing, kept without the first-line edit (`stored` bytes in Valbuf): compared
    // with the replayed lines, then the end of the run.
    void SettingsCheckDone(std::int32_t stored);

    // "AT&Vlup" CR when Ta_ver contains "0.0", else CR "AT&Vlup" CR.
    std::string LoaderEntryCommand() const;

    void SetTimer(TimerId id, int ms) { timers_.SetInterval(id, ms); }
    // Stop, then arm: a fresh period in every case.
    void ArmTimer(TimerId id, int ms) { timers_.SetInterval(id, 0); timers_.SetInterval(id, ms); }
    // The step that most phases end with: clear the reply buffer, arm the response time-out,
    // move to the next phase and send its command.
    void Step(Phase next, int timeoutMs, std::string_view command);
    // Back from the listing buffer to the reply buffer.
    void UseReplyBuffer();
    // The progress dialog's restart texts, the port closed, and the reopen cycle set up so that
    // the first reopen comes after firstReopenMs.
    void BeginRestartWait(Phase next, int firstReopenMs);
    // The two halves of a restart wait's tick (phases 6 and 13): the adapter's answer, and the
    // reopen cycle with its limit.
    bool RestartAnswered();
    void ReopenCycle(int reopens);
    // Reads the image's header at "実行", and its payload once the user said "はい".
    bool ReadImageHeaderIntoRecord();
    bool ReadPayloadIntoRecord();
    // Every end of a run: the outcome set, Comm_Terminate, the progress taken off the screen and
    // an open question withdrawn, then the end told with its message (none with an empty text).
    // The message comes last so that it is owned by the main window, never under the dialog that
    // stays on top, and has the focus; an error names the settings backup once the erase was
    // confirmed.
    void EndRun(RunOutcome outcome, const std::string& text = {}, const char* caption = text::kCapError,
                Icon icon = Icon::Error, bool closeProgram = false, LineFailure failure = LineFailure::None);
    void EndRunWithMessage(const std::string& text, RunOutcome outcome = RunOutcome::UpdateFailed) {
        EndRun(outcome, text);
    }
    // The same, then the program ends: only the restart that cannot be confirmed ends so.
    void EndProgramWithMessage(const std::string& text);
    // A start that ends before the run begins: `outcome` set, the message told as its end.
    void RefuseStart(RunOutcome outcome, const std::string& text, const char* caption);
    // How a time-out or a port failure ends the run at the current phase: before the erase by
    // what was received, from the erase on as the update's failure, in the replay as the
    // settings not restored.
    RunOutcome StageOutcome(bool received) const;
    // The part of "実行" that every run shares: port opened, first command, timers started.
    bool BeginRun(const std::string& portName, int baud, int startReplyMs);
    void BeginRunLog(const std::string& what);
    // Phase 3 of the command line's runs, once the adapter's ID and version are read.
    void AdapterIdentified();
    // The entry of phase 4: the listing buffer, "AT&Vset".
    void BeginCapture();
    // The end of the capture (phase 4), the listing kept: it is saved as the adapter sent it
    // (`reply` is the reply less its closing "OK", as it was before the listing was kept).
    // Returns whether the update goes on to the loader; otherwise the run has ended.
    bool SettingsCaptured(std::string_view reply);
    // The listing as the adapter sent it (from its first command line to its "OK" line, the
    // closing commands not counted), from the reply of a capture whose Val_recvcnt is set.
    std::string_view ListingAsSent(std::string_view reply) const;
    // Saves an adapter's listing as a new backup in the data folder (Backup_file, through
    // backups_); false when it could not be: the run has ended with the backup failure, nothing
    // sent.
    bool SaveAdapterListing(std::string_view listing);
    // --- the questions about unfinished runs (RunJournal.cpp; the records: unfinished_) ---
    // After identification in an update: the newest unfinished run of this product on this port
    // whose settings can go back (PreviousRun() set, true), or none (false). Unfinished runs of
    // other ports are named in a notice.
    bool FindPreviousRun() { return unfinished_.Find(data_folder_, Comm1_Port, Ta_id, UnfinishedRuns::LoaderOnly(Ta_ver)); }
    // The adapter's listing read before the question (phase 4 with state_.pre_reading): compared with
    // the saved one, and the question asked when they differ; in a restore the adapter's
    // listing is saved before the replay.
    void PreReadDone(std::string_view reply);
    void AskPreviousRun();
    // The adapter runs its loader alone on a port with no unfinished run of its own, while
    // unfinished runs of this product exist for other ports (the port may have changed): each
    // one is offered in turn, newest first, with a question of its own (AskOtherPortRun); the
    // first "はい" takes it, "いいえ" to all goes on with no saved settings.
    bool OffersOtherPorts() const { return unfinished_.OffersOtherPorts(UnfinishedRuns::LoaderOnly(Ta_ver)); }
    void AskOtherPortRun();
    void OtherPortRunAnswered(PreviousRunChoice choice);
    // What the adapter held before saved settings go back over it, saved as a backup like any
    // other; false when it could not be (the run has ended, nothing sent).
    bool SavePreReadBackup();
    // The saved settings of an earlier run or of a file go back now, in place of a new firmware.
    void ReplaySavedSettings(std::string_view listing);
    // The version question, as phase 3 asks it.
    void AskVersion();
    // The backup is saved and the loader comes next: this run's journal is written (naming the
    // settings this run puts back; `listing` is today's, as saved). False when it could not be:
    // the run has ended as a backup that cannot be saved, before the loader.
    bool OpenJournal(std::string_view listing);
    // The journal's stage moves on, and the records' other named points (update/UnfinishedRuns.h).
    void JournalStage(Stage reached) { unfinished_.Reached(reached); }
    // The settings are back: this run's journal and the one whose settings it used are closed.
    void CloseJournals() { unfinished_.CloseAll(); }
    // The journal whose settings are back, or that this run's journal takes over.
    void ClosePreviousRun(const char* why) { unfinished_.ClosePrevious(why); }
    // The run ends before the erase: its journal goes, the adapter still holds its settings.
    void DropJournalBeforeErase() {
        if (!Erase_confirmed) unfinished_.DropBeforeErase();
    }
    // Under the differences of a read-back: how to close the unfinished-run record that stays.
    std::string JournalWayOut() const { return unfinished_.WayOut(); }
    // Puts a saved listing (as ListingForRestore gives it) into the replay buffer.
    void LoadListing(std::string_view listing);
    // The entry of phase 15 (or the end when nothing was captured).
    void BeginReplay();
    void PortFailed(const PortError& e);
    // Hands the bytes to the port and returns how many it took.
    int WritePort(const std::uint8_t* data, int count);
    void SendPendingBlock();
    void Trace(TraceEntry::Kind kind, std::string_view bytes, int count);
    // The notes of a new phase: the view's progress, the log's line.
    void LogPhase();
    // Tells the view the progress as it stands (through progress_), when it changed since it was
    // last told.
    void TellProgress();
    Stage CurrentStage() const;
    // Payload bookkeeping for the log: blocks handed to the line, bytes, since when.
    void LogPayload(bool last);

    Port& port_;
    Timers& timers_;
    RunLog run_log_;
    RunView view_;
    Backups backups_{run_log_};              // the settings backups (update/Backups.h)
    SettingsCheck settings_check_{run_log_};  // the read-back after the replay (update/SettingsCheck.h)
    UnfinishedRuns unfinished_{run_log_, view_};  // the unfinished-run records (update/UnfinishedRuns.h)
    std::filesystem::path data_folder_;
    bool run_log_enabled_ = true;
    std::filesystem::path backup_target_;   // backup-settings: the file asked for
    std::optional<std::string> restore_product_;
    std::int32_t logged_phase_ = kPhaseIdle;
    // What the progress shows (on screen, the adapter restarting, "中止" offered, the gauge), told
    // to the view through RunView.
    ProgressFeed progress_{view_};
    std::int64_t payload_blocks_ = 0;
    std::int64_t payload_logged_blocks_ = 0;
    std::int64_t payload_bytes_ = 0;
    std::chrono::steady_clock::time_point payload_start_{};
    bool handling_port_failure_ = false;
    bool version_question_open_ = false;
    // What one run learns and decides, from "実行" to its end: one value, reset in one assignment
    // when a run begins (BeginRun).
    struct RunState {
        bool previous_question_open = false;
        bool previous_restore_only = false;   // the adapter already has the earlier run's image
        bool use_previous = false;            // "はい": the earlier run's settings go back
        bool pre_reading = false;             // phase 4 reads the listing before the question
        std::size_t other_port_asked = 0;     // the candidate whose question is open (or comes next)
        bool other_port_question_open = false;
        bool other_port_question_due = false; // the next candidate is asked at the next poll tick
        bool other_ports_declined = false;    // "いいえ" to every one: no saved settings go back
        std::string pre_read_reply;           // the adapter's listing as read before the question
        std::vector<std::string> replayed_lines;  // what the replay sent, for the check (phase 16)
        std::vector<std::string> not_replayed;    // lines of the listing that are not commands: kept, not sent
        std::vector<std::string> refused_lines;   // lines the adapter answered "ERROR" to, in the order sent
        std::int32_t refused_at = -1;             // the end of the last line recorded there (one entry a line)
        std::filesystem::path settings_from;  // where saved settings that go back came from
        std::string image_sha256;             // the payload's digest as read after "はい"
    };
    RunState state_;
    std::string restore_listing_;          // the listing a restore sends
    void LineRefused();                    // records Send_cmd once for the line now sent
    std::int32_t replayed_bytes_ = 0;      // its stored length (Valbuf takes the read-back listing)
    std::string replayed_listing_;         // its stored bytes, put back into Valbuf after the check
    std::unique_ptr<platform::KeepAwake> keep_awake_;
    ImageTrust image_trust_;
    VersionPolicy version_policy_;
    // The version policy before the question: true when it decided the run (it ended); `q` gets
    // what the question must say.
    bool DecidedByVersionPolicy(Question& q);
    std::string checked_sha256_;   // the image's digest as checked at "実行"
    std::string checked_against_;  // the reference it matched; empty: loaded unchecked
    // The header's sanity and the digest check at "実行" (false: refused, the run ended).
    bool CheckImageBeforeThePort(const ImageReadResult& r);
    void HoldHostAwake();     // the loader is entered: the host must not sleep or shut down now
    void ReleaseHostAwake();  // the run is over
    // File size at "実行": the payload read after "はい" must come from the same file.
    std::array<std::uint8_t, kImageHeaderSize> header_raw_{};
    std::int64_t header_file_size_ = 0;
    std::vector<std::uint8_t> rx_chunk_;  // bytes of one poll, before they join Rbuf
};

}  // namespace verup
