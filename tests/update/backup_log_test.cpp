// What a run keeps on disk: the settings backup written before the loader (or the run ends
// there), files that are never half written nor written over, the line naming the backup in
// every failure from the erase on, the run log with its traffic, and how each run ended.

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TextFiles.h"
#include "support/ScriptedRun.h"
#include "support/TempDir.h"
#include "support/TextOrder.h"
#include "update/SettingsBackup.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;

// A name list that can be compared literally: directory iteration has no fixed order, so the names
// are sorted. Subfolders are listed as well as files. Errors go into ec rather than being thrown,
// so a folder that does not exist gives an empty list.
std::vector<std::string> NamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// --- the backup in the run ----------------------------------------------------------------------

TEST(SettingsBackup, OnDiskWithTheCapturedBytesBeforeTheLoaderIsEntered) {
    // Both ways out of the settings phase are played: firmArea puts the "Firm area : 1" line into
    // the identification reply, which makes the run switch area by a restart instead of sending
    // the loader command.
    for (bool firmArea : {false, true}) {
        SCOPED_TRACE(firmArea ? "AT%MLR" : "AT&Vlup");
        ScriptedRun r;
        r.firmArea = firmArea;
        // The first line is edited for the replay; the backup keeps it as the adapter sent it.
        r.listing = "ATE1M1Q1V0X4\r\nATS0=1\r\nAT%B1=0312345678\r\n";
        // A start value that equals neither the listing nor an empty file's content, so the
        // comparison below fails if the loader or restart command is never written.
        std::string backupAtLoader = "(not looked at)";
        // The hook reads the file at the moment the command goes out. Looking only after RunTo
        // would show that the backup exists, not that it was there before the adapter was told to
        // leave its normal state.
        r.port.onWrite = [&](const std::string& b) {
            if (b == "\rAT&Vlup\r" || b == cmd::kRestart) backupAtLoader = Slurp(r.SavedBackup());
        };
        r.RunTo(firmArea ? kPhaseSwitchArea : kPhaseEnterLoader);
        EXPECT_EQ(backupAtLoader, r.listing);
        const auto names = NamesIn(r.data.path() / "settings");
        ASSERT_EQ(names.size(), 1u);  // no temporary file left beside it
        // The name is product, version, date and time. A fresh data folder holds no earlier
        // backup, so no "-2" may follow the time.
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(RV230_2\.10_\d{8}-\d{6}\.txt)"))) << names[0];
        EXPECT_EQ(Inspect(r.engine).Backup_file(), r.data.path() / "settings" / names[0]);
#ifndef _WIN32
        // The user's ISDN numbers: readable by the user alone.
        struct stat st{};
        ASSERT_EQ(stat(Inspect(r.engine).Backup_file().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat((r.data.path() / "settings").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
        // The replay still gets the edited first line and the closing commands.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.engine.Valbuf.data()), Inspect(r.engine).Val_recvcnt()),
                  "ATE0M1Q0V1X4\r\nATS0=1\r\nAT%B1=0312345678\r\nAT&W\rAT\\T99\r");
    }
}

// A plain file stands where the data folder should be, so "settings" cannot be made beneath it.
// Unlike taking away write permission, this also fails for a test run as root.
TEST(SettingsBackup, FolderThatCannotBeWrittenEndsTheRunBeforeTheLoader) {
    ScriptedRun r;
    const fs::path blocked = r.data.path() / "not-a-folder";
    std::ofstream(blocked) << "x";
    r.engine.SetDataFolder(blocked);
    r.RunTo(kPhaseCaptureSettings);
    // The listing is fed by hand instead of by a RunTo to the next phase: the run ends here with
    // Comm_phase 0 and no version question open, and RunTo throws on that.
    r.Feed(r.listing + "\r\nOK\r\n");
    const auto boxes = r.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string folder = (blocked / "settings").string();
    // What failed, where: the text, the system's reason for that folder, and the folder.
    const std::string& shown = boxes[0].text;
    const std::string head = std::string(text::kBackupFailed) + "\r\n" + folder + ": ";
    const std::string tail = std::string("\r\n") + text::kBackupFolder + folder;
    // Strictly greater, so at least one character of the system's reason stands between head and
    // tail. It also keeps the unsigned subtraction in the tail check from wrapping round, which is
    // why it is an ASSERT.
    ASSERT_GT(shown.size(), head.size() + tail.size());
    EXPECT_EQ(shown.substr(0, head.size()), head);
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
#ifndef _WIN32
    // The wording of the system's reason is only pinned down on POSIX; on Windows the head and the
    // tail are all that is checked.
    EXPECT_EQ(shown, head + "Not a directory" + tail);
#endif
    EXPECT_EQ(boxes[0].caption, text::kCapError);
    EXPECT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::BackupFailed);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    EXPECT_FALSE(r.port.IsOpen());
    EXPECT_TRUE(r.view.mainEnabled);
    EXPECT_FALSE(r.view.exitRequested);
    // The last thing the adapter heard was the listing command: no loader, no restart.
    EXPECT_EQ(r.port.written.back().bytes, cmd::kListSettings);
    // Another virtual minute passes so that a timer left running after the end would get its
    // chance to send something.
    r.clock.Advance(60000);
    EXPECT_EQ(r.port.written.back().bytes, cmd::kListSettings);
}

TEST(SettingsBackup, NoDataFolderMeansNoLoader) {
    ScriptedRun r;
    // An empty path means there is no data folder at all. The run must end as it does for a folder
    // that cannot be written, not go on without a backup.
    r.engine.SetDataFolder({});
    r.RunTo(kPhaseCaptureSettings);
    r.Feed(r.listing + "\r\nOK\r\n");
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    // rfind with position 0 finds a match only at the very start, so this asks whether the text
    // begins with kBackupFailed; what follows it is left open.
    EXPECT_EQ(r.view.Boxes()[0].text.rfind(text::kBackupFailed, 0), 0u);
    EXPECT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::BackupFailed);
    EXPECT_EQ(r.port.written.back().bytes, cmd::kListSettings);
}

