// Every way an update run ends: its message, caption and icon, and whether the program stays.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/PortHints.h"
#include "support/ScriptedRun.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

// The state every end that keeps the program open must leave behind.
void ExpectRunEndedProgramStays(ScriptedRun& r) {
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    EXPECT_FALSE(r.port.IsOpen());
    EXPECT_FALSE(Inspect(r.engine).Comm1_Open_flag());
    EXPECT_TRUE(r.view.mainEnabled);
    EXPECT_FALSE(r.view.statusVisible);
    EXPECT_FALSE(r.view.exitRequested);
    EXPECT_EQ(r.clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(r.clock.Interval(TimerId::Timer2), 0);
    EXPECT_EQ(r.clock.Interval(TimerId::Tm_timeout), 0);
    EXPECT_TRUE(Inspect(r.engine).Bpg_file().Bytes().empty());  // the image's bytes are released
    EXPECT_FALSE(r.port.locked);  // the port is free for other runs and programs
}

void ExpectOneBox(const ScriptedRun& r, const std::string& text, const std::string& caption, Icon icon) {
    const auto boxes = r.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].icon, icon);
}

struct TimeoutCase {
    int phase;
    bool firmArea;
    const char* received;  // bytes that arrive and are not what the phase waits for
    const char* text;
};

TEST(RunEnds, ResponseTimeOutInEachPhase) {
    const TimeoutCase cases[] = {
        {1, false, "", text::kNoResponse},
        {1, false, "xx", text::kBadResponse},
        {2, false, "", text::kNoResponse},
        {2, false, "\r\nERROR\r\n", text::kBadResponse},
        {3, false, "", text::kNoResponse},
        {3, false, "\r\n2.10\r\n", text::kBadResponse},
        {4, false, "", text::kNoResponse},
        {4, false, "ATE1Q0V1\r\n", text::kBadResponse},
        {5, true, "", text::kNoResponse},
        {5, true, "\r\nBUSY\r\n", text::kBadResponse},
        {7, false, "", text::kNoResponse},
        {7, false, "\r\nVersion", text::kBadResponse},
        // Until the loader has confirmed the product the start's texts still apply.
        {8, false, "", text::kNoResponse},
        {8, false, "\r\nRV999 OK? Y/N", text::kBadResponse},  // the loader names another product
        {9, false, "", text::kUpdateFailed},
        {10, false, "", text::kUpdateFailed},
        {10, false, "CO", text::kUpdateFailed},
        {14, false, "", text::kUpdateFailed},
        {14, false, "\r\n2.11\r\n", text::kUpdateFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("phase " + std::to_string(c.phase) + " received '" + c.received + "'");
        ScriptedRun r;
        r.firmArea = c.firmArea;
        r.RunTo(c.phase);
        const auto sentBefore = r.port.written.size();
        if (*c.received) r.port.FeedAt(r.clock.Now() + 10, c.received);
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 60000));
        // From the erase on the message also names the settings backup.
        ExpectOneBox(r, c.phase >= 9 ? r.AfterErase(c.text) : c.text, text::kCapError, Icon::Error);
        ExpectRunEndedProgramStays(r);
        EXPECT_EQ(r.port.written.size(), sentBefore);  // nothing more was sent
    }
}

TEST(RunEnds, TransferStallsWithCtsOffForGood) {
    ScriptedRun r;
    r.RunTo(10);
    r.port.signals = kSigDSR;  // CTS off: the pump holds the first block back
    r.Feed("\r\nCOM\r\n");
    ASSERT_EQ(Inspect(r.engine).Comm_phase(), 11);
    const auto t0 = r.clock.Now();
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 60000));
    EXPECT_NEAR(static_cast<double>(r.clock.Now() - t0), 35000.0, 120.0);
    ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
    ExpectRunEndedProgramStays(r);
}

