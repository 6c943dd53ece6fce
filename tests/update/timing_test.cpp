// The waits of an update run on the virtual clock, and the transfer's pacing.

#include <gtest/gtest.h>

#include "support/ScriptedRun.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

// Sends the adapter no answer at all, so the first box shown marks the time-out. The virtual clock
// lets the test demand exactly 5000 ms; the 10000 passed to AdvanceUntil is only a ceiling that
// makes a missing time-out fail.
TEST(Timing, Phase1TimesOutAfterExactly5000ms) {
    ScriptedRun r;
    r.Start();
    const auto t0 = r.clock.Now();
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 10000));
    EXPECT_EQ(r.clock.Now() - t0, 5000);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kNoResponse);
}

// Moments (relative to entering the wait) at which "ATE0Q0V1" CR went out.
std::vector<std::int64_t> ReopenTimes(const ScriptedRun& r, std::int64_t t0) {
    std::vector<std::int64_t> out;
    // Writes before t0 are left out, so a reopen command sent earlier in the run does not count
    // towards the wait under test.
    for (const auto& w : r.port.written)
        if (w.at >= t0 && w.bytes == cmd::kReopen) out.push_back(w.at - t0);
    return out;
}

// The numbers fit together: the first reopen at 8 s and 34 more at 5 s steps put the 35th near 178
// s, and the wait gives up about half a second after it. A change to the first delay, the step or
// the limit therefore moves the count or the end time.
TEST(Timing, Phase6ReopensEvery5sFrom8sAndGivesUpNear178_5s) {
    ScriptedRun r;
    r.firmArea = true;
    r.RunTo(5);
    // This OK ends phase 5. Nothing is fed after it, so t0 is the start of a wait that can only
    // run out.
    r.Feed("\r\nOK\r\n");
    ASSERT_EQ(Inspect(r.engine).Comm_phase(), 6);
    const auto t0 = r.clock.Now();
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 300000));
    const auto reopens = ReopenTimes(r, t0);
    ASSERT_EQ(reopens.size(), 35u);
    EXPECT_NEAR(static_cast<double>(reopens[0]), 8000.0, 100.0);
    EXPECT_NEAR(static_cast<double>(reopens[1] - reopens[0]), 5000.0, 10.0);
    EXPECT_NEAR(static_cast<double>(r.clock.Now() - t0), 178500.0, 150.0);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kNoRestart);
    EXPECT_TRUE(r.view.exitRequested);
}

// Same scheme as phase 6 with a longer first delay: 30 s plus nine steps of 5 s is 75 s, which
// gives ten reopens and the end half a second later. The text expected here goes through
// AfterErase, while phase 6 expects the bare one.
TEST(Timing, Phase13FirstReopenAt30sAndGivesUpNear75_5s) {
    ScriptedRun r;
    r.RunTo(12);
    r.Feed("\r\nLOADCOMP\r\n");
    ASSERT_EQ(Inspect(r.engine).Comm_phase(), 13);
    const auto t0 = r.clock.Now();
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 200000));
    const auto reopens = ReopenTimes(r, t0);
    ASSERT_EQ(reopens.size(), 10u);
    EXPECT_NEAR(static_cast<double>(reopens[0]), 30000.0, 100.0);
    EXPECT_NEAR(static_cast<double>(r.clock.Now() - t0), 75500.0, 150.0);
    EXPECT_EQ(r.view.Boxes()[0].text, r.AfterErase(text::kNoRestart));
}

// Runs both restart waits with an adapter that answers the first reopen. The reopen goes out near
// 8 s or 30 s and the OK arrives 100 ms later, yet the phase moves on only about 500 ms after the
// reopen, hence 8500 and 30500.
TEST(Timing, AdapterBackWithinHalfASecondOfTheFirstReopen) {
    for (bool phase6 : {true, false}) {
        ScriptedRun r;
        r.firmArea = phase6;
        r.RunTo(phase6 ? 5 : 12);
        r.Feed(phase6 ? "\r\nOK\r\n" : "\r\nLOADCOMP\r\n");
        const auto t0 = r.clock.Now();
        // The hook answers nothing but the reopen command, so whatever the next phase writes stays
        // unanswered and is still the last write when it is checked below.
        r.port.onWrite = [&](const std::string& b) {
            if (b == cmd::kReopen) r.port.FeedAt(r.clock.Now() + 100, "\r\nOK\r\n");
        };
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == (phase6 ? 7 : 14); }, 60000));
        EXPECT_NEAR(static_cast<double>(r.clock.Now() - t0), phase6 ? 8500.0 : 30500.0, 120.0);
        EXPECT_EQ(r.port.written.back().bytes, phase6 ? std::string("\rAT&Vlup\r") : std::string(cmd::kVersion));
        EXPECT_FALSE(r.view.message2Visible);
        EXPECT_TRUE(r.view.gaugeVisible);
    }
}

