// Identification and the image check: product-ID extraction, the fit rules, phases 1 to 3.

#include <gtest/gtest.h>

#include "support/ScriptedRun.h"
#include "update/ProductId.h"
#include "update/Protocol.h"
#include "update/Texts.h"
#include "update/VersionReply.h"

namespace verup::test {
namespace {

// Checks how the engine learns which adapter is attached, which firmware version it holds, and
// whether the chosen image may be loaded. Table tests call the parsing and fit rules directly with
// fixed replies. The scripted runs feed bytes to a fake port, move a manual clock so that the
// engine's timers can act, and then compare the phase, the bytes written and what the view
// recorded. Phase 0 stands for a run that has ended. The version reply is tested both in phase 3,
// before the dialog, and in phase 14, after the erase.
struct IdCase {
    const char* name;
    std::string reply;
    std::optional<std::string> id;
};

TEST(ProductId, ExtractionCases) {
    // The search starts behind the blank line (CR LF CR LF) and takes the word after the first
    // space there, up to a space or CR. In the first row this skips "ISDN TA" and "Model" and
    // yields "RV230". If nothing behind the blank line contains a space, the search falls back to
    // the first space of the whole reply, but the blank line itself must exist.
    const IdCase cases[] = {
        {"word behind first space of the line after the blank line",
         "\r\nISDN TA\r\n\r\nModel RV230 more text\r\n\r\nOK\r\n", "RV230"},
        {"no space after the blank line: first space of the reply",
         "\r\nModel RV230\r\n\r\nOK\r\n", "RV230"},
        {"no blank line at all", "\r\nModel RV230\r\nOK\r\n", std::nullopt},
        {"no space anywhere", "\r\nRV230\r\n\r\nOK\r\n", std::nullopt},
        {"only blanks after the blank line", "\r\nA B\r\n\r\n   ", std::nullopt},
        {"15-byte ID accepted", "\r\nx\r\n\r\nM ABCDEFGHIJKLMNO\r\n\r\nOK\r\n", "ABCDEFGHIJKLMNO"},
        {"16-byte ID refused", "\r\nx\r\n\r\nM ABCDEFGHIJKLMNOP\r\n\r\nOK\r\n", std::nullopt},
        {"space directly after the space: empty ID", "\r\nx\r\n\r\nM  RV230\r\n\r\nOK\r\n", ""},
        // Text after the final OK leaves the ID running into the end of the bytes: refused.
        {"ID running into the end of the received bytes", "\r\nx\r\n\r\nOK\r\nM RV2", std::nullopt},
        {"space as the very last byte", "\r\nx\r\n\r\nOK\r\nM ", std::nullopt},
        {"ID ended by CR", "\r\nISDN\r\n\r\nType TA-RV450\r\n\r\nOK\r\n", "TA-RV450"},
    };
    for (const auto& c : cases) {
        // Comparing the optionals keeps two outcomes apart: nullopt means no ID could be read,
        // while an engaged empty string means an ID of length zero was read.
        EXPECT_EQ(ExtractProductId(c.reply), c.id) << c.name;
    }
}

struct FitCase {
    std::string taId, taVer, imgId, imgVer;
    bool fits;
};

TEST(ImageFit, RulesTable) {
    // Two rules meet here. Equal IDs go on to the fourth version character: "2.10" and "2.11" have
    // '0' and '1', both digits, so they fit, while 'A' against 'B' or a digit against a letter
    // does not. IDs that differ fit only through the allowed pair or equal last four characters,
    // and then the versions play no part: "V450" matches "V450", so "2.10" against "3.0Q" still
    // fits.
    const FitCase cases[] = {
        {"RV230", "2.10", "RV230", "2.11", true},   // both 4th characters digits
        {"RV230", "2.1A", "RV230", "2.1A", true},   // same letter
        {"RV230", "2.1A", "RV230", "2.1B", false},
        {"RV230", "2.10", "RV230", "2.1A", false},
        {"RV230", "2.1A", "RV230", "2.10", false},
        {"RV230", "2.10", "RV450", "9.9Z", true},   // the one allowed pair, versions not compared
        {"RV450", "2.10", "RV230", "2.10", false},  // not the other way round
        {"XRV450", "2.10", "ZRV450", "3.0Q", true}, // same last four characters
        {"ABC", "2.10", "XABC", "2.10", false},     // three characters never fit
        {"ABC", "2.10", "ABD", "2.10", false},
        {"", "2.10", "", "2.11", true},             // equal (empty) IDs: the version rule
        // A version shorter than four characters has no fourth character: no fit.
        {"RV230", "2.10", "RV230", "2.1", false},
        {"RV230", "2.10", "RV230", "", false},
    };
    for (const auto& c : cases) {
        // A new harness for each row keeps the IDs and versions of one row from reaching the next.
        Harness h;
        h.engine.Ta_id = c.taId;
        h.engine.Ta_ver = c.taVer;
        h.engine.Bpg_id = c.imgId;
        h.engine.Bpg_ver = c.imgVer;
        EXPECT_EQ(h.engine.ImageFitsAdapter(), c.fits)
            << c.taId << "/" << c.taVer << " vs " << c.imgId << "/" << c.imgVer;
    }
}

TEST(Phase1, FourByteOkIsNeverActedUponAndTheRunTimesOut) {
    ScriptedRun r;
    r.Start();
    r.port.FeedAt(100, "OK\r\n");
    // The two advances, 4999 and 1, pin the time-out to exactly 5000 ms after the start. The reply
    // arriving at 100 ms neither moves the run on nor extends the wait.
    r.clock.Advance(4999);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 1);
    EXPECT_EQ(r.port.AllWritten(), cmd::kStart);
    r.clock.Advance(1);
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kBadResponse);  // bytes were received
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
}