TEST(RunEnds, ProductIdNotReadable) {
    ScriptedRun r;
    r.RunTo(2);
    r.Feed("\r\nno blank line here\r\nOK\r\n");
    ExpectOneBox(r, text::kWrongProduct, text::kCapError, Icon::Error);
    ExpectRunEndedProgramStays(r);
}

TEST(RunEnds, LoaderErrorDuringTheTransfer) {
    ScriptedRun r;
    r.payload = MakePayload(5000);
    r.RunTo(11);
    r.clock.Advance(200);
    r.Feed("\r\nLOADERR\r\n");
    ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
    ExpectRunEndedProgramStays(r);
    EXPECT_LT(r.port.AllWritten().size(), 5000u);  // the rest of the payload was not sent
}

struct Phase12Case {
    const char* name;
    std::string bytes;
    bool completes;
};

TEST(RunEnds, Phase12Verdicts) {
    const Phase12Case cases[] = {
        {"LOADCOMP", "\r\nLOADCOMP\r\n", true},
        {"seven bytes wait", "\r\nLOADC", false},
        {"LOADCO seen before the rest", "\r\nLOADCO", false},
        {"other text", "\r\nLOADERR\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun r;
        r.RunTo(12);
        r.port.FeedAt(r.clock.Now() + 10, c.bytes);
        r.clock.Advance(200);
        if (c.completes) {
            EXPECT_EQ(Inspect(r.engine).Comm_phase(), 13);
            EXPECT_FALSE(r.port.IsOpen());
            EXPECT_TRUE(r.view.Boxes().empty());
        } else if (c.bytes.size() < 8) {
            EXPECT_EQ(Inspect(r.engine).Comm_phase(), 12);  // fewer than 8 bytes: still waiting
            EXPECT_TRUE(r.view.Boxes().empty());
            // ...until the transfer's time-out, counted from the last block, ends the run.
            r.clock.Advance(58000);
            EXPECT_EQ(Inspect(r.engine).Comm_phase(), 12);
            r.clock.Advance(2000);
            ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
            ExpectRunEndedProgramStays(r);
        } else {
            ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
            ExpectRunEndedProgramStays(r);
        }
    }
}

TEST(RunEnds, LoadcoSplitAcrossATickFails) {
    // The loader sends CR LF "LOADCO" and the rest later: the tick that sees 8 bytes decides.
    ScriptedRun r;
    r.RunTo(12);
    r.port.FeedAt(r.clock.Now() + 10, "\r\nLOADCO");
    r.port.FeedAt(r.clock.Now() + 200, "MP\r\n");
    r.clock.Advance(400);
    ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
}

TEST(RunEnds, FullBufferHidesLoadcomp) {
    // Chatter during the transfer fills the 256-byte buffer; LOADCOMP behind it is never seen.
    ScriptedRun r;
    r.payload = MakePayload(2000);
    r.RunTo(11);
    r.port.FeedAt(r.clock.Now() + 10, std::string(256, '.'));
    r.port.FeedAt(r.clock.Now() + 2000, "\r\nLOADCOMP\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 5000));
    EXPECT_EQ(Inspect(r.engine).Recv_cnt(), 0);  // cleared by the end of the run
    ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
}

TEST(RunEnds, VersionAfterTheUpdateDiffers) {
    ScriptedRun r;
    r.RunTo(14);
    r.Feed(VersionReply("2.10"));
    ExpectOneBox(r, r.AfterErase(text::kVersionMismatch), text::kCapError, Icon::Error);
    ExpectRunEndedProgramStays(r);
    EXPECT_EQ(r.port.AllWritten().find("AT&W"), std::string::npos);  // nothing replayed
}

TEST(RunEnds, EmptyListingCompletesWithoutReplay) {
    ScriptedRun r;
    r.listing = "";
    r.RunTo(14);
    const auto sent = r.port.AllWritten();
    r.Feed(VersionReply(r.imageVer));
    ExpectOneBox(r, text::kComplete, text::kCapDone, Icon::Information);
    EXPECT_TRUE(r.view.exitRequested);
    EXPECT_EQ(r.port.AllWritten(), sent);  // nothing after "AT\I" CR
    EXPECT_FALSE(r.view.statusVisible);
}

TEST(RunEnds, ReplayTimesOutAfterFiveSends) {
    ScriptedRun r;
    r.RunTo(15);
    const std::string line = r.port.written.back().bytes;
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 200000));
    ExpectOneBox(r, r.AfterErase(text::kReplayFailed), text::kCapError, Icon::Error);
    ExpectRunEndedProgramStays(r);
    int sends = 0;
    for (const auto& w : r.port.written) sends += w.bytes == line;
    EXPECT_EQ(sends, 5);
}