// Covers two kinds of noise: a single banner after which the adapter still recovers, and a stream
// that lasts beyond the limit. The first must end in phase 14 without a box, the second in the
// usual failure text.
TEST(Timing, NoiseDuringTheRestartIsDroppedAndCountsAsAnAttempt) {
    // A start-up banner without "OK" must not stop the reopen cycles.
    ScriptedRun r;
    r.RunTo(12);
    r.Feed("\r\nLOADCOMP\r\n");
    const auto t0 = r.clock.Now();
    r.port.FeedAt(t0 + 31000, "\r\nBOOT ROM v1\r\n");
    int answered = 0;
    r.port.onWrite = [&](const std::string& b) {
        // The time check comes first, so answered is not touched by reopens up to 40 s. The first
        // reopen after that gets the OK and later ones get none.
        if (b == cmd::kReopen && r.clock.Now() > t0 + 40000 && !answered++) r.port.FeedAt(r.clock.Now() + 100, "\r\nOK\r\n");
    };
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == 14; }, 100000));
    EXPECT_TRUE(r.view.Boxes().empty());
    // And a banner that never stops still lets the limit end the wait.
    ScriptedRun n;
    n.RunTo(12);
    n.Feed("\r\nLOADCOMP\r\n");
    // 200 pieces 500 ms apart cover 30 s to 129.5 s of the wait, well past the 75.5 s at which it
    // gives up, so the limit has to strike while data is still coming in.
    for (int i = 0; i < 200; ++i) n.port.FeedAt(n.clock.Now() + 30000 + i * 500, "garbage!");
    ASSERT_TRUE(n.clock.AdvanceUntil([&] { return !n.view.Boxes().empty(); }, 200000));
    EXPECT_EQ(n.view.Boxes()[0].text, n.AfterErase(text::kNoRestart));
}

// No reply is ever fed. The line goes out five times, at 0, 20, 40, 60 and 80 s, and the 20 s
// after the fifth send bring the failure at 100 s instead of a sixth send.
TEST(Timing, ReplayResendsEvery20sAndEnds100sAfterTheFirstSend) {
    ScriptedRun r;
    r.RunTo(15);
    // The last write on reaching phase 15 is the line being replayed; its text and time are the
    // reference for finding the resends.
    const std::string line = r.port.written.back().bytes;
    const auto first = r.port.written.back().at;
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 200000));
    std::vector<std::int64_t> sends;
    for (const auto& w : r.port.written)
        if (w.at >= first && w.bytes == line) sends.push_back(w.at - first);
    EXPECT_EQ(sends, (std::vector<std::int64_t>{0, 20000, 40000, 60000, 80000}));
    EXPECT_EQ(r.clock.Now() - first, 100000);
    EXPECT_EQ(r.view.Boxes()[0].text, r.AfterErase(text::kReplayFailed));
}

TEST(Timing, EraseTimeOutRestartsOnEveryTickWithData) {
    ScriptedRun r;
    r.RunTo(9);
    const auto t0 = r.clock.Now();
    // A dot every 10 s (no asterisk): each restarts the 15 s wait.
    for (int i = 1; i <= 5; ++i) r.port.FeedAt(t0 + i * 10000, ".");
    // This stops 10 s after the last dot, which came at 50 s. Without the restarts the 15 s wait
    // would have ended long before; with them it ends near 65 s, as checked below.
    r.clock.Advance(60000);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 9);
    EXPECT_TRUE(r.view.Boxes().empty());
    EXPECT_EQ(Inspect(r.engine).Erase_cnt(), 0);  // no asterisk: nothing counted
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 20000));
    EXPECT_NEAR(static_cast<double>(r.clock.Now() - (t0 + 50000)), 15000.0, 120.0);
    EXPECT_EQ(r.view.Boxes()[0].text, r.AfterErase(text::kUpdateFailed));
}

// One erase scenario: the pieces of data fed one after another, the gauge values expected from the
// start of the erase, and whether the erase is over afterwards (phase 10) or still waiting (phase
// 9).
struct EraseCase {
    std::vector<std::string> ticks;
    std::vector<int> gauges;
    bool done;
};

