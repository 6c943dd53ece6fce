// The settings read back after the replay, against the simulated adapter on the virtual clock: a
// whole update is done only when the adapter lists every replayed line as sent; a setting it
// answered "OK" and did not keep, or kept with another value, ends the run as settings not
// restored with the lines named, the backup and the journal kept; a new setting of the new
// firmware is reported and nothing more; a listing that cannot be read back is not a success.
// The same check follows a restore.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

namespace fs = std::filesystem;
using verup::RunOutcome;
using verup::SettingsCheckReport;
namespace text = verup::text;

std::size_t FilesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

std::string Differ(const std::string& failed, const std::vector<std::string>& lines) {
    std::string s = failed + std::string("\r\n\r\n") + text::kSettingsDiffer;
    for (const auto& l : lines) s += "\r\n" + l;
    return s;
}

// Under an update's differences: the way out of a setting that never holds, naming the one run
// journal that stays in the data folder.
std::string WayOut(const fs::path& dataFolder) {
    std::vector<fs::path> journals;
    std::error_code ec;
    for (fs::directory_iterator it(dataFolder / "journal", ec), end; !ec && it != end; it.increment(ec))
        journals.push_back(it->path());
    if (journals.size() != 1) return "(" + std::to_string(journals.size()) + " journals)";
    return std::string("\r\n\r\n") + text::kSettingsDifferWayOut + "\r\n" + text::kCloseJournalCommand +
           journals[0].filename().string();
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

struct UpdateCase {
    const char* name;
    std::function<void(Config&)> adapter;
    RunOutcome outcome;
    std::string box;             // the message, before AfterErase's lines for a failure
    int verified;                // Settings_verified
    bool checked;                // a listing was read and compared (a report was made)
    int confirmed;
    Pairs differs;
    Lines missing, added;
    Lines logLines;              // in the run log
};

TEST(ReadBack, WholeUpdatesAgainstAdaptersThatKeepOrLoseTheirSettings) {
    // Default adapter: listing "ATE1M1Q1V0X4", "ATS0=1", "AT&D2"; factory "ATE1M1Q0V1X4", "ATS0=0",
    // "AT&D0". The replay sends the first line as "ATE0M1Q0V1X4".
    const std::vector<UpdateCase> cases = {
        {"every setting held", [](Config&) {}, RunOutcome::Done, text::kComplete, 3, true, 3, {}, {}, {},
         {"- settings check: the listing is read back (3 lines replayed)", "> AT&Vset<CR>", "- phase 16",
          "- settings verified: 3 lines", "- end of run: done"}},
        {"a setting answered OK and not kept", [](Config& c) { c.ignoreSettings = {"ATS0="}; },
         RunOutcome::SettingsNotRestored, Differ(text::kReplayFailed, {"ATS0=1 → ATS0=0"}), -1, true, 2,
         {{"ATS0=1", "ATS0=0"}}, {}, {},
         {"- setting differs: sent ATS0=1, read ATS0=0", "- settings not verified: 1 differ, 0 missing, 2 confirmed",
          "- end of run: settings-not-restored"}},
        {"a setting kept with another value", [](Config& c) { c.clampSettings = {{"AT&D", "1"}}; },
         RunOutcome::SettingsNotRestored, Differ(text::kReplayFailed, {"AT&D2 → AT&D1"}), -1, true, 2,
         {{"AT&D2", "AT&D1"}}, {}, {}, {"- setting differs: sent AT&D2, read AT&D1"}},
        {"a mode digit not kept",
         [](Config& c) { c.clampSettings = {{"ATE0M1Q0V1X", "3"}}; }, RunOutcome::SettingsNotRestored,
         Differ(text::kReplayFailed, {"ATE0M1Q0V1X4 → ATE0M1Q0V1X3"}), -1, true, 2,
         {{"ATE0M1Q0V1X4", "ATE0M1Q0V1X3"}}, {}, {}, {}},
        {"a new setting of the new firmware", [](Config& c) { c.newSettings = {"ATS45=0"}; }, RunOutcome::Done,
         text::kComplete, 3, true, 3, {}, {}, {"ATS45=0"},
         {"- new setting listed: ATS45=0", "- settings verified: 3 lines"}},
        {"no listing after the replay", [](Config& c) { c.silenceFrom = Step::Readback; },
         RunOutcome::SettingsNotRestored, text::kSettingsNotVerified, -1, false, 0, {}, {}, {},
         {"> AT&Vset<CR>", "- time-out in phase 16", "- settings not verified: no listing read back"}},
        {"the listing refused", [](Config& c) { c.errorOnce = {Step::Readback}; }, RunOutcome::SettingsNotRestored,
         text::kSettingsNotVerified, -1, false, 0, {}, {}, {},
         {"< <CR><LF>ERROR<CR><LF>", "- time-out in phase 16",
          "- settings not verified: the listing read back did not end with OK"}},
        {"a listing damaged on the line",
         [](Config& c) { c.noiseAfter.push_back({Step::Readback, 0, "AT\x01\xfe"}); },
         RunOutcome::SettingsNotRestored, text::kSettingsNotVerified, -1, false, 0, {}, {}, {},
         {"- settings not verified: the listing read back holds bytes no listing holds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage img = MakeImage("readback.bin", "2.11", "RV230", "0000A000", 120);
        Config cfg = ConfigFor(img);
        c.adapter(cfg);
        SimHarness h(cfg);
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), c.outcome) << verup::RunOutcomeName(Inspect(h.engine).Run_outcome());
        // What the adapter received: the replay, then the listing asked for once.
        const auto commands = h.sim().Commands();
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands.back(), "AT&Vset\r");
        EXPECT_EQ(commands[commands.size() - 2], "AT\\T99\r");
        EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
        // What the user saw.
        ASSERT_EQ(h.view.Boxes().size(), 1u);
        const bool done = c.outcome == RunOutcome::Done;
        // Differences come with the way out of a setting that never holds (the journal stays).
        const bool differ = !c.differs.empty() || !c.missing.empty();
        EXPECT_EQ(h.view.Boxes()[0].text,
                  done ? c.box : h.AfterErase(c.box + (differ ? WayOut(h.data.path()) : std::string())));
        EXPECT_EQ(h.view.Boxes()[0].caption, done ? text::kCapDone : text::kCapError);
        EXPECT_EQ(h.engine.Snapshot().settingsVerified, c.verified);
        EXPECT_EQ(h.engine.Snapshot().percent, 100);
        // The figures are the replay's, whatever the read-back left.
        EXPECT_EQ(h.engine.Snapshot().settingsSent, h.engine.Snapshot().settingsTotal);
        EXPECT_EQ(Inspect(h.engine).Val_recvcnt(), static_cast<int>(h.sim().ListingSent().size()) + 12);
        ASSERT_EQ(h.view.settingsChecks.size(), c.checked ? 1u : 0u);
        if (c.checked) {
            const SettingsCheckReport& r = h.view.settingsChecks[0];
            EXPECT_EQ(r.confirmed, c.confirmed);
            EXPECT_EQ(r.differs, c.differs);
            EXPECT_EQ(r.missing, c.missing);
            EXPECT_EQ(r.added, c.added);
        }
        // The backup stays; the journal goes only when the settings are proven back.
        EXPECT_FALSE(h.SavedBackup().empty());
        EXPECT_EQ(FilesIn(h.data.path() / "journal"), done ? 0u : 1u);
        const std::string log = Slurp(h.engine.Log().Path());
        std::size_t at = 0;
        for (const auto& l : c.logLines) {
            const std::size_t found = log.find(l, at);
            EXPECT_NE(found, std::string::npos) << "not in order in the log: " << l << "\n" << log;
            if (found != std::string::npos) at = found;
        }
        if (!done) {
            EXPECT_EQ(log.find("settings verified"), std::string::npos);
        }
    }
}

