// Whole update runs of the engine against the simulated adapter, on the virtual clock: what the
// adapter received, byte for byte, what the user saw, and how faults of the adapter end a run.

#include <gtest/gtest.h>

#include <algorithm>

#include "SimSupport.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

using verup::Icon;
using verup::TimerId;
using verup::test::RecordingView;
namespace text = verup::text;

// The replay of the simulator's default listing "ATE1M1Q1V0X4", "ATS0=1", "AT&D2" (each ended
// CR LF): E, Q and V digits edited, closing commands behind it, cut behind each CR.
const std::vector<std::string> kDefaultReplay = {"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\nAT&D2\r", "\nAT&W\r", "AT\\T99\r"};
// The replayed lines, then the listing read back to check them.
const std::vector<std::string> kDefaultReplayAndCheck = {"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\nAT&D2\r", "\nAT&W\r",
                                                         "AT\\T99\r", "AT&Vset\r"};
// Val_recvcnt is 29 + 12 = 41: the gauge after each line is sent bytes * 100 / 41.
const std::vector<int> kDefaultReplayGauges = {0, 31, 51, 68, 82, 100};
// Erase of 8 asterisks, one per tick: 28, 56, 84 and then 100; transfer of 120 bytes: 42, 84, 100.
// The third asterisk ends the erase in its own tick: the gauge goes from 56 to full.
const std::vector<int> kEraseGauges = {0, 28, 56, 100};
const std::vector<int> kTransfer120Gauges = {0, 42, 84, 100};

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += p;
    return s;
}

void ExpectCompletionBox(const RecordingView& view) {
    const auto boxes = view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text::kComplete);
    EXPECT_EQ(boxes[0].caption, text::kCapDone);
    EXPECT_EQ(boxes[0].icon, Icon::Information);
    EXPECT_TRUE(view.exitRequested);
    EXPECT_FALSE(view.statusVisible);
    EXPECT_TRUE(view.mainEnabled);
}

void ExpectOneErrorBox(const RecordingView& view, const std::string& message) {
    const auto boxes = view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message);
    EXPECT_EQ(boxes[0].caption, text::kCapError);
    EXPECT_EQ(boxes[0].icon, Icon::Error);
    EXPECT_FALSE(view.statusVisible);
    EXPECT_TRUE(view.mainEnabled);
}

void ExpectTimersStopped(const SimHarness& h) {
    EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
}

std::int64_t WriteTime(const SimPort& port, const std::string& bytes) {
    for (const auto& w : port.written)
        if (w.bytes == bytes) return w.at;
    return -1;
}

// --- (a) direct loader entry ------------------------------------------------------------------

struct LoaderEntryCase {
    const char* adapterVersion;
    const char* loaderCommand;
};

class DirectLoaderEntry : public ::testing::TestWithParam<LoaderEntryCase> {};