TEST(RunEnds, ReplayErrorOnALineStillSendsTheRestThenEndsTheProgram) {
    ScriptedRun r;
    r.listing = "ATE1Q1V0\r\nAT&S0=1\r\nATS1=2\r\n";
    r.RunTo(15);
    r.Feed("\r\nOK\r\n");
    r.Feed("\r\nERROR\r\n");
    for (int i = 0; i < 10 && Inspect(r.engine).Comm_phase() == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
        r.clock.Advance(200);
    }
    // The refused line was not sent again: three listing lines and the two closing commands.
    int replayed = 0;
    for (const auto& w : r.port.written) replayed += w.bytes.find("AT\\T99") != std::string::npos || w.bytes.find("S1=2") != std::string::npos || w.bytes.find("S0=1") != std::string::npos;
    EXPECT_EQ(replayed, 3);
    // The refused line is named under the failure.
    ExpectOneBox(r,
                 r.AfterErase(std::string(text::kReplayFailed) + "\r\n\r\n" + text::kSettingsRefused + "\r\nAT&S0=1" +
                              r.JournalWayOut()),
                 text::kCapError, Icon::Error);
    EXPECT_TRUE(r.view.exitRequested);
    EXPECT_EQ(r.view.Gauges().back(), 100);
}

struct RestartLimitCase {
    bool phase6;
    bool portOpens;
};

TEST(RunEnds, RestartNotConfirmed) {
    // Phase 13 gives up after 10 reopens and ends the program; phase 6 likewise after 35 when
    // the port opens, but ends only the run by its 35 s time-out when the port never opens.
    const RestartLimitCase cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phase6 ? "phase 6" : "phase 13") + (c.portOpens ? ", port opens" : ", port refused"));
        ScriptedRun r;
        r.firmArea = c.phase6;
        r.RunTo(c.phase6 ? 5 : 12);
        r.port.refuseOpen = !c.portOpens;
        r.Feed(c.phase6 ? "\r\nOK\r\n" : "\r\nLOADCOMP\r\n");
        ASSERT_EQ(Inspect(r.engine).Comm_phase(), c.phase6 ? 6 : 13);
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 400000));
        if (c.phase6 && !c.portOpens) {
            ExpectOneBox(r, text::kNoResponse, text::kCapError, Icon::Error);
            ExpectRunEndedProgramStays(r);
        } else {
            // Phase 13 comes after the erase: the message also names the backup.
            ExpectOneBox(r, c.phase6 ? std::string(text::kNoRestart) : r.AfterErase(text::kNoRestart), text::kCapError,
                         Icon::Error);
            EXPECT_TRUE(r.view.exitRequested);
            EXPECT_FALSE(r.view.statusVisible);
            EXPECT_FALSE(r.port.locked);
            EXPECT_EQ(Inspect(r.engine).Setupwait_cnt(), c.phase6 ? 35 : 10);
        }
    }
}

