// The settings backups of a run (update/Backups.h): the listing saved byte for byte where the run
// asked, the record of a listing with lines that are not commands, the run log's lines, and the
// one message of a backup that could not be saved.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TextFiles.h"
#include "support/TempDir.h"
#include "update/Backups.h"
#include "update/RunLog.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {
namespace {

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) found.push_back(it->path());
    return found;
}

// A backup and its run log, each in a folder of the test's own.
struct BackupsAtHand {
    test::TempDir data{"verup_backups"};
    test::TempDir logs{"verup_backups_log"};
    RunLog log;
    Backups backups{log};
    BackupsAtHand() { EXPECT_TRUE(log.Begin(logs.path())); }
    std::string LogText() {
        log.End();
        return test::Slurp(log.Path());
    }
};

TEST(Backups, ANewBackupHoldsTheListingAsSentUnderTheAdaptersNameAndTheLogSaysSo) {
    BackupsAtHand b;
    const std::string listing = "ATE1M1Q1V0X4\r\nATS0=1\r\nAT&D2\r\n";
    const Backups::Saved saved = b.backups.SaveNew(b.data.path(), "RV230", "2.10", listing);
    ASSERT_TRUE(saved.ok) << saved.failure;
    EXPECT_TRUE(saved.failure.empty());
    const std::vector<fs::path> files = FilesIn(b.data.path() / "settings");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(saved.file, files[0]);
    const std::string name = saved.file.filename().string();
    EXPECT_EQ(name.rfind("RV230_2.10_", 0), 0u) << name;
    EXPECT_EQ(saved.file.extension(), ".txt");
    EXPECT_EQ(test::Slurp(saved.file), listing);
    // Every line a command: no record is needed.
    EXPECT_FALSE(fs::exists(b.data.path() / kDigestsFolder));
    const std::string logged = b.LogText();
    EXPECT_NE(logged.find("- settings backup saved: " + PathText(saved.file) + " (" + std::to_string(listing.size()) +
                          " bytes)"),
              std::string::npos)
        << logged;
    // A second backup of the same adapter is a file of its own, the first left as it was.
    const Backups::Saved second = b.backups.SaveNew(b.data.path(), "RV230", "2.10", "ATS0=2\r\n");
    ASSERT_TRUE(second.ok) << second.failure;
    EXPECT_NE(second.file, saved.file);
    EXPECT_EQ(test::Slurp(saved.file), listing);
}

TEST(Backups, AListingWithLinesThatAreNotCommandsIsRecordedAsThisProgramsOwn) {
    BackupsAtHand b;
    const std::string listing = "ATE1\r\n*** page 1 ***\r\nATS0=1\r\n";
    const fs::path file = b.data.path() / "mine.txt";
    const Backups::Saved saved = b.backups.SaveAs(file, b.data.path(), listing);
    ASSERT_TRUE(saved.ok) << saved.failure;
    EXPECT_EQ(saved.file, file);
    EXPECT_EQ(test::Slurp(file), listing);
    EXPECT_TRUE(IsOwnBackup(b.data.path(), listing));
    EXPECT_FALSE(IsOwnBackup(b.data.path(), "ATE1\r\n*** page 2 ***\r\nATS0=1\r\n"));
    const std::string logged = b.LogText();
    EXPECT_NE(logged.find(std::string("- the listing holds 1 lines that are not commands; the backup's digest is "
                                      "recorded in ") +
                          kDigestsFolder),
              std::string::npos)
        << logged;
}

// Each way a backup cannot be saved gives the one message: what failed, the system's reason on a
// line of its own, and the folder it was to go to; nothing is written over, and the log says why.
TEST(Backups, ABackupThatCannotBeSavedIsSaidWithItsReasonAndFolder) {
    struct Case {
        const char* what;
        // Makes the failure; returns the folder the message must name.
        std::string (*attempt)(BackupsAtHand& b, Backups::Saved& saved);
    };
    const std::vector<Case> cases = {
        {"a file of that name exists",
         [](BackupsAtHand& b, Backups::Saved& saved) {
             std::ofstream(b.data.path() / "taken.txt", std::ios::binary) << "earlier";
             saved = b.backups.SaveAs(b.data.path() / "taken.txt", b.data.path(), "ATS0=1\r\n");
             EXPECT_EQ(test::Slurp(b.data.path() / "taken.txt"), "earlier");
             return PathText(b.data.path());
         }},
        {"the data folder is a file",
         [](BackupsAtHand& b, Backups::Saved& saved) {
             std::ofstream(b.data.path() / "f", std::ios::binary) << "x";
             saved = b.backups.SaveNew(b.data.path() / "f", "RV230", "2.10", "ATS0=1\r\n");
             return PathText(b.data.path() / "f" / "settings");
         }},
        {"no data folder",
         [](BackupsAtHand& b, Backups::Saved& saved) {
             saved = b.backups.SaveNew({}, "RV230", "2.10", "ATS0=1\r\n");
             return std::string("-");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupsAtHand b;
        Backups::Saved saved;
        saved.ok = true;
        const std::string folder = c.attempt(b, saved);
        EXPECT_FALSE(saved.ok);
        EXPECT_TRUE(saved.file.empty());
        const std::string head = std::string(text::kBackupFailed) + "\r\n";
        const std::string tail = std::string("\r\n") + text::kBackupFolder + folder;
        ASSERT_GT(saved.failure.size(), head.size() + tail.size()) << saved.failure;
        EXPECT_EQ(saved.failure.substr(0, head.size()), head);
        EXPECT_EQ(saved.failure.substr(saved.failure.size() - tail.size()), tail);
        const std::string reason = saved.failure.substr(head.size(), saved.failure.size() - head.size() - tail.size());
        EXPECT_EQ(saved.failure, Backups::FailureText(reason, folder));
        const std::string logged = b.LogText();
        EXPECT_NE(logged.find("- settings backup failed: " + reason), std::string::npos) << logged;
        EXPECT_EQ(logged.find("settings backup saved"), std::string::npos) << logged;
    }
}

}  // namespace
}  // namespace verup