TEST_P(DirectLoaderEntry, WholeUpdateReachesTheAdapterByteForByte) {
    const auto& c = GetParam();
    const TestImage img = MakeImage("direct.bin", "2.11", "RV230", "0000A000", 120);
    Config cfg = ConfigFor(img);
    cfg.version = c.adapterVersion;
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());

    // The adapter's side: every command in order, the start record, the payload, the replay.
    const std::vector<std::string> commands = {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r", "AT&Vset\r",
                                               c.loaderCommand,  "Y",          "Y",      "ATE0Q0V1\r",
                                               "AT\\I\r"};
    std::vector<std::string> expectedCommands = commands;
    expectedCommands.insert(expectedCommands.end(), kDefaultReplayAndCheck.begin(), kDefaultReplayAndCheck.end());
    EXPECT_EQ(h.sim().Commands(), expectedCommands);
    EXPECT_EQ(h.sim().StartRecord(), std::string("A\x00\x00\xA0\x00\x00\x00\x00\x74\r", 10));
    EXPECT_EQ(h.sim().Payload(), img.payload);
    const std::string before = Join({commands.begin(), commands.begin() + 7});
    const std::string after = Join({commands.begin() + 7, commands.end()});
    EXPECT_EQ(h.sim().AllReceived(), before + img.StartRecord() + img.PayloadString() + after + Join(kDefaultReplayAndCheck));
    EXPECT_EQ(h.port.AllWritten(), h.sim().AllReceived());
    EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
    EXPECT_EQ(h.sim().CurrentVersion(), "2.11");
    EXPECT_EQ(h.sim().CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "ATS0=1", "AT&D2"}));
    for (const auto& l : h.sim().Replayed()) {
        EXPECT_EQ(l.answer, Answer::Ok);
        EXPECT_EQ(l.resends, 0);
    }
    EXPECT_EQ(h.port.opened, (std::vector<std::string>{"/dev/ttyTA@115200", "/dev/ttyTA@115200"}));

    // The user's side.
    EXPECT_EQ(h.view.verCurrent, c.adapterVersion);
    EXPECT_EQ(h.view.verNew, "2.11");
    EXPECT_EQ(h.view.Captions(), (std::vector<std::string>{text::kCapErasing, text::kCapUpdating,
                                                           text::kCapRestarting, text::kCapRestoring}));
    EXPECT_EQ(h.view.Messages(), (std::vector<std::string>{text::kMsgErasing, text::kMsgTransferring,
                                                           text::kMsgRestarting, text::kMsgRestoring,
                                                           text::kMsgCheckingSettings}));
    EXPECT_EQ(h.view.Gauges(), Concat({kEraseGauges, kTransfer120Gauges, kDefaultReplayGauges}));
    ExpectCompletionBox(h.view);
    ExpectTimersStopped(h);
}

INSTANTIATE_TEST_SUITE_P(BothEntryForms, DirectLoaderEntry,
                         ::testing::Values(LoaderEntryCase{"0.05", "AT&Vlup\r"},
                                           LoaderEntryCase{"2.10", "\rAT&Vlup\r"}));

// --- (b) "Firm area : 1": restart with AT%MLR first -------------------------------------------

TEST(FirmArea, RestartsTheAdapterReopensThePortAndThenUpdates) {
    const TestImage img = MakeImage("firmarea.bin", "2.11", "RV230", "00010000", 2345, 7);
    Config cfg = ConfigFor(img);
    cfg.firmArea = true;
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 38400));
    ASSERT_TRUE(h.RunToEnd());

    std::vector<std::string> expected = {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r", "AT&Vset\r", "AT%MLR\r",
                                         "ATE0Q0V1\r", "\rAT&Vlup\r", "Y", "Y", "ATE0Q0V1\r", "AT\\I\r"};
    expected.insert(expected.end(), kDefaultReplayAndCheck.begin(), kDefaultReplayAndCheck.end());
    EXPECT_EQ(h.sim().Commands(), expected);
    EXPECT_EQ(h.sim().AllReceived(), Join({expected.begin(), expected.begin() + 9}) + img.StartRecord() +
                                         img.PayloadString() + Join({expected.begin() + 9, expected.end()}));
    EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
    EXPECT_EQ(h.sim().Restarts(), 2);
    // Opened at the start, after the AT%MLR restart and after the update's restart, each time
    // with the chosen speed.
    EXPECT_EQ(h.port.opened, std::vector<std::string>(3, "/dev/ttyTA@38400"));
    // The first poll of the restarted adapter comes 8 s after the tick that saw "OK".
    const std::int64_t mlr = WriteTime(h.port, "AT%MLR\r");
    const std::int64_t ping = WriteTime(h.port, "ATE0Q0V1\r");
    EXPECT_GE(ping - mlr, 8000);
    EXPECT_LE(ping - mlr, 8200);

    EXPECT_EQ(h.view.Captions(), (std::vector<std::string>{text::kCapRestarting, text::kCapErasing,
                                                           text::kCapUpdating, text::kCapRestarting,
                                                           text::kCapRestoring}));
    EXPECT_EQ(h.view.Messages(), (std::vector<std::string>{text::kMsgRestarting, text::kMsgErasing,
                                                           text::kMsgTransferring, text::kMsgRestarting,
                                                           text::kMsgRestoring,
                                                           text::kMsgCheckingSettings}));
    const auto gauges = h.view.Gauges();
    const long erase = static_cast<long>(kEraseGauges.size());
    ASSERT_GE(gauges.size(), 11u);
    EXPECT_EQ(std::vector<int>(gauges.begin(), gauges.begin() + erase), kEraseGauges);
    EXPECT_EQ(gauges[static_cast<std::size_t>(erase)], 0);  // the transfer starts
    // 47 blocks of 50 bytes (the last one 45): 100 - remaining * 100 / 2345 after each.
    std::vector<int> transfer;
    for (int remaining = 2345; remaining > 0;) {
        remaining -= std::min(50, remaining);
        transfer.push_back(100 - remaining * 100 / 2345);
    }
    EXPECT_EQ(std::vector<int>(gauges.begin() + erase + 1, gauges.end() - 6), transfer);
    EXPECT_EQ(std::vector<int>(gauges.end() - 6, gauges.end()), kDefaultReplayGauges);
    ExpectCompletionBox(h.view);
}