// The adapter's two ISDN numbers are two settings of one command, "%B1" and "%B2": either one
// lost or changed ends the run as settings not restored naming it, and the adapter's verdict says
// its settings differ from before; the new firmware's "%B9" beside them is only reported. A page
// header in the listing is kept in the backup, never sent, reported, and ignored when read back.
TEST(ReadBack, IndexedSettingsAndPageHeaders) {
    const std::vector<std::string> isdn = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2", "AT%B1=0312345678",
                                           "AT%B2=0398765432", "ATS7=45"};
    const std::string header = "*** RV230 SETTINGS ***";
    struct Case {
        const char* name;
        std::function<void(Config&)> adapter;
        RunOutcome outcome;
        std::string box;  // before AfterErase's lines for a failure
        int confirmed;
        Pairs differs;
        Lines missing, added, notReplayed;
        std::string simDiffers;  // in the adapter's verdict; empty: its settings are as before
    };
    const std::vector<Case> cases = {
        {"the first number clamped", [](Config& c) { c.clampSettings = {{"AT%B1=", "0000000000"}}; },
         RunOutcome::SettingsNotRestored, Differ(text::kReplayFailed, {"AT%B1=0312345678 → AT%B1=0000000000"}), 5,
         {{"AT%B1=0312345678", "AT%B1=0000000000"}}, {}, {}, {},
         "not held AT%B1=0312345678; held instead AT%B1=0000000000"},
        {"the second number clamped", [](Config& c) { c.clampSettings = {{"AT%B2=", "0000000000"}}; },
         RunOutcome::SettingsNotRestored, Differ(text::kReplayFailed, {"AT%B2=0398765432 → AT%B2=0000000000"}), 5,
         {{"AT%B2=0398765432", "AT%B2=0000000000"}}, {}, {}, {},
         "not held AT%B2=0398765432; held instead AT%B2=0000000000"},
        {"the first number ignored (the factory settings hold none)",
         [](Config& c) { c.ignoreSettings = {"AT%B1="}; }, RunOutcome::SettingsNotRestored,
         Differ(text::kReplayFailed, {"AT%B1=0312345678 → " + std::string(text::kSettingsDiffMissing)}), 5, {},
         {"AT%B1=0312345678"}, {}, {}, "not held AT%B1=0312345678"},
        {"the second number ignored", [](Config& c) { c.ignoreSettings = {"AT%B2="}; },
         RunOutcome::SettingsNotRestored,
         Differ(text::kReplayFailed, {"AT%B2=0398765432 → " + std::string(text::kSettingsDiffMissing)}), 5, {},
         {"AT%B2=0398765432"}, {}, {}, "not held AT%B2=0398765432"},
        {"a new number of the new firmware", [](Config& c) { c.newSettings = {"AT%B9=1"}; }, RunOutcome::Done,
         text::kComplete, 6, {}, {}, {"AT%B9=1"}, {}, ""},
        {"a page header behind every third line",
         [&](Config& c) {
             c.pageHeader = header;
             c.pageLines = 3;
         },
         RunOutcome::Done, text::kComplete, 6, {}, {}, {}, {header}, ""},
        {"a page header behind every second line, CR alone, the first number clamped",
         [&](Config& c) {
             c.pageHeader = header;
             c.pageLines = 2;
             c.listingLineEnd = "\r";
             c.clampSettings = {{"AT%B1=", "0000000000"}};
         },
         RunOutcome::SettingsNotRestored, Differ(text::kReplayFailed, {"AT%B1=0312345678 → AT%B1=0000000000"}), 5,
         {{"AT%B1=0312345678", "AT%B1=0000000000"}}, {}, {}, {header, header},
         "not held AT%B1=0312345678; held instead AT%B1=0000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage img = MakeImage("indexed.bin", "2.11", "RV230", "0000A000", 120);
        Config cfg = ConfigFor(img);
        cfg.settings = isdn;
        c.adapter(cfg);
        SimHarness h(cfg);
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), c.outcome) << verup::RunOutcomeName(Inspect(h.engine).Run_outcome());
        // What the adapter received: every command line of its listing, no line that is not one.
        EXPECT_TRUE(h.sim().UpdateComplete()) << ::testing::PrintToString(h.sim().Problems());
        for (const auto& r : h.sim().Log())
            EXPECT_EQ(r.bytes.find("***"), std::string::npos) << "sent: " << TaSim::Escape(r.bytes);
        std::vector<std::string> replayed;
        for (const auto& l : h.sim().Replayed()) replayed.push_back(l.bytes);
        const std::string lf = cfg.listingLineEnd == "\r" ? "" : "\n";
        EXPECT_EQ(replayed, (std::vector<std::string>{"ATE0M1Q0V1X4\r", lf + "ATS0=2\r", lf + "AT&D2\r",
                                                      lf + "AT%B1=0312345678\r", lf + "AT%B2=0398765432\r",
                                                      lf + "ATS7=45\r", lf + "AT&W\r", "AT\\T99\r"}));
        // What the user saw.
        ASSERT_EQ(h.view.Boxes().size(), 1u);
        const bool done = c.outcome == RunOutcome::Done;
        // Differences come with the way out of a setting that never holds (the journal stays).
        const bool differ = !c.differs.empty() || !c.missing.empty();
        EXPECT_EQ(h.view.Boxes()[0].text,
                  done ? c.box : h.AfterErase(c.box + (differ ? WayOut(h.data.path()) : std::string())));
        ASSERT_EQ(h.view.settingsChecks.size(), 1u);
        const SettingsCheckReport& r = h.view.settingsChecks[0];
        EXPECT_EQ(r.confirmed, c.confirmed);
        EXPECT_EQ(r.differs, c.differs);
        EXPECT_EQ(r.missing, c.missing);
        EXPECT_EQ(r.added, c.added);
        EXPECT_EQ(r.notReplayed, c.notReplayed);
        EXPECT_EQ(h.engine.Snapshot().notReplayed, c.notReplayed);
        EXPECT_EQ(h.engine.Snapshot().settingsVerified, done ? 6 : -1);
        // The adapter's own verdict agrees.
        const auto simDiffers = h.sim().SettingsProblems();
        if (c.simDiffers.empty()) {
            EXPECT_TRUE(simDiffers.empty()) << ::testing::PrintToString(simDiffers);
            EXPECT_TRUE(h.sim().CompleteAndCorrect()) << ::testing::PrintToString(h.sim().VerdictProblems());
        } else {
            ASSERT_EQ(simDiffers.size(), 1u);
            EXPECT_EQ(simDiffers[0], "the adapter's settings differ from the settings it held before the update: " +
                                         c.simDiffers);
            EXPECT_FALSE(h.sim().CompleteAndCorrect());
        }
        // The backup holds the listing as the adapter sent it, its page headers too; the run log
        // names each line not replayed.
        const std::string backup = Slurp(h.SavedBackup());
        EXPECT_EQ(backup, h.sim().ListingSent());
        const std::string log = Slurp(h.engine.Log().Path());
        for (const auto& l : c.notReplayed)
            EXPECT_NE(log.find("- not replayed (not a command): " + l), std::string::npos) << log;
        if (!c.notReplayed.empty()) {
            // This program's own backup: recognised by its digest, its header lines accepted
            // (and counted); the same bytes changed by hand are not its own and are refused.
            EXPECT_TRUE(verup::IsOwnBackup(h.data.path(), backup));
            const verup::ReplayableListing own = verup::CheckReplayableListing(backup, true);
            EXPECT_TRUE(own.ok());
            EXPECT_EQ(own.otherLines, static_cast<int>(c.notReplayed.size()));
            std::string edited = backup;
            edited.replace(edited.find("ATS7=45"), 7, "ATS7=46");
            EXPECT_FALSE(verup::IsOwnBackup(h.data.path(), edited));
            EXPECT_EQ(verup::CheckReplayableListing(edited).refusal, verup::ReplayableListing::Refusal::NotACommand);
        } else {
            EXPECT_FALSE(fs::exists(h.data.path() / verup::kDigestsFolder));
        }
    }
}