TEST(Phase2, BareOkGetsTheFallbackOnceThenTheProductMessage) {
    ScriptedRun r;
    r.RunTo(2);
    // Feed returns false here because the phase does not change; the same call further down
    // returns true when the run moves to phase 3.
    ASSERT_TRUE(!r.Feed("\r\nOK\r\n", 500));  // stays in phase 2
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 2);
    // The C++ literal holds an escaped backslash, so the bytes sent are AT, one backslash, I1 and
    // a CR.
    EXPECT_EQ(r.port.written.back().bytes, "AT\\I1\r");
    // The fallback answered with the identification works as the first form would.
    {
        // A separate run is used because r must stay in phase 2 with its fallback already spent
        // for the second half of the test.
        ScriptedRun ok;
        ok.RunTo(2);
        ok.Feed("\r\nOK\r\n", 500);
        ASSERT_TRUE(ok.Feed(IdentReply("RV230", false)));
        EXPECT_EQ(Inspect(ok.engine).Comm_phase(), 3);
        EXPECT_EQ(Inspect(ok.engine).Ta_id(), "RV230");
        EXPECT_EQ(ok.port.written.back().bytes, "AT\\I\r");
    }
    // A second bare OK: the adapter cannot name its product; the run ends instead of looping.
    r.Feed("\r\nOK\r\n", 500);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kWrongProduct);
    EXPECT_EQ(r.view.Boxes()[0].caption, text::kCapError);
    // Comparing everything written, not just the last command, proves that the fallback went out
    // once and that nothing followed the second bare OK.
    EXPECT_EQ(r.port.AllWritten(), std::string(cmd::kStart) + cmd::kIdent + cmd::kIdentFallback);
    EXPECT_FALSE(r.view.exitRequested);
    EXPECT_TRUE(r.view.mainEnabled);
}

TEST(Phase2, FirmAreaSetsTheFlagAnyOtherReplyClearsIt) {
    for (bool firm : {true, false}) {
        ScriptedRun r;
        // The flag starts with the opposite of the expected value, so a run that never touches it
        // fails in both passes.
        r.engine.DoubleFW_flag = firm ? 0 : 1;
        r.firmArea = firm;
        r.RunTo(3);
        EXPECT_EQ(Inspect(r.engine).DoubleFW_flag() != 0, firm);
    }
}