TEST(RunEnds, RestartNotConfirmedBecauseAnotherProgramHoldsThePortSaysSo) {
    // A modem manager probing the port that came back: the reopens are refused as busy, and the
    // final message gives that reason and what to do instead of only "not confirmed". A port
    // that simply is not there (yet) keeps the plain message.
    struct Case {
        PortError::Kind kind;
        std::string hint;
        std::string text;
    };
    const std::string busyHint = "ほかのプログラムがこのポートを使用しています。";
    const std::vector<Case> cases = {
        {PortError::Kind::Busy, busyHint, std::string(text::kNoRestart) + "\r\ncannot open /dev/fake\r\n" + busyHint},
        {PortError::Kind::AccessDenied, "権限", std::string(text::kNoRestart) + "\r\ncannot open /dev/fake\r\n権限"},
        {PortError::Kind::NotFound, "", text::kNoRestart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedRun r;
        r.RunTo(12);
        r.port.refuseOpen = true;
        r.port.refuseKind = c.kind;
        r.port.refuseHint = c.hint;
        r.Feed("\r\nLOADCOMP\r\n");
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 400000));
        // After the erase: the settings backup is named last.
        ExpectOneBox(r, r.AfterErase(c.text), text::kCapError, Icon::Error);
        EXPECT_TRUE(r.view.exitRequested);
    }
}

TEST(RunEnds, LoaderSilentAfterTheLastBlockEndsTheRunAfterTheTransferTimeOut) {
    ScriptedRun r;
    r.RunTo(12);  // the tick after the last block was taken
    const auto waitFrom = r.clock.Now();
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 120000));
    EXPECT_EQ(r.clock.Now() - waitFrom, 60000);
    ExpectOneBox(r, r.AfterErase(text::kUpdateFailed), text::kCapError, Icon::Error);
    ExpectRunEndedProgramStays(r);
}

TEST(RunEnds, UserCancelsInPhases9To12) {
    for (int phase : {9, 10, 11, 12}) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        ScriptedRun r;
        r.payload = MakePayload(20000);
        r.RunTo(phase);
        if (phase == 11) r.clock.Advance(100);
        ASSERT_TRUE(r.view.statusVisible);
        ASSERT_TRUE(r.view.PressCancel());
        // "いいえ" first: the message comes back and the run goes on.
        const std::string msg = r.view.savedMessage;
        r.view.AnswerNo();
        EXPECT_EQ(r.view.statusMessage, msg);
        ASSERT_TRUE(r.view.PressCancel());
        r.clock.Advance(50);  // the run goes on under the question
        r.view.AnswerYes([&] { r.engine.CancelConfirmed(); });
        // The erase has begun, so the adapter has no working firmware now: one box says the
        // update was stopped and where the settings are kept.
        // The adapter has no working firmware now: said under the cancel.
        ExpectOneBox(r, r.AfterErase(std::string(text::kCancelled) + "\r\n" + text::kCancelledNoFirmware), text::kCapError,
                     Icon::Error);
        ExpectRunEndedProgramStays(r);
        EXPECT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::Cancelled);
        const auto sent = r.port.written.size();
        r.clock.Advance(120000);
        EXPECT_EQ(r.port.written.size(), sent);
        EXPECT_EQ(r.view.Boxes().size(), 1u);
    }
}

TEST(RunEnds, CancelIsUnavailableWhileTheAdapterRestarts) {
    for (int phase : {6, 13}) {
        ScriptedRun r;
        r.firmArea = phase == 6;
        r.RunTo(phase);
        EXPECT_TRUE(r.view.statusVisible);
        EXPECT_FALSE(r.view.PressCancel());
        EXPECT_EQ(r.view.statusCaption, text::kCapRestarting);
        EXPECT_TRUE(r.view.message2Visible);
        EXPECT_FALSE(r.view.gaugeVisible);
    }
}