TEST(ReadBack, MoreThanFiveLinesThatDifferAreCountedInTheBoxAndAllLogged) {
    const TestImage img = MakeImage("readback7.bin", "2.11", "RV230", "0000A000", 120);
    Config cfg = ConfigFor(img);
    cfg.settings = {"ATE1M1Q1V0X4", "ATS0=1", "ATS1=2", "ATS2=3", "ATS3=4", "ATS4=5", "ATS5=6", "ATS6=7"};
    cfg.factorySettings = {"ATE1M1Q0V1X4"};
    cfg.ignoreSettings = {"ATS"};  // none kept, and the factory settings have none: all gone
    SimHarness h(cfg);
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::SettingsNotRestored);
    const std::string m = text::kSettingsDiffMissing;
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text,
              h.AfterErase(Differ(text::kReplayFailed, {"ATS0=1 → " + m, "ATS1=2 → " + m, "ATS2=3 → " + m,
                                                        "ATS3=4 → " + m, "ATS4=5 → " + m, "ほか 2 行"}) +
                           WayOut(h.data.path())));
    ASSERT_EQ(h.view.settingsChecks.size(), 1u);
    EXPECT_EQ(h.view.settingsChecks[0].confirmed, 1);
    EXPECT_EQ(h.view.settingsChecks[0].missing.size(), 7u);
    const std::string log = Slurp(h.engine.Log().Path());
    for (const char* l : {"ATS0=1", "ATS3=4", "ATS6=7"})
        EXPECT_NE(log.find(std::string("- setting missing: sent ") + l + ", not listed"), std::string::npos) << l;
    EXPECT_TRUE(h.view.exitRequested);  // as after a refused line
}