TEST(Phase3, WaitsFor25BytesThenReadsTheVersionWithoutOk) {
    ScriptedRun r;
    r.RunTo(3);
    // Cancel ends the run at the question, so the checks below see the state left by the version
    // reply alone.
    r.view.verAnswer = [] { return ModalResult::Cancel; };
    // CR LF, "2.10", a space and 17 digits make 24 bytes, one short of the threshold. A full
    // second of polling must not cause a judgement, and the single byte fed later completes the
    // 25.
    r.port.FeedAt(r.clock.Now() + 10, "\r\n2.10 45678901234567890");  // 24 bytes
    r.clock.Advance(1000);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 3);
    EXPECT_EQ(r.view.Count(RecordingView::Kind::VerAsk), 0);
    r.port.FeedAt(r.clock.Now() + 10, "2");
    r.clock.Advance(200);
    EXPECT_EQ(Inspect(r.engine).Ta_ver(), "2.10");
    EXPECT_EQ(r.view.verCurrent, "2.10");
    EXPECT_EQ(r.view.Count(RecordingView::Kind::VerAsk), 1);
}

TEST(Phase3, ImageForAnotherProductIsRefused) {
    ScriptedRun r;
    // Start comes first so that the run carries a different product ID. RunTo then continues that
    // run, as the single start command in the last check shows.
    r.Start("RV999");
    r.RunTo(3);
    r.Feed(VersionReply("2.10"));
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    // The fit check comes before the question, so the user is never asked to confirm an image that
    // would be refused.
    EXPECT_EQ(r.view.Count(RecordingView::Kind::VerAsk), 0);
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kWrongProduct);
    EXPECT_EQ(r.view.Boxes()[0].icon, Icon::Error);
    EXPECT_FALSE(r.port.IsOpen());
    EXPECT_TRUE(r.view.mainEnabled);
    // Only the start and identification commands reached the adapter.
    EXPECT_EQ(r.port.AllWritten(), std::string(cmd::kStart) + cmd::kIdent + cmd::kVersion);
}

TEST(Phase3, DialogOpenForMinutesWithTimersRunningThenDecline) {
    ScriptedRun r;
    r.RunTo(3);
    // Both start at -1, so the checks for 0 also fail if the dialog never opens.
    int phaseSeenInDialog = -1;
    int timeoutInDialog = -1;
    // The callback runs inside the engine's own call to the dialog. Advancing the clock here makes
    // the timers fire while that call is still on the stack, as they do under a real modal dialog.
    r.view.verAnswer = [&] {
        phaseSeenInDialog = Inspect(r.engine).Comm_phase();
        timeoutInDialog = r.clock.Interval(TimerId::Tm_timeout);
        const auto before = r.clock.Fired(TimerId::Timer2);
        // These bytes arrive with the phase at 0 and the time-out stopped, so they must neither be
        // taken for a reply nor bring up a message.
        r.port.FeedAt(r.clock.Now() + 100, "late bytes\r\n");
        r.clock.Advance(5 * 60 * 1000);  // the user takes five minutes
        // Five minutes are 300000 ms, so more than 1000 firings show that Timer2 kept running
        // under the dialog.
        EXPECT_GT(r.clock.Fired(TimerId::Timer2), before + 1000);
        return ModalResult::Cancel;
    };
    r.Feed(VersionReply("2.10"));
    EXPECT_EQ(phaseSeenInDialog, 0);
    EXPECT_EQ(timeoutInDialog, 0);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    EXPECT_TRUE(r.view.Boxes().empty());  // declining ends the run silently
    EXPECT_TRUE(r.view.mainEnabled);
    EXPECT_FALSE(r.port.IsOpen());
    EXPECT_EQ(r.clock.Interval(TimerId::Timer1), 0);
}

TEST(Phase3, ConfirmSwitchesToTheListingBufferAndAsksForTheSettings) {
    ScriptedRun r;
    r.RunTo(4);
    // The buffer pointer and its limit have to change together, since the settings listing is far
    // longer than the 256 bytes Buf takes.
    EXPECT_TRUE(Inspect(r.engine).RbufIsValbuf());
    EXPECT_EQ(Inspect(r.engine).Rbuf_maxlen(), 10000);
    EXPECT_EQ(Inspect(r.engine).Val_recvcnt(), 5);
    EXPECT_EQ(r.port.written.back().bytes, "AT&Vset\r");
    EXPECT_EQ(r.clock.Interval(TimerId::Tm_timeout), 6000);
}

