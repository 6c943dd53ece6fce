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
//  15 Replay            "OK"/"ERROR" per line -> next line; after the last: "完了" or the replay
//                       failure message, and the program ends
//
// Every phase ends the run on a time-out (the no-response text when nothing came, else the
// invalid-response text); phases 9 to 12 with "バージョンアップに失敗しました。". The two restart
// waits end the program when the adapter does not come back. "中止" is offered from the erase
// to the end of the transfer; a port that fails ends the run at any phase.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serial/Port.h"
#include "update/RunRecord.h"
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

class Engine : public RunRecord {
public:
    Engine(Port& port, Timers& timers, View& view);

    // --- main window -----------------------------------------------------------------------
    // Run-record defaults of the window's creation; the command-line argument (may be empty)
    // becomes Bpg_filename. Starts Timer2 at its design interval of 1000 ms. Returns the text
    // for the file box (the name part of the argument).
    std::string FormCreate(const std::string& commandLineFile);
    // A file picked in the file dialog; returns the text for the file box.
    std::string FilePicked(const std::string& fullPath);
    // "実行": fileBoxText is the file box's text, portName the port box's text, speedIndex the
    // speed box's index (0 = 38400, 1 = 115200). Returns true when a run has started.
    bool Bt_jikkouClick(const std::string& fileBoxText, const std::string& portName, int speedIndex);
    bool RunActive() const { return Comm_phase != kPhaseIdle || Comm1_Open_flag; }

    // --- timers ------------------------------------------------------------------------------
    // Called by the owner of the Timers when a timer fires. A port failure inside a tick ends
    // the run once, with the stage's failure text and the system's reason.
    void OnTimer(TimerId id);

    // --- the front end's answers -------------------------------------------------------------
    // The version question's answer (View::VerAsk): true for "はい", false for everything else.
    // An answer that comes after the run ended (port failure, VerDismiss) is ignored.
    void VersionAnswered(bool yes);
    bool VersionQuestionOpen() const { return version_question_open_; }
    // "はい" to the cancel question.
    void CancelConfirmed();

    // --- serial link and line poll -----------------------------------------------------------
    void Comm1Open();
    void Comm1Close();
    // Sends a command whole; a line that does not take it all ends the run (PortError).
    void SendString(std::string_view str);
    void CommRbufClear();
    void Timer1Timer();
    void Comm1RxChar(int count);

    // --- phase driver and ends ---------------------------------------------------------------
    void Timer2Timer();
    void Tm_timeoutTimer();
    void Comm_Terminate();
    void Verup_complete();

    // --- phases ------------------------------------------------------------------------------
    void Comm1Rx_phase1();
    void Comm1Rx_phase2();
    void Comm1Rx_phase3();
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
    void Comm1TxEmpty();
    void ConfRestor();
    void ConfRestor_retry();
    // Phases 3 and 14: true when the reply may be judged; otherwise the phase waits for the
    // rest of the reply, has asked again, or has ended the run.
    bool VersionReplyReady();
    // Phase 15 once a line is answered: the gauge, then the next line or the end.
    void ReplayNext();

    // --- helpers shared by the phases --------------------------------------------------------
    // "AT&Vlup" CR when Ta_ver contains "0.0", else CR "AT&Vlup" CR.
    std::string LoaderEntryCommand() const;
    // Does the image (Bpg_id, Bpg_ver) fit the adapter (Ta_id, Ta_ver)?
    bool ImageFitsAdapter() const;

    // The main window's port and speed boxes, as they stood when "実行" was pressed (the window
    // is disabled during a run, so they cannot change); Comm1Open applies them at every open.
    std::string CBox_com_text;
    int CBox_bps_index = 1;
    // What Comm1Open applied last.
    std::string Comm1_Port;
    int Comm1_BaudRate = 115200;
    // Why the last Comm1Open failed: the system's words and, where one helps, a line that says
    // what to do (display text, empty after a successful open).
    std::string Comm1_OpenError;
    PortError::Kind Comm1_OpenErrorKind = PortError::Kind::Other;

    // Times the bare "OK" fallback of the identification was sent in this run.
    std::int32_t Ident_retrycnt = 0;
    // Times "AT\I" was asked again since the last version reply that could be judged.
    std::int32_t Version_askcnt = 0;
    // A line that went out more than once has been answered; later answers are its own.
    Flag32 Replay_draining = 0;
    // Payload bytes of the current block that the line has not taken yet; they go first on the
    // next tick the pump may send.
    std::int32_t Sbuf_pending = 0;
    std::int32_t Sbuf_pos = 0;

    Port& port() { return port_; }
    Timers& timers() { return timers_; }
    View& view() { return view_; }

private:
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
    void RestartWait(int limit, bool toLoader);
    // Reads the image's header at "実行", and its payload once the user said "はい".
    bool ReadImageHeaderIntoRecord();
    bool ReadPayloadIntoRecord();
    void EndRunWithMessage(const std::string& text);   // hide StatusDlg, Comm_Terminate, error box
    void EndProgramWithMessage(const std::string& text);
    void PortFailed(const PortError& e);
    // Hands the bytes to the port and returns how many it took.
    int WritePort(const std::uint8_t* data, int count);
    void SendPendingBlock();
    void Trace(std::string_view bytes, bool newline);

    Port& port_;
    Timers& timers_;
    View& view_;
    bool handling_port_failure_ = false;
    bool version_question_open_ = false;
    // File size at "実行": the payload read after "はい" must come from the same file.
    std::array<std::uint8_t, kImageHeaderSize> header_raw_{};
    std::int64_t header_file_size_ = 0;
    std::vector<std::uint8_t> rx_chunk_;  // bytes of one poll, before they join Rbuf
};

// The name part of a path: the text behind the last "\" or ":" (and "/" where that separates).
std::string NamePart(const std::string& path);
// Byte string from the adapter or the image header as display text (8-bit characters taken as
// Latin-1; in practice they are ASCII).
std::string BytesToDisplay(std::string_view bytes);

}  // namespace verup