TEST(SettingsBackup, EmptyListingIsSavedAsAnEmptyFile) {
    ScriptedRun r;
    r.listing = "";
    r.RunTo(kPhaseEnterLoader);
    // The name is checked first because file_size throws for a path that does not exist. Slurp
    // would not do for the size check: it gives an empty string for a missing file just as for an
    // empty one.
    ASSERT_FALSE(r.SavedBackup().empty());
    EXPECT_EQ(fs::file_size(r.SavedBackup()), 0u);
}

// --- files written whole, never over another --------------------------------------------------

TEST(SaveFiles, NewNamesNeverReplaceAnEarlierFile) {
    TempDir dir("verup_save");
    // Neither "deep" nor "settings" exists yet, so the first save has to make both levels.
    const fs::path folder = dir / "deep" / "settings";
    SavedFile a = SaveNewFile(folder, "RV230_2.10_20261215-142530", ".txt", "first\r\n");
    ASSERT_TRUE(a.ok) << a.reason;
    EXPECT_EQ(a.path, folder / "RV230_2.10_20261215-142530.txt");
    // The same base name again, as when two backups fall in the same second: the number goes
    // between the base name and the extension and counts from 2, so the second file ends in
    // "-2.txt" and the third in "-3.txt".
    SavedFile b = SaveNewFile(folder, "RV230_2.10_20261215-142530", ".txt", "second\r\n");
    ASSERT_TRUE(b.ok) << b.reason;
    EXPECT_EQ(b.path, folder / "RV230_2.10_20261215-142530-2.txt");
    SavedFile c = SaveNewFile(folder, "RV230_2.10_20261215-142530", ".txt", "third\r\n");
    EXPECT_EQ(c.path, folder / "RV230_2.10_20261215-142530-3.txt");
    EXPECT_EQ(Slurp(a.path), "first\r\n");
    EXPECT_EQ(Slurp(b.path), "second\r\n");
    EXPECT_EQ(NamesIn(folder).size(), 3u);  // no temporary files

    // SaveFileAs takes the exact path it is given. A name already in use is refused, with the path
    // in the reason, rather than numbered as SaveNewFile does it.
    SavedFile taken = SaveFileAs(a.path, "other");
    EXPECT_FALSE(taken.ok);
    EXPECT_EQ(taken.reason, a.path.string() + ": File exists");
    EXPECT_EQ(Slurp(a.path), "first\r\n");
    SavedFile as = SaveFileAs(dir / "mine.txt", "mine");
    ASSERT_TRUE(as.ok) << as.reason;
    EXPECT_EQ(Slurp(dir / "mine.txt"), "mine");
    // Here a missing folder is an error and is not created. The list of names below confirms it:
    // neither "missing" nor a temporary file has appeared in dir.
    SavedFile nowhere = SaveFileAs(dir / "missing" / "x.txt", "x");
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"deep", "mine.txt"}));
}

