// The command line's runs over the update run's own phases, against the simulated adapter on the
// virtual clock: identification alone, the settings backup, and the restore of a saved listing
// with the replay's rules (first-line edit, closing commands, answers and resends).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "support/ScriptedRun.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

namespace fs = std::filesystem;
using verup::RunMode;
using verup::RunOutcome;
namespace text = verup::text;

// The three commands that open a run with the adapter, in sending order. Backup and restore send
// the same three first, so the tests below copy this list and append what their run adds.
const std::vector<std::string> kIdentification = {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r"};

// Runs once per value of firmArea: the flag must reach DoubleFW_flag and change nothing else. A
// run that only identifies ends as done without a message box, without asking the user about
// versions, and with the port closed.
TEST(RunModes, IdentifyStopsAfterTheVersion) {
    for (bool firmArea : {false, true}) {
        Config cfg;
        cfg.firmArea = firmArea;
        cfg.version = "2.10";
        SimHarness h(cfg);
        ASSERT_TRUE(h.engine.StartIdentify("/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd(20000));
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Done);
        EXPECT_EQ(Inspect(h.engine).Run_mode(), RunMode::Identify);
        EXPECT_EQ(Inspect(h.engine).Ta_id(), "RV230");
        EXPECT_EQ(Inspect(h.engine).Ta_ver(), "2.10");
        EXPECT_EQ(Inspect(h.engine).DoubleFW_flag() != 0, firmArea);
        EXPECT_EQ(h.sim().Commands(), kIdentification);
        EXPECT_TRUE(h.view.Boxes().empty());
        EXPECT_EQ(h.view.Count(verup::test::RecordingView::Kind::VerAsk), 0);
        EXPECT_FALSE(h.port.IsOpen());
        // Another 30 s of virtual time after the end, so that a timer left running would show up
        // as a fourth command.
        h.clock.Advance(30000);
        EXPECT_EQ(h.sim().Commands().size(), 3u);  // nothing more
    }
}

// The adapter is silent from the first command, so the run can only end by its time-out. The third
// argument sets that wait: 1500 ms must pass on the virtual clock, give or take 120 ms, before the
// run ends as no response.
TEST(RunModes, IdentifyWithAShortFirstWait) {
    Config cfg;
    cfg.silenceFrom = Step::Start;
    SimHarness h(cfg);
    ASSERT_TRUE(h.engine.StartIdentify("/dev/sim", 115200, 1500));
    const auto t0 = h.clock.Now();
    ASSERT_TRUE(h.RunToEnd(20000));
    EXPECT_NEAR(static_cast<double>(h.clock.Now() - t0), 1500.0, 120.0);
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::NoResponse);
}

TEST(RunModes, BackupSavesTheListingAndEntersNoLoader) {
    Config cfg;
    cfg.settings = {"ATE1M1Q1V0X4", "ATS0=2", "AT%B1=0312345678"};
    SimHarness h(cfg);
    ASSERT_TRUE(h.engine.StartSettingsBackup("/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd(20000));
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Done);
    const std::string saved = h.SavedBackup();
    ASSERT_FALSE(saved.empty());
    // Two separate checks: the file holds the bytes the adapter sent, and those bytes are the
    // configured settings in listing form.
    EXPECT_EQ(Slurp(saved), h.sim().ListingSent());
    EXPECT_EQ(Slurp(saved), ListingOf(cfg.settings));
    auto commands = kIdentification;
    // The listing request is the last command of a backup; a loader command after it would break
    // the equality below.
    commands.push_back("AT&Vset\r");
    EXPECT_EQ(h.sim().Commands(), commands);
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kBackupSaved) + "\r\n" + saved);
    EXPECT_EQ(boxes[0].caption, text::kCapDone);
    EXPECT_EQ(boxes[0].icon, verup::Icon::Information);

    // To a file of the user's choosing; one that exists is not replaced.
    SimHarness to(cfg);
    const fs::path file = to.data.path() / "mine.txt";
    ASSERT_TRUE(to.engine.StartSettingsBackup("/dev/sim", 115200, file));
    ASSERT_TRUE(to.RunToEnd(20000));
    EXPECT_EQ(Slurp(file), ListingOf(cfg.settings));
    SimHarness again(cfg);
    // The temporary stream is closed at the end of this statement, so "keep" is on disk before the
    // run tries to save there.
    std::ofstream(again.data.path() / "mine.txt") << "keep";
    ASSERT_TRUE(again.engine.StartSettingsBackup("/dev/sim", 115200, again.data.path() / "mine.txt"));
    ASSERT_TRUE(again.RunToEnd(20000));
    EXPECT_EQ(Inspect(again.engine).Run_outcome(), RunOutcome::BackupFailed);
    EXPECT_EQ(Slurp(again.data.path() / "mine.txt"), "keep");
}