// --- (c) AT%MLR answered ERROR ----------------------------------------------------------------

TEST(FirmArea, MlrRefusedEntersTheLoaderAtOnceWithoutRestart) {
    const TestImage img = MakeImage("mlrerror.bin", "2.11", "RV230", "0000A000", 120);
    Config cfg = ConfigFor(img);
    cfg.firmArea = true;
    cfg.mlrError = true;
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());

    std::vector<std::string> expected = {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r", "AT&Vset\r", "AT%MLR\r",
                                         "\rAT&Vlup\r", "Y", "Y", "ATE0Q0V1\r", "AT\\I\r"};
    expected.insert(expected.end(), kDefaultReplayAndCheck.begin(), kDefaultReplayAndCheck.end());
    EXPECT_EQ(h.sim().Commands(), expected);
    EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
    EXPECT_EQ(h.sim().Restarts(), 1);  // only the update's own restart
    EXPECT_EQ(h.port.opened.size(), 2u);
    // The loader entry follows the refusal within a tick or two, and the dialog first appears
    // for the erase.
    EXPECT_LE(WriteTime(h.port, "\rAT&Vlup\r") - WriteTime(h.port, "AT%MLR\r"), 200);
    EXPECT_EQ(h.view.Captions().front(), text::kCapErasing);
    const auto& ev = h.view.events;
    const auto firstShow = std::find_if(ev.begin(), ev.end(), [](const auto& e) { return e.kind == RecordingView::Kind::StatusShow; });
    const auto firstCaption = std::find_if(ev.begin(), ev.end(), [](const auto& e) { return e.kind == RecordingView::Kind::StatusCaption; });
    EXPECT_GT(firstShow, firstCaption);
    EXPECT_EQ(h.view.Gauges(), Concat({kEraseGauges, kTransfer120Gauges, kDefaultReplayGauges}));
    ExpectCompletionBox(h.view);
}

// --- (d) empty listing --------------------------------------------------------------------------

TEST(EmptyListing, NothingIsReplayedAndTheUpdateCompletes) {
    const TestImage img = MakeImage("empty.bin", "2.11", "RV230", "0000A000", 120);
    Config cfg = ConfigFor(img);
    cfg.settings.clear();
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());

    EXPECT_EQ(h.sim().ListingSent(), "");
    const std::vector<std::string> expected = {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r", "AT&Vset\r",
                                               "\rAT&Vlup\r", "Y", "Y", "ATE0Q0V1\r", "AT\\I\r"};
    EXPECT_EQ(h.sim().Commands(), expected);
    EXPECT_EQ(h.sim().AllReceived(), Join({expected.begin(), expected.begin() + 7}) + img.StartRecord() +
                                         img.PayloadString() + "ATE0Q0V1\rAT\\I\r");
    EXPECT_TRUE(h.sim().Replayed().empty());
    EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
    // The adapter is left with its factory settings: there was nothing to restore.
    EXPECT_EQ(h.sim().CurrentSettings(), h.sim().config().factorySettings);
    EXPECT_EQ(h.view.Captions(), (std::vector<std::string>{text::kCapErasing, text::kCapUpdating, text::kCapRestarting}));
    EXPECT_EQ(h.view.Gauges(), Concat({kEraseGauges, kTransfer120Gauges}));
    ExpectCompletionBox(h.view);
}