TEST(SaveFiles, ReplaceGivesTheNewContentWholeOrLeavesTheOld) {
    TempDir dir("verup_replace");
    const fs::path file = dir / "run.journal";
    SavedFile first = ReplaceFile(file, "stage=erase\n");  // no file yet: made
    ASSERT_TRUE(first.ok) << first.reason;
    SavedFile second = ReplaceFile(file, "stage=transfer\n");
    ASSERT_TRUE(second.ok) << second.reason;
    EXPECT_EQ(Slurp(file), "stage=transfer\n");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"run.journal"}));  // no temporary file
#ifndef _WIN32
    // The whole permission set is compared, so any group or other bit fails the test, also after a
    // replacement and not just on the first write.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    // A name the file cannot take (a folder stands there): the folder is untouched and nothing
    // is left behind; a folder that does not exist is named in the reason.
    fs::create_directory(dir / "taken");
    // A file inside the folder shows that the refused replacement neither emptied the folder nor
    // put something else in its place.
    fs::path inside = dir / "taken" / "kept.txt";
    {
        std::ofstream(inside) << "kept";
    }
    SavedFile onFolder = ReplaceFile(dir / "taken", "x");
    EXPECT_FALSE(onFolder.ok);
    EXPECT_EQ(Slurp(inside), "kept");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"run.journal", "taken"}));
    SavedFile nowhere = ReplaceFile(dir / "missing" / "x.journal", "x");
    EXPECT_FALSE(nowhere.ok);
    EXPECT_NE(nowhere.reason.find("missing"), std::string::npos) << nowhere.reason;
}

TEST(SaveFiles, NamesFromTheAdapterCannotLeaveTheFolder) {
    // What the cases pin down: separators, colons, control characters and bytes outside ASCII each
    // become "-", while dots stay, so "../../x" turns into "..-..-x", a single plain name. A part
    // that is empty, "." or ".." as a whole becomes "-". The underscore is replaced too, since it
    // separates the parts of a backup's name: "RV_230" gives "RV-230".
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case c : {Case{"RV230", "RV230"}, Case{"../../x", "..-..-x"}, Case{"..", "-"}, Case{".", "-"},
                         Case{"", "-"}, Case{"a/b\\c:d", "a-b-c-d"}, Case{"RV_230", "RV-230"},
                         Case{"2.10", "2.10"}, Case{"\r\n2.", "--2."}, Case{"\xE9t\xE9", "-t-"}}) {
        EXPECT_EQ(SafeNamePart(c.in), c.out) << c.in;
    }
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026,
    // giving "20261215" in the name.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 14;
    t.tm_min = 25;
    t.tm_sec = 30;
    EXPECT_EQ(BackupBaseName("RV230", "2.10", t), "RV230_2.10_20261215-142530");
    // The version consists of CR and LF alone. Each becomes a "-", so the part is "--" and the
    // name keeps its three parts.
    EXPECT_EQ(BackupBaseName("../etc", "\r\n", t), "..-etc_--_20261215-142530");
}