TEST(Phase3, RunEndedUnderTheDialogIsNotResumed) {
    // The port fails while the dialog is open; "はい" afterwards must not send anything.
    ScriptedRun r;
    r.RunTo(3);
    // Starts as true, so the later check for false proves both that the box came up and that the
    // dialog was closed by then.
    bool openAtTheBox = true;
    r.view.onMessageBox = [&](const RecordingView::Event&) { openAtTheBox = r.view.verOpen; };
    r.view.verAnswer = [&] {
        // The failure is only noticed when a timer next touches the port, hence the 100 ms. The
        // run is already over when the callback returns Ok, so the engine has to look at its state
        // again before acting on the answer.
        r.port.failing = true;
        r.clock.Advance(100);
        return ModalResult::Ok;
    };
    r.Feed(VersionReply("2.10"));
    // The dialog went away before the error box came up.
    EXPECT_EQ(r.view.Count(RecordingView::Kind::VerDismiss), 1);
    EXPECT_FALSE(openAtTheBox);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, std::string(text::kNoResponse) + "\r\n" + r.port.failReason);
    EXPECT_EQ(r.port.AllWritten().find("AT&Vset"), std::string::npos);
    // The switch to Valbuf belongs to the confirmed path, so an untouched buffer choice shows that
    // the path was not entered.
    EXPECT_FALSE(Inspect(r.engine).RbufIsValbuf());
}


// --- version replies damaged on the line (phases 3 and 14) ------------------------------------------

TEST(VersionReply, ShapeTable) {
    // A good reply opens with CR LF, then a four-character version whose last place may be a
    // letter, then a space or CR. "2.100" fails because a fifth character follows. One literal is
    // split after \x81 because a hex escape swallows every hex digit behind it, and "30" would
    // become part of the number.
    const std::pair<std::string, bool> cases[] = {
        {"\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n", true},
        {"\r\n2.10 45678901234567890", true},  // 25 bytes, no "OK" yet
        {"\r\n2.1A\r\n\r\nOK\r\n", true},
        {"\r\n0.05 2026/11/20 build 0042\r\n\r\nOK\r\n", true},
        {"#~@%&!?\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n", false},  // noise in front
        {"\x81\x1D\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n", false},
        {"\r\n2.1#~@0 RV230 2004/03/15\r\n\r\nOK\r\n", false},      // noise inside the version
        {"\r\n2.10#~@ RV230 2004/03/15\r\n\r\nOK\r\n", false},      // ... right behind it
        {"\r\n2.10 RV2\x81" "30 2004/03/15\r\n\r\nOK\r\n", false},  // ... on its line
        {"\r\n 2.10 RV230 2004/03/15\r\n\r\nOK\r\n", false},
        {"\r\n2.100 RV230 2004/03/15\r\n\r\nOK\r\n", false},
        {"\r\nERROR\r\n\r\nOK\r\n\r\nOK\r\n", false},
        {"\n\r2.10 RV230 2004/03/15\r\n\r\nOK\r\n", false},
    };
    for (const auto& [reply, shaped] : cases) EXPECT_EQ(VersionReplyShaped(reply), shaped) << reply;
}

int VersionQuestions(const ScriptedRun& r) {
    int n = 0;
    // The comparison yields 0 or 1 and is added to the count. Only writes that equal the command
    // exactly count, over the whole run, so the first question is included.
    for (const auto& w : r.port.written) n += w.bytes == cmd::kVersion;
    return n;
}

TEST(Phase3, NoiseInFrontOfTheVersionReplyAsksAgainAndJudgesTheCleanReply) {
    ScriptedRun r;
    r.RunTo(3);
    r.port.FeedAt(r.clock.Now() + 10, "#~@%&!?" + VersionReply("2.10"));
    r.clock.Advance(300);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 3);
    // One question was sent on entering phase 3 and one follows the damaged reply.
    EXPECT_EQ(VersionQuestions(r), 2);
    EXPECT_EQ(r.port.written.back().bytes, cmd::kVersion);
    EXPECT_EQ(r.view.Count(RecordingView::Kind::VerAsk), 0);  // nothing judged yet
    // The repeated question starts its own time-out, so the clean reply gets a full waiting
    // period.
    EXPECT_EQ(r.clock.Interval(TimerId::Tm_timeout), timing::kReply);
    ASSERT_TRUE(r.Feed(VersionReply("2.10")));
    EXPECT_EQ(Inspect(r.engine).Ta_ver(), "2.10");
    EXPECT_EQ(r.view.Count(RecordingView::Kind::VerAsk), 1);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 4);
    EXPECT_TRUE(r.view.Boxes().empty());
}