// --- a rough line that a careful utility still gets through -------------------------------------

TEST(RoughLine, SplitRepliesBannerNoiseAndCtsPacingStillGiveACompleteUpdate) {
    const TestImage img = MakeImage("rough.bin", "2.11", "RV230", "0000A000", 1234, 3);
    Config cfg = ConfigFor(img);
    cfg.identBareFirst = true;                          // ID only to AT\I1
    cfg.split = {Step::Ident, Step::Listing, Step::Prompt, Step::Confirm};
    cfg.restartMs = 32000;                              // not back before the first poll at 30 s
    cfg.banner = "\r\nBOOT V1.00\r\nSYSTEM START\r\n";  // and it greets with a banner
    cfg.noiseBefore = {{Step::Back, "#~@"}};
    cfg.ctsOff = {{Step::Transfer, 0, 2000}};           // busy right after the start record
    cfg.ctsBusyEvery = 200;                             // and now and then during the payload
    cfg.ctsBusyMs = 30;
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());

    std::vector<std::string> expected = {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I1\r", "AT\\I\r", "AT&Vset\r",
                                         "\rAT&Vlup\r", "Y", "Y", "ATE0Q0V1\r", "AT\\I\r"};
    expected.insert(expected.end(), kDefaultReplayAndCheck.begin(), kDefaultReplayAndCheck.end());
    EXPECT_EQ(h.sim().Commands(), expected);
    // The first poll after the update came while the adapter was still restarting: it got lost.
    EXPECT_EQ(h.sim().AllReceived(), Join({expected.begin(), expected.begin() + 8}) + img.StartRecord() +
                                         img.PayloadString() + "ATE0Q0V1\r" + "ATE0Q0V1\rAT\\I\r" +
                                         Join(kDefaultReplayAndCheck));
    EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
    // Nothing of the payload went out while CTS was held off after the start record.
    std::int64_t recordAt = -1, firstBlockAt = -1;
    for (const auto& w : h.port.written) {
        if (recordAt < 0 && w.bytes.size() == 10 && w.bytes[0] == 'A') recordAt = w.at;
        else if (recordAt >= 0 && firstBlockAt < 0) firstBlockAt = w.at;
    }
    ASSERT_GE(recordAt, 0);
    EXPECT_GE(firstBlockAt - recordAt, 2000);
    // The banner reached the utility (and was set aside) before the second poll got its "OK".
    EXPECT_NE(h.view.trace.find("SYSTEM START"), std::string::npos);
    ExpectCompletionBox(h.view);
}

// --- failures that a real adapter can produce -----------------------------------------------------

TEST(Failures, LoaderErrorDuringTheTransferEndsTheRunOnce) {
    const TestImage img = MakeImage("loaderr.bin", "2.11", "RV230", "0000A000", 3000);
    Config cfg = ConfigFor(img);
    cfg.loadErrAfter = 1000;
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    h.clock.Advance(120000);

    ExpectOneErrorBox(h.view, h.AfterErase(text::kUpdateFailed));
    EXPECT_FALSE(h.view.exitRequested);
    ExpectTimersStopped(h);
    EXPECT_FALSE(h.port.IsOpen());
    EXPECT_TRUE(h.sim().LoadErrSent());
    // The utility stopped soon after the loader's report: part of the payload, then nothing.
    const auto& got = h.sim().Payload();
    EXPECT_GE(got.size(), 1000u);
    EXPECT_LT(got.size(), 3000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), img.payload.begin()));
    EXPECT_EQ(h.sim().Commands().back(), "Y");
    EXPECT_FALSE(h.sim().UpdateComplete());
}