TEST(Erase, GaugeCountsEveryByteOfATickWithAnAsterisk) {
    const EraseCase cases[] = {
        {{"*"}, {0, 28}, false},
        {{"*", "*"}, {0, 28, 56}, false},
        {{"*", "*", "*"}, {0, 28, 56, 100}, true},  // the third byte's tick ends the erase: full
        {{"*\r\n"}, {0, 100}, true},  // three bytes in one tick end the erase at once
        {{"..", "*"}, {0, 28}, false},     // bytes without an asterisk are not counted
    };
    for (const auto& c : cases) {
        ScriptedRun r;
        r.RunTo(9);
        for (const auto& t : c.ticks) {
            r.port.FeedAt(r.clock.Now() + 10, t);
            // The 100 ms let each piece be taken before the next is fed. Pieces that shared a tick
            // would be counted together and change the gauge steps.
            r.clock.Advance(100);
        }
        auto g = r.view.Gauges();
        // Gauge values from earlier phases may come first, so only the tail is compared. An
        // unexpected extra value still fails, because it shifts the tail: 0, 28, 56 against an
        // expected 0, 28 would compare 28, 56.
        std::vector<int> fromErase(g.end() - static_cast<long>(c.gauges.size()), g.end());
        EXPECT_EQ(fromErase, c.gauges);
        EXPECT_EQ(Inspect(r.engine).Comm_phase(), c.done ? 10 : 9);
    }
}