TEST(ReadBack, AfterARestoreTheSameCheck) {
    const std::string listing = "ATE1M1Q1V0X4\r\nATS0=2\r\nAT&D2\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> ignore;
        RunOutcome outcome;
        std::string box;
        int verified;
    };
    const std::vector<Case> cases = {
        {"held", {}, RunOutcome::Done, "", 3},
        {"a setting not kept", {"ATS0="}, RunOutcome::SettingsNotRestored,
         Differ(text::kRestoreFailed, {"ATS0=2 → ATS0=1"}), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg;  // holds "ATE1M1Q1V0X4", "ATS0=1", "AT&D2"
        cfg.ignoreSettings = c.ignore;
        SimHarness h(cfg);
        ASSERT_TRUE(h.engine.StartSettingsRestore(listing, std::string("RV230"), "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd(60000));
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), c.outcome);
        EXPECT_EQ(Inspect(h.engine).Settings_verified(), c.verified);
        const auto commands = h.sim().Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT&Vset\r"), 2);  // before and after
        EXPECT_EQ(commands.back(), "AT&Vset\r");
        ASSERT_EQ(h.view.Boxes().size(), 1u);
        if (c.outcome == RunOutcome::Done) {
            EXPECT_EQ(h.view.Boxes()[0].caption, text::kCapDone);
        } else {
            EXPECT_EQ(h.view.Boxes()[0].text.substr(0, c.box.size()), c.box);
            EXPECT_EQ(h.view.Boxes()[0].caption, text::kCapError);
        }
        // What the adapter held before is saved either way.
        EXPECT_FALSE(h.SavedBackup().empty());
    }
}

}  // namespace
}  // namespace tasim::test