TEST(Failures, SilenceAfterTheEraseTimesOutAfterFifteenSeconds) {
    const TestImage img = MakeImage("silent.bin", "2.11", "RV230", "0000A000", 500);
    Config cfg = ConfigFor(img);
    cfg.silenceFrom = Step::Com;
    SimHarness h(cfg);
    std::int64_t boxAt = -1;
    h.view.onMessageBox = [&](const RecordingView::Event&) { boxAt = h.clock.Now(); };

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    h.clock.Advance(60000);

    ExpectOneErrorBox(h.view, h.AfterErase(text::kUpdateFailed));
    ExpectTimersStopped(h);
    EXPECT_TRUE(h.sim().StartRecord().empty());
    EXPECT_TRUE(h.sim().Payload().empty());
    // The erase time-out counts from the tick that saw the third asterisk (600 ms into the erase).
    const std::int64_t eraseStart = h.port.written.back().at;  // the second "Y"
    EXPECT_EQ(h.port.written.back().bytes, "Y");
    EXPECT_GE(boxAt - eraseStart, 15000 + 600);
    EXPECT_LE(boxAt - eraseStart, 15000 + 800);
}

TEST(Failures, UnpluggedMidTransferShowsOneBoxWithTheReason) {
    const TestImage img = MakeImage("unplug.bin", "2.11", "RV230", "0000A000", 2000);
    Config cfg = ConfigFor(img);
    cfg.unplugAfterBytes = 600;
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    h.clock.Advance(5 * 60 * 1000);  // no tick may report it again

    ExpectOneErrorBox(h.view, h.AfterErase(std::string(text::kUpdateFailed) + "\r\nInput/output error"));
    EXPECT_FALSE(h.view.exitRequested);
    ExpectTimersStopped(h);
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_EQ(h.sim().Payload().size(), 600u);
    EXPECT_FALSE(h.sim().UpdateComplete());
}

TEST(Failures, OneRefusedSettingsLineStillSendsEveryLineThenReportsTheReplayFailure) {
    const TestImage img = MakeImage("replayerr.bin", "2.11", "RV230", "0000A000", 120);
    Config cfg = ConfigFor(img);
    cfg.replayErrorAt = {1};  // "\nATS0=1\r"
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());

    const auto& replayed = h.sim().Replayed();
    ASSERT_EQ(replayed.size(), kDefaultReplay.size());
    const std::vector<Answer> answers = {Answer::Ok, Answer::Error, Answer::Ok, Answer::Ok, Answer::Ok};
    for (std::size_t i = 0; i < replayed.size(); ++i) {
        EXPECT_EQ(replayed[i].bytes, kDefaultReplay[i]);
        EXPECT_EQ(replayed[i].answer, answers[i]) << i;
        EXPECT_EQ(replayed[i].resends, 0) << i;
    }
    // The utility did its part right; the adapter kept all but the refused line.
    EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
    EXPECT_EQ(h.sim().CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "AT&D2"}));
    const auto gauges = h.view.Gauges();
    EXPECT_EQ(std::vector<int>(gauges.end() - 6, gauges.end()), kDefaultReplayGauges);
    // The box names the line the adapter refused (the second of the listing, as the adapter got it).
    ExpectOneErrorBox(h.view, h.AfterErase(std::string(text::kReplayFailed) + "\r\n\r\n" + text::kSettingsRefused + "\r\nATS0=1" +
                                           h.JournalWayOut()));
    EXPECT_NE(replayed[1].bytes.find("ATS0=1"), std::string::npos) << replayed[1].bytes;
    EXPECT_TRUE(h.view.exitRequested);
}

}  // namespace
}  // namespace tasim::test