// The COM arrives while phase 9 is still reading and is not sent again. If the end of the erase
// dropped the rest of that tick's data, phase 10 would wait in vain and phase 11 would not be
// reached within the second allowed.
TEST(Erase, LoadersComInTheTickOfTheLastAsteriskIsKeptForTheStartRecord) {
    // A quick erase: the three asterisks and "COM" come within one phase tick.
    ScriptedRun r;
    r.RunTo(9);
    const auto before = r.port.written.size();
    r.port.FeedAt(r.clock.Now() + 10, "***\r\nCOM\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == 11; }, 1000));
    ASSERT_GT(r.port.written.size(), before);
    EXPECT_EQ(r.port.written[before].bytes.substr(0, 1), "A");  // the start record
    // Three asterisks, CR LF, COM and CR LF make ten bytes.
    EXPECT_EQ(Inspect(r.engine).Erase_cnt(), 10);                          // every byte of the tick counted
    EXPECT_TRUE(r.view.Boxes().empty());
}

TEST(Transfer, StartRecordThenBlocksOf50PacedOnePerTick) {
    ScriptedRun r;
    r.payload = MakePayload(120);
    r.RunTo(10);
    const auto before = r.port.written.size();
    const auto gaugesBefore = r.view.Gauges().size();
    r.Feed("\r\nCOM\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == 12; }, 1000));
    std::vector<std::string> out;
    for (auto i = before; i < r.port.written.size(); ++i) out.push_back(r.port.written[i].bytes);
    // The start record, then 120 bytes as blocks of 50, 50 and 20.
    ASSERT_EQ(out.size(), 4u);
    // "A", the address 00 00 A0 00, the announced length 120 - 4 = 0x74, CR.
    EXPECT_EQ(out[0], std::string("A\x00\x00\xA0\x00\x00\x00\x00\x74\r", 10));
    EXPECT_EQ(out[1], r.payload.substr(0, 50));
    EXPECT_EQ(out[2], r.payload.substr(50, 50));
    EXPECT_EQ(out[3], r.payload.substr(100, 20));
    const auto g = r.view.Gauges();
    // One value at the start and one for each block. 50 of 120 bytes is 41.67 percent and shows as
    // 42, 100 of 120 is 83.33 percent and shows as 84, so the figure is not rounded to the
    // nearest.
    EXPECT_EQ(std::vector<int>(g.begin() + static_cast<long>(gaugesBefore), g.end()), (std::vector<int>{0, 42, 84, 100}));
    EXPECT_EQ(r.view.statusCaption, text::kCapUpdating);
    EXPECT_EQ(r.view.statusMessage, text::kMsgTransferring);
    // Blocks one 10 ms poll tick apart.
    EXPECT_EQ(r.port.written[before + 2].at - r.port.written[before + 1].at, 10);
    // The start record is not traced; the commands are.
    EXPECT_EQ(r.view.trace.find('\xA0'), std::string::npos);
    // Phase 12: the transfer's time-out for the loader's verdict, 50 ms ticks.
    EXPECT_EQ(r.clock.Interval(TimerId::Tm_timeout), 60000);
    EXPECT_EQ(r.clock.Interval(TimerId::Timer2), 50);
}

TEST(Transfer, ShortestPayloadIsAnnouncedAsZeroBytes) {
    // Four payload bytes: the least the start record can announce (its length is the payload's
    // less 4); they go out as one block.
    ScriptedRun r;
    r.payload = "ABCD";
    r.RunTo(10);
    const auto before = r.port.written.size();
    r.Feed("\r\nCOM\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == 12; }, 1000));
    ASSERT_EQ(r.port.written.size(), before + 2);
    // The length 10 must be given, since a string built from the bare literal would end at the
    // first zero byte.
    EXPECT_EQ(r.port.written[before].bytes, std::string("A\x00\x00\xA0\x00\x00\x00\x00\x00\r", 10));
    EXPECT_EQ(r.port.written[before + 1].bytes, "ABCD");
}

TEST(Transfer, ComNeedsAFourthByte) {
    ScriptedRun r;
    r.RunTo(10);
    r.port.FeedAt(r.clock.Now() + 10, "COM");
    r.clock.Advance(500);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 10);
    // Taken after the 500 ms of waiting, so the record found at this index was sent only once the
    // fourth byte had come. The three earlier bytes are kept and are not fed again.
    const auto before = r.port.written.size();
    r.port.FeedAt(r.clock.Now() + 10, "\r");
    r.clock.Advance(200);
    // Blocks may already be going out, or be finished, after 200 ms, so a later phase is accepted
    // too.
    EXPECT_GE(Inspect(r.engine).Comm_phase(), 11);
    ASSERT_GT(r.port.written.size(), before);
    EXPECT_EQ(r.port.written[before].bytes[0], 'A');
}

TEST(Transfer, CtsOffHoldsTheNextBlockUntilTheTickThatSeesItBack) {
    ScriptedRun r;
    r.payload = MakePayload(200);
    r.RunTo(10);
    r.Feed("\r\nCOM\r\n");
    ASSERT_EQ(Inspect(r.engine).Comm_phase(), 11);
    // Let the first block out, then drop CTS for 300 ms.
    r.clock.AdvanceUntil([&] { return r.port.written.back().bytes.size() == 50; }, 200);
    r.port.signals = kSigDSR;
    const auto blocks = r.port.written.size();
    r.clock.Advance(300);
    EXPECT_EQ(r.port.written.size(), blocks);
    r.port.signals = kSigCTS | kSigDSR;
    const auto back = r.clock.Now();
    r.clock.AdvanceUntil([&] { return r.port.written.size() > blocks; }, 100);
    EXPECT_EQ(r.port.written.back().at - back, 10);  // the very next poll tick
    // The held block is the second one, bytes 50 to 99: the pause neither skips nor repeats data.
    EXPECT_EQ(r.port.written.back().bytes, r.payload.substr(50, 50));
}

TEST(Transfer, BusyOutputQueueHoldsTheNextBlock) {
    ScriptedRun r;
    r.payload = MakePayload(200);
    r.RunTo(10);
    r.Feed("\r\nCOM\r\n");
    r.clock.AdvanceUntil([&] { return r.port.written.back().bytes.size() == 50; }, 200);
    // Bytes still waiting in the output queue hold the transfer just as a missing CTS does. Once
    // the count is back to 0, a single 10 ms poll tick releases exactly one block.
    r.port.outputCount = 30;
    const auto blocks = r.port.written.size();
    r.clock.Advance(200);
    EXPECT_EQ(r.port.written.size(), blocks);
    r.port.outputCount = 0;
    r.clock.Advance(10);
    EXPECT_EQ(r.port.written.size(), blocks + 1);
}

// 100000 bytes in blocks of 50 are 2000 blocks, one for each poll tick, or about 20 s on the
// virtual clock. The range 1999 to 2003 leaves room for the ticks at either end.
TEST(Transfer, HundredThousandBytesTake2000PollTicks) {
    ScriptedRun r;
    r.payload = MakePayload(100000);
    r.RunTo(10);
    const auto before = r.port.written.size();
    r.Feed("\r\nCOM\r\n");
    const auto polls0 = r.clock.Fired(TimerId::Timer1);
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == 12; }, 60000));
    const auto polls = r.clock.Fired(TimerId::Timer1) - polls0;
    EXPECT_GE(polls, 1999);
    EXPECT_LE(polls, 2003);
    std::string sent;
    // Starts at before + 1 to leave out the start record, so the joined blocks must equal the
    // payload byte for byte.
    for (auto i = before + 1; i < r.port.written.size(); ++i) sent += r.port.written[i].bytes;
    EXPECT_EQ(r.port.written.size() - before - 1, 2000u);
    // EXPECT_TRUE on the comparison keeps a failure from printing both 100000-byte strings.
    EXPECT_TRUE(sent == r.payload);
    EXPECT_EQ(r.view.Gauges().back(), 100);
}

}  // namespace
}  // namespace verup::test