TEST(Phase3, AReplyNotShapedRightWaitsForItsEndBeforeAskingAgain) {
    ScriptedRun r;
    r.RunTo(3);
    // These are 30 bytes, more than the 25 that suffice for a well-shaped reply. Only the missing
    // OK at the end holds back the next question; asking earlier would mix the rest of this reply
    // with the new one.
    r.port.FeedAt(r.clock.Now() + 10, "#~@%&!?\r\n2.10 RV230 2004/03/15");
    r.clock.Advance(500);
    EXPECT_EQ(VersionQuestions(r), 1);
    r.port.FeedAt(r.clock.Now() + 10, "\r\n\r\nOK\r\n");
    r.clock.Advance(200);
    EXPECT_EQ(VersionQuestions(r), 2);
    // With no end at all, the question's time-out ends the run as an invalid response.
    ScriptedRun t;
    t.RunTo(3);
    t.port.FeedAt(t.clock.Now() + 10, "#~@%&!?\r\n2.10 RV230 2004/03/15");
    ASSERT_TRUE(t.clock.AdvanceUntil([&] { return !t.view.Boxes().empty(); }, 10000));
    EXPECT_EQ(t.view.Boxes()[0].text, text::kBadResponse);
    EXPECT_EQ(VersionQuestions(t), 1);
}

// Four damaged replies are needed: the first answers the question already sent by RunTo, the other
// three answer the repeats. The fourth uses up the attempts and ends the run, in both phases but
// with different messages.
TEST(VersionReplies, StillNotShapedAfterThreeMoreQuestionsTheRunEndsUnjudged) {
    struct Case {
        int phase;
        const char* text;
    };
    for (const Case c : {Case{3, text::kBadResponse}, Case{14, text::kUpdateFailed}}) {
        SCOPED_TRACE(c.phase);
        ScriptedRun r;
        r.RunTo(c.phase);
        // Taken after RunTo, so it already contains the first version question and the comparison
        // below sees only the repeats.
        const std::string before = r.port.AllWritten();
        for (int i = 0; i < 4 && r.view.Boxes().empty(); ++i) {
            r.port.FeedAt(r.clock.Now() + 10, "\x81#" + VersionReply(r.imageVer));
            r.clock.Advance(300);
        }
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        // Phase 14 comes after the erase: the message also names the settings backup.
        EXPECT_EQ(r.view.Boxes()[0].text, c.phase == 14 ? r.AfterErase(c.text) : std::string(c.text));
        EXPECT_EQ(r.view.Boxes()[0].caption, text::kCapError);
        // Asked three more times, nothing else sent: no version question, no settings line.
        EXPECT_EQ(r.port.AllWritten(), before + std::string(cmd::kVersion) + cmd::kVersion + cmd::kVersion);
        // Phase 14 lies behind the confirmation, so its run has one question on record from phase
        // 3; the run ended in phase 3 has none.
        EXPECT_EQ(r.view.Count(RecordingView::Kind::VerAsk), c.phase == 3 ? 0 : 1);
        EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
        EXPECT_FALSE(r.port.IsOpen());
        EXPECT_FALSE(r.view.exitRequested);
        EXPECT_FALSE(r.view.statusVisible);
    }
}

TEST(Phase14, NoiseInFrontOfTheNewVersionAsksAgainThenReplaysTheSettings) {
    ScriptedRun r;
    r.RunTo(14);
    // The reply carries the version of the image, as an adapter reports after a successful update,
    // so only the noise can stop the run from going on.
    r.port.FeedAt(r.clock.Now() + 10, "#~@%&!?" + VersionReply(r.imageVer));
    r.clock.Advance(300);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 14);
    EXPECT_EQ(r.port.written.back().bytes, cmd::kVersion);
    ASSERT_TRUE(r.Feed(VersionReply(r.imageVer)));
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 15);
    EXPECT_EQ(r.port.written.back().bytes, "ATE0M1Q0V1\r");  // the first settings line
    EXPECT_TRUE(r.view.Boxes().empty());
}

}  // namespace
}  // namespace verup::test