TEST(SaveFiles, ProductFromTheBackupsName) {
    // The product is the text before the first underscore, whatever comes after it:
    // "RV_230_2.10_..." therefore gives "RV". There is none when no underscore follows, when
    // nothing stands before it, or when that text has a space or non-ASCII characters in it, as in
    // "RV 230_...".
    struct Case {
        const char* name;
        const char* product;  // nullptr: not a backup's name
    };
    for (const Case c : {Case{"RV230_2.10_20261215-142530.txt", "RV230"}, Case{"RV230_2.10_20261215-142530-2.txt", "RV230"},
                         Case{"RV230_2.10_20261215-142530.TXT", "RV230"}, Case{"RV230_2.10_20261215-142530", "RV230"},
                         Case{"..-etc_--_20261215-142530.txt", "..-etc"}, Case{"settings.txt", nullptr},
                         // Whatever follows the product and "_": copies and edited names.
                         Case{"RV230_20261215-142530.txt", "RV230"}, Case{"RV230_2.10_2026121-142530.txt", "RV230"},
                         Case{"RV230_2.10_20261215-142530 (copy).txt", "RV230"},
                         Case{"RV230_2.10_20261215-142530 - コピー.txt", "RV230"},
                         Case{"RV230_2.10_20261215-142530(2).txt", "RV230"}, Case{"RV_230_2.10_20261215-142530.txt", "RV"},
                         Case{"RV230_2.10_20261215-142530-.txt", "RV230"}, Case{"_2.10_20261215-142530.txt", nullptr},
                         // No product at the start.
                         Case{"コピー ～ RV230_2.10_20261215-142530.txt", nullptr},
                         Case{"RV 230_2.10_20261215-142530.txt", nullptr}, Case{"RV230", nullptr}, Case{"", nullptr}}) {
        const auto p = ProductFromBackupName(c.name);
        // The nullptr cases need a branch of their own, because a std::string cannot be compared
        // with a null character pointer.
        if (c.product == nullptr) {
            EXPECT_FALSE(p.has_value()) << c.name << " gave " << p.value_or("");
        } else {
            EXPECT_EQ(p.value_or("(none)"), c.product) << c.name;
        }
    }
}

TEST(SaveFiles, ListingForRestoreEndsEveryLineWithCr) {
    // A bare LF becomes CR LF and a last line without an end gets one, so "ATS0=1\nAT&D2" comes
    // out as "ATS0=1\r\nAT&D2\r\n". Lines ended by CR alone stay as they are, and an empty text
    // stays empty instead of gaining a blank line.
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& c : {Case{"ATS0=1\r\nAT&D2\r\n", "ATS0=1\r\nAT&D2\r\n"}, Case{"ATS0=1\nAT&D2\n", "ATS0=1\r\nAT&D2\r\n"},
                          Case{"ATS0=1\r\nAT&D2", "ATS0=1\r\nAT&D2\r\n"}, Case{"ATS0=1\nAT&D2", "ATS0=1\r\nAT&D2\r\n"},
                          Case{"ATS0=1\rAT&D2\r", "ATS0=1\rAT&D2\r"}, Case{"", ""}}) {
        EXPECT_EQ(ListingForRestore(c.in), c.out);
    }
}

// --- how each run ends ------------------------------------------------------------------------

struct OutcomeCase {
    const char* name;
    // Drives a fresh ScriptedRun until its run has ended. RunTo starts the run by itself; the
    // cases whose start is refused call Bt_jikkouClick directly, because Start() throws when the
    // click returns false.
    std::function<void(ScriptedRun&)> play;
    RunOutcome outcome;
};