TEST(RunModes, RestoreReplaysWithTheRunsRules) {
    Config cfg;
    // Differs from the file restored below in both lines and lacks AT&D2, so the later checks can
    // tell the old settings, which go to the backup, from the restored ones, which the adapter
    // ends up holding.
    cfg.settings = {"ATE1M1Q0V1X4", "ATS0=0"};  // what the adapter holds now
    SimHarness h(cfg);
    const std::string listing = ListingOf({"ATE1M1Q1V0X4", "ATS0=2", "AT&D2"});
    ASSERT_TRUE(h.engine.StartSettingsRestore(listing, std::string("RV230"), "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd(60000));
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Done);
    // What the adapter holds is read and saved before a line of the file goes over it.
    auto expected = kIdentification;
    expected.push_back("AT&Vset\r");
    // ExpectedReplay derives the lines from the same listing, with the first-line edit and the
    // closing commands included, so they are not spelled out here.
    for (const auto& l : TaSim::ExpectedReplay(listing)) expected.push_back(l);
    expected.push_back("AT&Vset\r");  // read back after the replay, and every line held
    EXPECT_EQ(h.sim().Commands(), expected);
    // The file's first line has E1, Q1 and V0 but is held as E0, Q0 and V1. With Q1 the adapter
    // would send no result codes and with V0 only digits, and the replay needs to read "OK" after
    // a line.
    EXPECT_EQ(h.sim().CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "ATS0=2", "AT&D2"}));
    EXPECT_EQ(Inspect(h.engine).Settings_verified(), 3);
    ASSERT_FALSE(h.SavedBackup().empty());
    EXPECT_EQ(Slurp(h.SavedBackup()), ListingOf({"ATE1M1Q0V1X4", "ATS0=0"}));
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kRestoreComplete) + "\r\n" + text::kAdapterSettingsSavedLine +
                                 h.SavedBackup());
    EXPECT_EQ(boxes[0].caption, text::kCapDone);
    EXPECT_EQ(h.view.Gauges().back(), 100);
    EXPECT_EQ(h.view.statusCaption, text::kCapRestoring);
}

// The product is compared once identification is over. On a mismatch even the listing request is
// not sent, so the adapter's settings are neither read nor changed.
TEST(RunModes, RestoreRefusesAnotherProductBeforeALineIsSent) {
    Config cfg;
    cfg.productId = "RV450";
    SimHarness h(cfg);
    ASSERT_TRUE(h.engine.StartSettingsRestore(ListingOf({"ATS0=2"}), std::string("RV230"), "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd(20000));
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::WrongProduct);
    EXPECT_EQ(h.sim().Commands(), kIdentification);
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text, std::string(text::kWrongProduct) + "\r\n" + text::kBackupProduct + "RV230\r\n" +
                                          text::kAdapterProduct + "RV450");
    // Without a product to check (--force) it goes back.
    SimHarness forced(cfg);
    ASSERT_TRUE(forced.engine.StartSettingsRestore(ListingOf({"ATS0=2"}), std::nullopt, "/dev/sim", 115200));
    ASSERT_TRUE(forced.RunToEnd(60000));
    EXPECT_EQ(Inspect(forced.engine).Run_outcome(), RunOutcome::Done);
}

