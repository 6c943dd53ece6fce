// One rule decides whether a listing may be replayed (update/SettingsBackup.h): the restore's
// settings file, the unfinished run's offered backup and the replay itself ask it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EngineHarness.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

using Refusal = ReplayableListing::Refusal;

std::string Repeat(const std::string& line, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += line;
    return out;
}

TEST(ReplayableListing, TheOneRule) {
    struct Case {
        const char* name;
        std::string bytes;
        Refusal refusal;
        int line;
        int byte;
        bool tooLarge;
        std::string listing;  // what the replay sends, when let through
        bool modes;
    };
    const std::vector<Case> cases = {
        {"backup as saved", "ATE1M1Q1V0X4\r\nATS0=1\r\n", Refusal::None, 0, 0, false, "ATE1M1Q1V0X4\r\nATS0=1\r\n", true},
        {"edited with LF, last line open", "ATS10=255\nATS0=1", Refusal::None, 0, 0, false, "ATS10=255\r\nATS0=1\r\n",
         false},
        {"blank lines between commands", "ATS0=1\r\n\r\nAT&W\r\n", Refusal::None, 0, 0, false, "ATS0=1\r\n\r\nAT&W\r\n",
         false},
        {"nothing", "", Refusal::Empty, 0, 0, false, "", false},
        {"blank lines only", "\r\n\r\n", Refusal::Empty, 0, 0, false, "", false},
        {"escape in line 2", "ATS0=1\r\nAT\x1b[2J\r\n", Refusal::ControlByte, 2, 0x1B, false, "", false},
        {"NUL in line 1", std::string("AT\0S0=1\r\n", 9), Refusal::ControlByte, 1, 0x00, false, "", false},
        {"8-bit byte", "AT\xe9\r\n", Refusal::NonAscii, 1, 0xE9, false, "", false},
        {"a line that is no command", "ATS0=1\r\nhello\r\n", Refusal::NotACommand, 2, 0, false, "", false},
        // The first line's shape is told whatever the other lines are.
        {"mode line, then a bad line", "ATE1M1Q1V0X4\r\nhello\r\n", Refusal::NotACommand, 2, 0, false, "", true},
        // 7 bytes a line, 1428 lines: 9,996 bytes as read, 11,424 once every line gets its CR.
        {"over the limit once made ready", Repeat("ATS0=1\n", 1428), Refusal::TooLarge, 0, 0, true, "", false},
        // The lines are judged first: a file both too large and with a bad line is told its line.
        {"bad line in a large file", Repeat("ATS0=1\n", 1428) + "hello", Refusal::NotACommand, 1429, 0, true, "", false},
        {"exactly the limit", Repeat("ATS0=1\r\n", 1250), Refusal::None, 0, 0, false, Repeat("ATS0=1\r\n", 1250),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplayableListing r = CheckReplayableListing(c.bytes);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.ok(), c.refusal == Refusal::None);
        EXPECT_EQ(r.badLines(), c.refusal != Refusal::None && c.refusal != Refusal::TooLarge);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.byte, c.byte);
        EXPECT_EQ(r.tooLarge, c.tooLarge);
        EXPECT_EQ(r.listing, c.listing);
        EXPECT_EQ(r.firstLineHasModes, c.modes);
        // What the replay sends passes the rule again unchanged.
        if (r.ok()) {
            EXPECT_EQ(CheckReplayableListing(r.listing).listing, r.listing);
        }
    }
    EXPECT_EQ(Repeat("ATS0=1\r\n", 1250).size(), kSettingsFileLimit);
}

// The replay itself asks the rule for the size, whoever gave the listing: too large never opens the
// port. Its lines were judged where it was read; what the engine is given goes out as given.
TEST(ReplayableListing, TheRestoreRefusesWhatTheRuleFindsTooLarge) {
    struct Case {
        const char* name;
        std::string listing;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"over the limit", Repeat("ATS0=1\r\n", 1251), false},
        {"over the limit once every line has its CR", Repeat("ATS0=1\n", 1428), false},
        {"exactly the limit", Repeat("ATS0=1\r\n", 1250), true},
        {"lines ended by LF", "ATS0=1\nATS10=255", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        EXPECT_EQ(h.engine.StartSettingsRestore(c.listing, std::nullopt, "/dev/x", 115200), c.starts);
        const auto boxes = h.view.Boxes();
        if (c.starts) {
            EXPECT_EQ(h.port.opened, std::vector<std::string>{"/dev/x@115200"});
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::ImageRefused);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text::kSettingsFileTooLarge);
        EXPECT_EQ(boxes[0].caption, text::kCapSelect);
        EXPECT_TRUE(h.port.opened.empty());
        EXPECT_TRUE(h.port.written.empty());
    }
}

}  // namespace
}  // namespace verup::test