TEST(RunEnds, ThePortIsTheRunsFromItsStartToItsEnd) {
    // Locked before the first open, held while the port is closed for the adapter's two
    // restarts (no other run may open it then), and let go at the end, here the one that ends
    // the program.
    ScriptedRun r;
    r.firmArea = true;
    r.listing = "";
    for (int restart : {6, 13}) {
        SCOPED_TRACE("phase " + std::to_string(restart));
        r.RunTo(restart);
        EXPECT_FALSE(r.port.IsOpen());
        EXPECT_TRUE(r.port.locked);
    }
    r.RunTo(14);
    r.Feed(VersionReply(r.imageVer));
    ExpectOneBox(r, text::kComplete, text::kCapDone, Icon::Information);
    EXPECT_TRUE(r.view.exitRequested);
    EXPECT_FALSE(r.port.locked);
    EXPECT_EQ(r.port.locks, std::vector<std::string>{"/dev/fake"});  // once, for the whole run
    EXPECT_GE(r.port.opened.size(), 3u);                             // the start and two reopens
    EXPECT_EQ(r.port.opensUnlocked, 0);
}

TEST(RunEnds, PortHeldByAnotherRunRefusesEveryKindOfRun) {
    // The update and the command line's runs all start through the same door: a port that
    // another run holds is the busy port's message, and nothing is opened or sent.
    struct Case {
        const char* name;
        std::function<bool(ScriptedRun&)> start;
    };
    const Case cases[] = {
        {"update",
         [](ScriptedRun& r) {
             r.image = WriteImageFile("RVtest.bin", "2.11 RV230", "0000A000", r.payload);
             return r.engine.Bt_jikkouClick(r.image, "/dev/fake", 115200);
         }},
        {"identify", [](ScriptedRun& r) { return r.engine.StartIdentify("/dev/fake", 115200); }},
        {"backup", [](ScriptedRun& r) { return r.engine.StartSettingsBackup("/dev/fake", 115200); }},
        {"restore",
         [](ScriptedRun& r) { return r.engine.StartSettingsRestore("ATS0=1\r\n", std::nullopt, "/dev/fake", 115200); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun r;
        r.port.refuseLock = true;
        r.port.lockHint = hint::kPortBusy;
        EXPECT_FALSE(c.start(r));
        ExpectOneBox(r,
                     std::string(text::kPortUnusable) + "\r\nopen /dev/fake: Device or resource busy\r\n" +
                         hint::kPortBusy,
                     text::kCapError, Icon::Error);
        EXPECT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::PortUnusable);
        EXPECT_TRUE(r.port.opened.empty());
        EXPECT_TRUE(r.port.written.empty());
        ExpectRunEndedProgramStays(r);
    }
}

struct PortFailureCase {
    int phase;
    const char* text;
};

TEST(RunEnds, PortFailsAtAnyPhaseEndsTheRunOnce) {
    const PortFailureCase cases[] = {
        {1, text::kNoResponse}, {2, text::kNoResponse}, {4, text::kNoResponse}, {7, text::kNoResponse},
        {9, text::kUpdateFailed}, {11, text::kUpdateFailed}, {12, text::kUpdateFailed},
        {14, text::kUpdateFailed}, {15, text::kReplayFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("phase " + std::to_string(c.phase));
        ScriptedRun r;
        r.payload = MakePayload(20000);
        r.RunTo(c.phase);
        r.port.failing = true;
        r.clock.Advance(300000);
        const std::string shown = std::string(c.text) + "\r\n" + r.port.failReason;
        ExpectOneBox(r, c.phase >= 9 ? r.AfterErase(shown) : shown, text::kCapError, Icon::Error);
        ExpectRunEndedProgramStays(r);
    }
}

// --- the progress dialog goes before the box ------------------------------------------------------

// An end of a run that shows a box. `to` brings the run to the moment, `end` ends it (and lets
// the clock run until the box has come); `dialog` says whether the progress dialog is on
// screen at that moment.
struct BoxEndCase {
    const char* name;
    std::function<void(ScriptedRun&)> to;
    std::function<void(ScriptedRun&)> end;
    bool dialog;
};

void UntilBox(ScriptedRun& r, std::int64_t limitMs = 400000) {
    r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, limitMs);
}

// Feeds the next line's answer until the program is asked to end (the replay's last line).
void AnswerEveryLine(ScriptedRun& r, const char* answer) {
    for (int i = 0; i < 40 && !r.view.exitRequested; ++i) {
        r.port.FeedAt(r.clock.Now() + 10, answer);
        r.clock.Advance(200);
    }
}

// A restore of a saved listing, run up to its replay (phase 15), where the dialog shows.
void RestoreToReplay(ScriptedRun& r) {
    if (!r.engine.StartSettingsRestore("ATE1M1Q1V0X4\r\nATS0=2\r\n", std::nullopt, "/dev/fake", 115200) ||
        !r.Feed("\r\nOK\r\n") || !r.Feed(IdentReply(r.adapterId, false)) || !r.Feed(VersionReply(r.adapterVer)) ||
        !r.Feed("\r\nATE1M1Q0V1X4\r\nATS0=0\r\n\r\nOK\r\n") || Inspect(r.engine).Comm_phase() != 15)
        throw std::runtime_error("the restore did not reach its replay");
}

void ExpectDialogHiddenBeforeTheBox(const BoxEndCase& c) {
    ScriptedRun r;
    c.to(r);
    ASSERT_EQ(r.view.statusVisible, c.dialog);
    // What the user would see at the moment the box comes.
    struct AtBox {
        bool dialogVisible;
        bool mainEnabled;
    };
    std::vector<AtBox> atBoxes;
    r.view.onMessageBox = [&](const RecordingView::Event&) { atBoxes.push_back({r.view.statusVisible, r.view.mainEnabled}); };
    const std::size_t from = r.view.events.size();
    c.end(r);
    ASSERT_EQ(atBoxes.size(), 1u) << "one box ends the run";
    // No box over the progress dialog; the box belongs to the main window, which takes input again.
    EXPECT_FALSE(atBoxes[0].dialogVisible) << "the box came while the progress dialog was on screen";
    EXPECT_TRUE(atBoxes[0].mainEnabled);
    EXPECT_FALSE(r.view.statusVisible);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    // In the record: the dialog that was on screen is hidden first, then the box is shown.
    std::optional<std::size_t> hide;
    std::optional<std::size_t> box;
    for (std::size_t i = from; i < r.view.events.size(); ++i) {
        const auto kind = r.view.events[i].kind;
        if (kind == RecordingView::Kind::StatusHide && !hide) hide = i;
        if (kind == RecordingView::Kind::MessageBox && !box) box = i;
        EXPECT_NE(kind, RecordingView::Kind::StatusShow) << "the dialog shown again at the end";
    }
    ASSERT_TRUE(box.has_value());
    if (c.dialog) {
        ASSERT_TRUE(hide.has_value()) << "the progress dialog is never hidden";
        EXPECT_LT(*hide, *box) << "the progress dialog is hidden only after the box";
    }
}

TEST(RunEnds, ProgressDialogIsHiddenBeforeEveryBox) {
    auto cancel = [](ScriptedRun& r) { r.engine.CancelConfirmed(); };
    auto timeOut = [](ScriptedRun& r) { UntilBox(r); };
    auto portFails = [](ScriptedRun& r) {
        r.port.failing = true;
        UntilBox(r);
    };
    auto runTo = [](int phase) {
        return [phase](ScriptedRun& r) {
            r.payload = MakePayload(20000);
            r.RunTo(phase);
            if (phase == 11) r.clock.Advance(100);  // blocks on the line, the gauge moving
        };
    };
    const std::vector<BoxEndCase> cases = {
        // "中止" then "はい" (the dialog's callback; the command line's interrupt calls the same).
        {"cancel in the erase", runTo(9), cancel, true},
        {"cancel before the start record", runTo(10), cancel, true},
        {"cancel during the transfer", runTo(11), cancel, true},
        {"cancel waiting for LOADCOMP", runTo(12), cancel, true},
        {"interrupt while the new firmware starts", runTo(13), cancel, true},
        // Time-outs.
        {"time-out in the erase", runTo(9), timeOut, true},
        {"time-out before the start record", runTo(10), timeOut, true},
        {"time-out waiting for LOADCOMP", runTo(12), timeOut, true},
        {"time-out of the version after the update", runTo(14), timeOut, true},
        {"time-out of a settings line", runTo(15), timeOut, true},
        {"time-out while the second area starts",
         [](ScriptedRun& r) {
             r.firmArea = true;
             r.RunTo(6);
             r.port.refuseOpen = true;
         },
         timeOut, true},
        // The port fails.
        {"port fails in the erase", runTo(9), portFails, true},
        {"port fails during the transfer", runTo(11), portFails, true},
        {"port fails waiting for LOADCOMP", runTo(12), portFails, true},
        {"port fails at the version after the update", runTo(14), portFails, true},
        {"port fails in the replay", runTo(15), portFails, true},
        // The loader's verdicts and the version after the update.
        {"LOADERR during the transfer", runTo(11), [](ScriptedRun& r) { r.Feed("\r\nLOADERR\r\n"); }, true},
        {"another verdict than LOADCOMP", runTo(12), [](ScriptedRun& r) { r.Feed("\r\nLOADERR\r\n"); }, true},
        {"version after the update differs", runTo(14), [](ScriptedRun& r) { r.Feed(VersionReply("2.10")); }, true},
        {"version reply never shaped",
         runTo(14),
         [](ScriptedRun& r) {
             for (int i = 0; i < 6 && r.view.Boxes().empty(); ++i) {
                 r.port.FeedAt(r.clock.Now() + 10, "noise noise noise noise\r\n\r\nOK\r\n");
                 r.clock.Advance(300);
             }
         },
         true},
        // The restarts that are not confirmed end the program.
        {"new firmware does not come back",
         [](ScriptedRun& r) {
             r.RunTo(13);
             r.port.refuseOpen = true;
         },
         timeOut, true},
        {"second area does not answer",
         [](ScriptedRun& r) {
             r.firmArea = true;
             r.RunTo(6);
         },
         timeOut, true},
        // The end of the replay, and the program's end with it.
        {"settings line refused", runTo(15),
         [](ScriptedRun& r) {
             r.Feed("\r\nERROR\r\n");
             AnswerEveryLine(r, "\r\nOK\r\n");
         },
         true},
        {"update complete", runTo(15), [](ScriptedRun& r) { AnswerEveryLine(r, "\r\nOK\r\n"); }, true},
        {"update complete, nothing to replay",
         [](ScriptedRun& r) {
             r.listing = "";
             r.RunTo(14);
         },
         [](ScriptedRun& r) { r.Feed(VersionReply(r.imageVer)); }, true},
        // The restore of a saved listing.
        {"restore: a line refused", RestoreToReplay,
         [](ScriptedRun& r) {
             r.Feed("\r\nERROR\r\n");
             AnswerEveryLine(r, "\r\nOK\r\n");
         },
         true},
        {"restore: time-out of a line", RestoreToReplay, timeOut, true},
        {"restore: complete", RestoreToReplay, [](ScriptedRun& r) { AnswerEveryLine(r, "\r\nOK\r\n"); }, true},
        // Ends before the dialog was ever shown: the box comes with no dialog on screen.
        {"backup cannot be saved",
         [](ScriptedRun& r) {
             std::ofstream(r.data.path() / "f") << "x";
             r.engine.SetDataFolder(r.data.path() / "f");
             r.RunTo(4);
         },
         [](ScriptedRun& r) { r.Feed(r.listing + "\r\nOK\r\n"); }, false},
        {"time-out before the loader", runTo(7), timeOut, false},
        {"port fails before the loader", runTo(4), portFails, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDialogHiddenBeforeTheBox(c);
    }
}

}  // namespace
}  // namespace verup::test
