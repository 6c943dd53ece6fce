// The settings check after the replay (update/SettingsCheck.h): what the front end is told, the
// run log's lines and the differences as the failure message names them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TextFiles.h"
#include "support/TempDir.h"
#include "update/RunLog.h"
#include "update/SettingsCheck.h"
#include "update/Texts.h"

namespace verup {
namespace {

// A settings check wired to a real run log in its own temporary folder, so a test can look at both
// the returned verdict and the logged lines. Members are built in declaration order: log has to
// stay above check, which is constructed from it.
struct CheckAtHand {
    test::TempDir logs{"verup_check_log"};
    RunLog log;
    SettingsCheck check{log};
    CheckAtHand() { EXPECT_TRUE(log.Begin(logs.path())); }
    // Ends the log before reading its file back, so call it after the Compare whose lines are
    // wanted.
    std::string LogText() {
        log.End();
        return test::Slurp(log.Path());
    }
};

TEST(SettingsCheck, EverySettingHeldIsConfirmedAndNewOnesAreNamed) {
    CheckAtHand c;
    // The arguments are the lines sent, the lines left out of the replay and the lines read back.
    // ATS99=7 is only in the last list, so it counts as added; neither it nor the page line makes
    // the report fail.
    const SettingsCheck::Verdict v =
        c.check.Compare({"ATE1M1Q1V0X4", "ATS0=1"}, {"*** page 1 ***"}, {"ATE1M1Q1V0X4", "ATS0=1", "ATS99=7"});
    EXPECT_TRUE(v.report.ok());
    EXPECT_EQ(v.report.confirmed, 2);
    EXPECT_TRUE(v.report.differs.empty());
    EXPECT_TRUE(v.report.missing.empty());
    EXPECT_EQ(v.report.added, (std::vector<std::string>{"ATS99=7"}));
    EXPECT_EQ(v.report.notReplayed, (std::vector<std::string>{"*** page 1 ***"}));
    EXPECT_TRUE(v.differences.empty());
    const std::string logged = c.LogText();
    EXPECT_NE(logged.find("- new setting listed: ATS99=7\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("- settings verified: 2 lines\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("not verified"), std::string::npos) << logged;
}

TEST(SettingsCheck, ASettingNotHeldIsToldLoggedAndNamedInTheMessage) {
    CheckAtHand c;
    // ATE1 matches. ATS0 is listed with another value, so it differs, while AT&D2 has no
    // counterpart at all and is missing.
    const SettingsCheck::Verdict v = c.check.Compare({"ATE1", "ATS0=1", "AT&D2"}, {}, {"ATE1", "ATS0=2"});
    EXPECT_FALSE(v.report.ok());
    EXPECT_EQ(v.report.confirmed, 1);
    // Fatal on a wrong size, because the next line indexes the first element.
    ASSERT_EQ(v.report.differs.size(), 1u);
    EXPECT_EQ(v.report.differs[0], (std::pair<std::string, std::string>{"ATS0=1", "ATS0=2"}));
    EXPECT_EQ(v.report.missing, (std::vector<std::string>{"AT&D2"}));
    EXPECT_EQ(v.differences, std::string("\r\n\r\n") + text::kSettingsDiffer + "\r\nATS0=1 → ATS0=2\r\nAT&D2 → " +
                                 text::kSettingsDiffMissing);
    const std::string logged = c.LogText();
    for (const char* line : {"- setting differs: sent ATS0=1, read ATS0=2\n", "- setting missing: sent AT&D2, not listed\n",
                             "- settings not verified: 1 differ, 1 missing, 1 confirmed\n"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    // The failure line reads "settings not verified", so this search cannot match it by accident.
    EXPECT_EQ(logged.find("settings verified"), std::string::npos) << logged;
}

// The message names the first kSettingsDiffShown differences and counts the rest.
TEST(SettingsCheck, ManyDifferencesAreCutShortWithTheirCount) {
    CheckAtHand c;
    std::vector<std::string> sent;
    std::vector<std::string> read;
    // Two more differences than the message shows; the literal "2" expected below depends on this
    // surplus.
    for (int i = 0; i < text::kSettingsDiffShown + 2; ++i) {
        sent.push_back("ATS" + std::to_string(i) + "=1");
        read.push_back("ATS" + std::to_string(i) + "=9");
    }
    const SettingsCheck::Verdict v = c.check.Compare(sent, {}, read);
    // Only the message is cut short: the report keeps every difference.
    EXPECT_EQ(v.report.differs.size(), sent.size());
    std::string expected = std::string("\r\n\r\n") + text::kSettingsDiffer;
    for (int i = 0; i < text::kSettingsDiffShown; ++i)
        expected += "\r\nATS" + std::to_string(i) + "=1 → ATS" + std::to_string(i) + "=9";
    expected += std::string("\r\n") + text::kSettingsDiffMore1 + "2" + text::kSettingsDiffMore2;
    EXPECT_EQ(v.differences, expected);
}

}  // namespace
}  // namespace verup