TEST(RunOutcomes, EveryEndSaysHowTheRunEnded) {
    // For the cases where the adapter falls silent or sends garbage: nothing more is fed, and up
    // to 400 virtual seconds pass until a timeout or an error shows its message.
    auto untilBox = [](ScriptedRun& r) { r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 400000); };
    // Payload, adapter and image values must be set before RunTo, which writes the image when it
    // starts the run. The transfer cases take 5000 bytes, 100 blocks of 50, so that the transfer
    // is still going when it is broken off; the default 120 bytes would be through much sooner. In
    // "replay refused" the predicate is also the adapter: AdvanceUntil calls it after every timer
    // firing, and each call feeds another ERROR until the program asks to exit.
    const std::vector<OutcomeCase> cases = {
        {"whole update", [](ScriptedRun& r) { r.RunTo(15); r.FinishReplay(); }, RunOutcome::Done},
        {"image missing", [](ScriptedRun& r) { r.engine.Bt_jikkouClick("/nonexistent/RV.bin", "/dev/fake", 115200); }, RunOutcome::ImageRefused},
        {"port refused", [](ScriptedRun& r) { r.port.refuseOpen = true; r.image = WriteImageFile("RVo.bin", "2.11 RV230", "0000A000", "prog"); r.engine.Bt_jikkouClick(r.image, "/dev/fake", 115200); }, RunOutcome::PortUnusable},
        {"silent adapter", [&](ScriptedRun& r) { r.RunTo(1); untilBox(r); }, RunOutcome::NoResponse},
        {"garbage", [&](ScriptedRun& r) { r.RunTo(1); r.port.Feed("xx"); untilBox(r); }, RunOutcome::BadResponse},
        {"other product", [](ScriptedRun& r) { r.adapterId = "RV999"; r.RunTo(2); r.Feed(IdentReply("RV999", false)); r.Feed(VersionReply("2.10")); }, RunOutcome::WrongProduct},
        {"declined", [](ScriptedRun& r) { r.view.verAnswer = [] { return ModalResult::Cancel; }; r.RunTo(3); r.Feed(VersionReply("2.10")); }, RunOutcome::Declined},
        {"port fails before the erase", [](ScriptedRun& r) { r.RunTo(4); r.port.failing = true; r.clock.Advance(500); }, RunOutcome::PortUnusable},
        {"backup cannot be saved", [](ScriptedRun& r) { std::ofstream(r.data.path() / "f") << "x"; r.engine.SetDataFolder(r.data.path() / "f"); r.RunTo(4); r.Feed(r.listing + "\r\nOK\r\n"); }, RunOutcome::BackupFailed},
        {"erase silent", [&](ScriptedRun& r) { r.RunTo(9); untilBox(r); }, RunOutcome::UpdateFailed},
        {"LOADERR", [](ScriptedRun& r) { r.payload = MakePayload(5000); r.RunTo(11); r.Feed("\r\nLOADERR\r\n"); }, RunOutcome::UpdateFailed},
        {"port fails in the transfer", [](ScriptedRun& r) { r.payload = MakePayload(5000); r.RunTo(11); r.port.failing = true; r.clock.Advance(500); }, RunOutcome::UpdateFailed},
        {"cancelled", [](ScriptedRun& r) { r.RunTo(10); r.engine.CancelConfirmed(); }, RunOutcome::Cancelled},
        {"no restart", [&](ScriptedRun& r) { r.RunTo(12); r.port.refuseOpen = true; r.Feed("\r\nLOADCOMP\r\n"); untilBox(r); }, RunOutcome::RestartNotConfirmed},
        {"wrong version", [](ScriptedRun& r) { r.RunTo(14); r.Feed(VersionReply("2.10")); }, RunOutcome::UpdateFailed},
        {"replay silent", [&](ScriptedRun& r) { r.RunTo(15); untilBox(r); }, RunOutcome::SettingsNotRestored},
        {"replay refused", [](ScriptedRun& r) { r.RunTo(15); r.clock.AdvanceUntil([&] { r.port.Feed("\r\nERROR\r\n"); return r.view.exitRequested; }, 10000); }, RunOutcome::SettingsNotRestored},
        {"port fails in the replay", [](ScriptedRun& r) { r.RunTo(15); r.port.failing = true; r.clock.Advance(500); }, RunOutcome::SettingsNotRestored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that a port set to refuse or fail, a changed data folder
        // or a changed answer does not reach the next one.
        ScriptedRun r;
        c.play(r);
        EXPECT_EQ(Inspect(r.engine).Run_outcome(), c.outcome) << RunOutcomeName(Inspect(r.engine).Run_outcome());
        // The outcome has to belong to a run that is over, not to one still waiting for the
        // adapter.
        EXPECT_FALSE(r.engine.RunActive());
    }
}

// --- the line naming the backup ---------------------------------------------------------------