TEST(RunModes, RestoreOfAnEmptyOrOversizedListing) {
    SimHarness empty{Config{}};
    ASSERT_TRUE(empty.engine.StartSettingsRestore("", std::string("RV230"), "/dev/sim", 115200));
    ASSERT_TRUE(empty.RunToEnd(20000));
    EXPECT_EQ(Inspect(empty.engine).Run_outcome(), RunOutcome::Done);
    // With nothing to replay the adapter's listing is still read once, but no closing command and
    // no second listing request follow, and the run counts as done.
    auto readOnly = kIdentification;
    readOnly.push_back("AT&Vset\r");
    EXPECT_EQ(empty.sim().Commands(), readOnly);

    SimHarness big{Config{}};
    // A listing of 10001 bytes is refused inside the start call itself: it returns false, the port
    // is not opened, and the outcome and the message are already set without the clock moving.
    const std::string huge(10001, 'A');
    EXPECT_FALSE(big.engine.StartSettingsRestore(huge, std::nullopt, "/dev/sim", 115200));
    EXPECT_EQ(Inspect(big.engine).Run_outcome(), RunOutcome::ImageRefused);
    EXPECT_TRUE(big.port.opened.empty());
    ASSERT_EQ(big.view.Boxes().size(), 1u);
    EXPECT_EQ(big.view.Boxes()[0].text, text::kSettingsFileTooLarge);
}

// An adapter that stops answering during a restore: each line five times, 20 s apart, then the
// restore's own failure message.
TEST(RunModes, RestoreResendsASilentLineThenFails) {
    // Uses the scripted port instead of the simulated adapter. Each reply is fed only after the
    // run has reached the phase that waits for it, 20 ms later, which leads it through phases 2, 3
    // and 4 to the replay in phase 15. From there nothing more is fed.
    verup::test::Harness h;
    ASSERT_TRUE(h.engine.StartSettingsRestore(ListingOf({"ATS0=2"}), std::string("RV230"), "/dev/fake", 115200));
    h.port.FeedAt(h.clock.Now() + 20, "\r\nOK\r\n");
    ASSERT_TRUE(h.clock.AdvanceUntil([&] { return Inspect(h.engine).Comm_phase() == 2; }, 2000));
    h.port.FeedAt(h.clock.Now() + 20, verup::test::IdentReply("RV230", false));
    ASSERT_TRUE(h.clock.AdvanceUntil([&] { return Inspect(h.engine).Comm_phase() == 3; }, 2000));
    h.port.FeedAt(h.clock.Now() + 20, verup::test::VersionReply("2.11"));
    ASSERT_TRUE(h.clock.AdvanceUntil([&] { return Inspect(h.engine).Comm_phase() == 4; }, 2000));
    h.port.FeedAt(h.clock.Now() + 20, "\r\nATE1M1Q0V1X4\r\nATS0=0\r\n\r\nOK\r\n");
    ASSERT_TRUE(h.clock.AdvanceUntil([&] { return Inspect(h.engine).Comm_phase() == 15; }, 2000));
    // Taken when the replay begins. Five sends with 20 s of waiting after each make 5 x 20000 =
    // 100000 ms until the run gives up; the 200000 ms limit below leaves room for a run that takes
    // too long to fail on the figure instead.
    const auto first = h.clock.Now();
    ASSERT_TRUE(h.clock.AdvanceUntil([&] { return !h.engine.RunActive(); }, 200000));
    EXPECT_NEAR(static_cast<double>(h.clock.Now() - first), 100000.0, 150.0);
    int sends = 0;
    // The exact match works because this is the first line of the replay, which goes out without
    // the LF that later lines carry in front.
    for (const auto& w : h.port.written) sends += w.bytes == "ATS0=2\r";
    EXPECT_EQ(sends, 5);
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::SettingsNotRestored);
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text, text::kRestoreFailed);
}

}  // namespace
}  // namespace tasim::test