TEST(BackupLine, OnlyFromTheEraseOnAndNeverOnSuccess) {
    {
        SCOPED_TRACE("before the erase: the adapter is untouched, no line");
        ScriptedRun r;
        r.RunTo(kPhaseConfirmLoader);
        // The adapter stays silent at the loader's question, so the run ends by its timeout while
        // nothing has been erased.
        r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 10000);
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        // Equality with the bare text, not a search in it, is what proves that no backup line was
        // added. The next check shows that a backup did exist and could have been named.
        EXPECT_EQ(r.view.Boxes()[0].text, text::kNoResponse);
        EXPECT_FALSE(r.SavedBackup().empty());
    }
    {
        SCOPED_TRACE("a cancel before the erase shows nothing");
        ScriptedRun r;
        r.RunTo(kPhaseEnterLoader);
        r.engine.CancelConfirmed();
        EXPECT_TRUE(r.view.Boxes().empty());
        EXPECT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::Cancelled);
    }
    {
        SCOPED_TRACE("the settings back: the completion, no line");
        ScriptedRun r;
        r.RunTo(kPhaseReplay);
        r.FinishReplay();
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        EXPECT_EQ(r.view.Boxes()[0].text, text::kComplete);
    }
    {
        SCOPED_TRACE("the next run starts without the last one's line");
        ScriptedRun r;
        // A cancel from the erase phase on does show a message, unlike the one before it. The same
        // engine then runs again, so a line kept from this run would turn up in the next message.
        r.RunTo(kPhaseErase);
        r.engine.CancelConfirmed();
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        // Drops the first run's box, so that the count and the wait below see the second run's
        // alone.
        r.view.events.clear();
        // RunTo calls Start() only while image is empty. Left set, it would find Comm_phase 0 and
        // throw instead of starting the second run.
        r.image.clear();
        r.RunTo(kPhaseStart);
        r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 10000);
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        EXPECT_EQ(r.view.Boxes()[0].text, text::kNoResponse);
    }
}

// --- the run log ------------------------------------------------------------------------------

TEST(RunLog, AWholeRunsTrafficWithTimesDirectionsAndThePayloadSummarised) {
    ScriptedRun r;
    // 5000 is 1384 in hexadecimal, the announced length expected in the start record, and makes
    // the 100 blocks of 50 bytes expected in the payload lines.
    r.payload = MakePayload(5000);
    r.RunTo(kPhaseReplay);
    // Each settings line answered once, the listing read back as replayed.
    r.FinishReplay();
    ASSERT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::Done);
    const auto names = NamesIn(r.data.path() / "logs");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d{8}-\d{6}\.log)"))) << names[0];
    EXPECT_EQ(r.engine.Log().Path(), r.data.path() / "logs" / names[0]);
    // Complete at the end of the run (each line is flushed), read while the engine still lives.
    const std::string log = Slurp(r.data.path() / "logs" / names[0]);
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    std::istringstream lines(log);
    // Each line must carry the time and one of "<" (received), ">" (sent) or "-" (a note). A CR LF
    // from the traffic written raw, not as <CR><LF>, would break a line in two and leave the
    // second part without a stamp.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, std::regex(stamp + "[<>-] .*"))) << line;
    // Each text is searched for after the end of the one before, so repeated commands are told
    // apart by their place: the first AT&Vset is the capture, answered with ATE1M1Q1V0, and the
    // second is the reading back, answered with the edited ATE0M1Q0V1.
    EXPECT_TRUE(InOrder(log, {"- run: update, image " + r.image + " (version 2.11, product RV230, 5000 payload bytes)",
                              "- port /dev/fake opened at 115200 bit/s", "> ATE0Q0V1\\Q3<CR>", "< <CR><LF>OK<CR><LF>",
                              "> ATI3\\I1<CR>", "< <CR><LF>ISDN TA<CR><LF>", "- version question asked", "> AT&Vset<CR>",
                              "< ATE1M1Q1V0<CR><LF>AT&S0=1<CR><LF><CR><LF>OK<CR><LF>", "- settings backup saved: ",
                              "> <CR>AT&Vlup<CR>", "- stage: 消去中", "- phase 9",
                              "> start record: address 0000A000, announced length 00001384",
                              "> payload: 1 blocks, offsets 0-49 of 5000", "> payload complete: 100 blocks, 5000 bytes in ",
                              "< <CR><LF>LOADCOMP<CR><LF>", "- port closed", "> ATE0Q0V1<CR>", "> AT\\I<CR>",
                              "> ATE0M1Q0V1<CR>", "> <LF>AT&S0=1<CR>", "> <LF>AT&W<CR>", "> AT\\T99<CR>",
                              "- settings check: the listing is read back (2 lines replayed)", "> AT&Vset<CR>",
                              "- phase 16", "< ATE0M1Q0V1<CR><LF>AT&S0=1<CR><LF><CR><LF>OK<CR><LF>",
                              "- settings verified: 2 lines", "- end of run: done", "- message \"完了\": " + std::string(text::kComplete).substr(0, 30)}))
        << log;
    // The payload is summarised: none of its bytes are in the log.
    EXPECT_EQ(log.find(RunLog::Escape(r.payload.substr(100, 12))), std::string::npos);
    // The search above looks for 12 payload bytes only. The size limit also catches a log that
    // grows with the payload in some other form.
    EXPECT_LT(log.size(), 8000u);
}

TEST(RunLog, AFailureAndItsMessageAreTheLastLines) {
    ScriptedRun r;
    r.payload = MakePayload(5000);
    r.RunTo(kPhaseTransfer);
    // Lets some blocks go out first, so that the log has a payload under way to report as stopped.
    r.clock.Advance(300);
    r.Feed("\r\nLOADERR\r\n");
    const std::string log = Slurp(r.engine.Log().Path());
    // The message's parts stand on a single log line, joined by " / ". The closing "\n" in the
    // last text makes sure nothing follows the journal's part on that line.
    EXPECT_TRUE(InOrder(log, {"> payload: 1 blocks", "< <CR><LF>LOADERR<CR><LF>", "> payload stopped: ",
                              "- end of run: update-failed", "- message \"エラー\": バージョンアップに失敗しました。 / " +
                                                                 std::string(text::kBackupLine) + r.SavedBackup() + " / " +
                                                                 text::kJournalLeft + "\n"}))
        << log;
}

#ifndef _WIN32
// The log holds the settings listing (the user's ISDN numbers): readable by the user alone,
// whatever the umask, and always a new file, never one that was there or a link put in its way.
TEST(RunLog, ANewFileForTheUserAloneWhateverTheUmask) {
    TempDir dir{"verup_logmode"};
    // With a umask of 0 nothing is masked out, so the 0600 expected below can only come from the
    // mode the log asks for itself. The umask belongs to the whole process and is put back before
    // the first ASSERT, which could otherwise leave the later tests with it.
    const mode_t old = ::umask(0);
    RunLog log;
    const bool begun = log.Begin(dir.path() / "logs");
    ::umask(old);
    ASSERT_TRUE(begun) << log.Error();
    log.Note("a line");
    struct stat st {};
    ASSERT_EQ(::stat(log.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next name is taken by a link to a file of someone else's: the log goes to a new name
    // and the file behind the link is untouched.
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "keep";
    const std::string stamp = log.Path().stem().string();
    // Links on "-2" and "-3" occupy the names a second log begun within the same second would try.
    // If the second has changed meanwhile, the new log simply gets another stamp and the checks
    // hold all the same.
    for (int n = 2; n <= 3; ++n) fs::create_symlink(victim, dir.path() / "logs" / (stamp + "-" + std::to_string(n) + ".log"));
    RunLog second;
    ASSERT_TRUE(second.Begin(dir.path() / "logs")) << second.Error();
    second.Note("another line");
    EXPECT_EQ(Slurp(victim), "keep");
    // is_symlink looks at the name itself and does not follow it, so a log opened through one of
    // the links would be noticed here.
    EXPECT_FALSE(fs::is_symlink(second.Path()));
}

// A log that cannot be written on (a full disk; here the file-size limit) stops, says so once in
// the trace, and the run goes on.
TEST(RunLog, ALogThatStopsOnTheWaySaysSoInTheTrace) {
    ScriptedRun r;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit fail with
    // EFBIG, which is the error the log has to cope with.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges. While it holds, it applies to every file the process writes, the image
    // made by RunTo included, so payload and phases are kept small.
    small.rlim_cur = 400;  // a few lines, then EFBIG
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    r.RunTo(kPhaseVersion);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    // The path and the lines already written outlive the log's closing: Path() and HasLines()
    // still answer for the file after IsOpen() has become false.
    ASSERT_FALSE(r.engine.Log().Path().empty());
    EXPECT_TRUE(r.engine.Log().HasLines());
    EXPECT_FALSE(r.engine.Log().IsOpen());
    EXPECT_EQ(r.engine.Log().Error(), r.engine.Log().Path().string() + ": File too large");
    const std::string said = std::string(text::kLogFailed) + r.engine.Log().Error() + "\n";
    EXPECT_NE(r.view.trace.find(said), std::string::npos) << r.view.trace;
    // The first and the last occurrence are at the same place, so the trace says it once, although
    // later lines of the run would have met the same error.
    EXPECT_EQ(r.view.trace.find(said), r.view.trace.rfind(said));  // once
    EXPECT_LE(fs::file_size(r.engine.Log().Path()), 400u);
    EXPECT_TRUE(r.view.Boxes().empty());  // the run goes on: nothing ended it
    EXPECT_TRUE(r.engine.RunActive());
}
#endif

TEST(RunLog, TheNewestTwentyAreKeptAndOtherFilesLeftAlone) {
    ScriptedRun r;
    const fs::path logs = r.data.path() / "logs";
    fs::create_directories(logs);
    // 25 logs of earlier runs, oldest first, and files that are not the program's logs.
    for (int i = 0; i < 25; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "202601%02d-120000.log", i + 1);
        std::ofstream(logs / name) << "old " << i;
        // The modification times rise with the dates in the names, from 1000 hours ago for the
        // first to 976 for the last, so "oldest" means the same file by name and by time.
        const fs::file_time_type t = fs::file_time_type::clock::now() - std::chrono::hours(1000 - i);
        fs::last_write_time(logs / name, t);
    }
    std::ofstream(logs / "notes.txt") << "mine";
    std::ofstream(logs / "2026.log") << "mine";
    // Older than all the logs, this file would be the first to go if age alone decided; its name
    // does not have the form of a log's.
    fs::last_write_time(logs / "2026.log", fs::file_time_type::clock::now() - std::chrono::hours(5000));
    r.RunTo(kPhaseIdentify);
    auto names = NamesIn(logs);
    EXPECT_EQ(names.size(), 22u);  // 19 earlier ones, the new one, and the two of the user's
    EXPECT_TRUE(std::find(names.begin(), names.end(), "notes.txt") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "2026.log") != names.end());
    // The six oldest went.
    for (int i = 0; i < 6; ++i) {
        // With the new log there are 26, and 20 may stay, so those of 1 to 6 January must be gone.
        char name[64];
        std::snprintf(name, sizeof name, "202601%02d-120000.log", i + 1);
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) == names.end()) << name;
    }
    // The oldest one that may stay: together with the loop above it fixes the boundary exactly
    // between the sixth and the seventh log.
    EXPECT_TRUE(std::find(names.begin(), names.end(), "20260107-120000.log") != names.end());
}

TEST(RunLog, ALogThatCannotBeWrittenDoesNotStopTheRun) {
    ScriptedRun r;
    std::ofstream(r.data.path() / "logs") << "a file where the folder should be";
    r.RunTo(kPhaseReplay);
    r.FinishReplay();
    EXPECT_FALSE(r.engine.Log().IsOpen());
    // The reason begins with the folder's path on every platform; the system's own words after it
    // are compared on POSIX only.
    EXPECT_EQ(r.engine.Log().Error().rfind((r.data.path() / "logs").string() + ": ", 0), 0u) << r.engine.Log().Error();
#ifndef _WIN32
    EXPECT_EQ(r.engine.Log().Error(), (r.data.path() / "logs").string() + ": Not a directory");
#endif
    EXPECT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::Done);
    // The backup goes into "settings" beside the blocked "logs", so the missing log must not cost
    // the user the saved settings.
    EXPECT_FALSE(r.SavedBackup().empty());
}

}  // namespace
}  // namespace verup::test
