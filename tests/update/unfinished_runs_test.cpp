// The unfinished-run records of a run (update/UnfinishedRuns.h): which journals in the data folder
// a run finds for its port and for others, what the user is told of the ones it does not offer,
// the claim among the ports of one run, and this run's own journal from the loader's entry until
// it is closed, as the files and the run log hold them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/Files.h"
#include "image/Sha256.h"
#include "support/TempDir.h"
#include "update/Journal.h"
#include "update/RunLog.h"
#include "update/Texts.h"
#include "update/UnfinishedRuns.h"

namespace fs = std::filesystem;

namespace verup {
namespace {

constexpr const char* kThisPort = "/dev/ttyUSB0";
const std::string kListing = "ATE1M1Q1V0X4\r\nATS0=2\r\nAT&D2\r\n";

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A view that keeps the notices it was told.
struct Notices : View {
    std::vector<std::string> told;
    void Notice(const std::string& text) override { told.push_back(text); }
    void ProgressChanged(const ProgressReport&) override {}
    bool Ask(const Question&) override { return false; }
    void Withdraw(QuestionKind) override {}
    void RunStarted() override {}
    void RunEnded(const RunEnd&) override {}
};

// A record as an earlier run left it in the data folder.
struct Record {
    std::string port;               // empty: a journal that names no port
    std::string started;
    std::string portId = {};
    std::string product = "RV230";
    bool done = false;              // state=done: a record that could not be removed
    bool claimed = false;           // taken by another port of this run beforehand
};

// The records, their backups and the run log, each in a folder of the test's own.
// A value as the journal holds it: a backslash (a Windows path's) and bytes outside printable
// ASCII as \xHH.
std::string JournalText(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

struct RecordsAtHand {
    test::TempDir data{"verup_unfinished"};
    test::TempDir logs{"verup_unfinished_log"};
    RunLog log;
    Notices view;
    UnfinishedRuns runs{log, view};
    std::string thisPortId;  // what the system gives as this port's stable identity

    RecordsAtHand() {
        EXPECT_TRUE(log.Begin(logs.path()));
        runs.SetPortIdentity([this](const std::string& port) { return port == kThisPort ? thisPortId : std::string(); });
    }
    // Writes the record and its backup (named after `tag`); the record as the program reads it.
    UnfinishedRun Write(const Record& r, const std::string& tag) {
        fs::create_directories(data.path() / "settings");
        const fs::path backup = data.path() / "settings" / ("RV230_2.10_" + tag + ".txt");
        std::ofstream(backup, std::ios::binary) << kListing;
        UnfinishedRun run;
        run.product = r.product;
        run.versionBefore = "2.10";
        run.imagePath = "/images/RV230_211.bin";
        run.imageVersion = "2.11";
        run.imageSize = 131096;
        run.imageSha256 = std::string(64, 'a');
        run.backup = backup;
        run.backupSha256 = Sha256Hex(kListing);
        run.started = r.started;
        run.stage = journal::kStageTransfer;
        run.port = r.port;
        run.portKnown = !r.port.empty();
        run.portId = r.portId;
        const SavedFile saved = journal::Create(data.path(), run);
        EXPECT_TRUE(saved.ok) << saved.reason;
        if (r.done) std::ofstream(run.file, std::ios::binary | std::ios::trunc) << journal::Format(run, true);
        if (r.port.empty()) {
            // The first format: no port, no identity, no backup digest.
            std::ofstream(run.file, std::ios::binary | std::ios::trunc)
                << "ta-verup journal 1\nstate=open\nproduct=" << run.product << "\nversion_before=2.10\n"
                << "image_path=/images/RV230_211.bin\nimage_version=2.11\nimage_size=131096\nimage_sha256=-\n"
                << "backup=" << JournalText(PathText(backup)) << "\nstarted=" << r.started << "\nstage=transfer\n";
        }
        return run;
    }
    std::string LogText() {
        log.End();
        return FileText(log.Path());
    }
};

std::vector<fs::path> Files(const std::vector<UnfinishedRun>& runs) {
    std::vector<fs::path> files;
    for (const auto& r : runs) files.push_back(r.file);
    return files;
}

// What the user is told of a record not offered here.
enum class Told { Nothing, OtherPort, Taken };

struct FindCase {
    const char* name;
    std::vector<Record> records;  // oldest first
    std::vector<Told> told;       // for each record
    bool loaderOnly = false;
    bool gang = false;
    std::string thisPortId = {};
    int previous = -1;            // the record found for this port (-1: none)
    std::vector<int> candidates = {};  // other ports' records kept for the offer, in order
    bool offersOtherPorts = false;
    const char* logged = "";      // a line the run log holds
};

TEST(UnfinishedRuns, FindsThisPortsRecordAndKeepsOtherPortsOnlyForAnAdapterAtItsLoaderAlone) {
    const std::vector<FindCase> cases = {
        {"this port's record", {{kThisPort, "2026-12-15 14:25:30"}}, {Told::Nothing}, false, false, "", 0, {}, false,
         "unfinished run found: "},
        {"another port's, the adapter at its loader alone",
         {{"/dev/ttyUSB1", "2026-12-15 14:25:30"}}, {Told::OtherPort}, true, false, "", -1, {0}, true,
         "not offered: it is of port /dev/ttyUSB1"},
        {"another port's, the adapter's firmware running",
         {{"/dev/ttyUSB1", "2026-12-15 14:25:30"}}, {Told::OtherPort}, false, false, "", -1, {}, false,
         "not offered: it is of port /dev/ttyUSB1"},
        {"two other ports' records: two candidates, newest first",
         {{"/dev/ttyUSB1", "2026-12-14 09:00:00"}, {"/dev/ttyUSB2", "2026-12-15 14:25:30"}},
         {Told::OtherPort, Told::OtherPort}, true, false, "", -1, {1, 0}, true, "not offered: it is of port"},
        {"this port's own record wins over a newer one of another port",
         {{kThisPort, "2026-12-14 09:00:00"}, {"/dev/ttyUSB1", "2026-12-15 14:25:30"}},
         {Told::Nothing, Told::OtherPort}, true, false, "", 0, {1}, false, "unfinished run found: "},
        {"the same identity under another name is this port's",
         {{"/dev/ttyUSB3", "2026-12-15 14:25:30", "by-id:usb-FTDI_A1"}}, {Told::Nothing}, true, false,
         "by-id:usb-FTDI_A1", 0, {}, false, "unfinished run found: "},
        {"another identity under this port's name is another port's",
         {{kThisPort, "2026-12-15 14:25:30", "by-id:usb-FTDI_B2"}}, {Told::OtherPort}, false, false,
         "by-id:usb-FTDI_A1", -1, {}, false, "not offered: it is of port /dev/ttyUSB0 (by-id:usb-FTDI_B2)"},
        {"a record claimed by another port of this run",
         {{kThisPort, "2026-12-15 14:25:30", "", "RV230", false, true}}, {Told::Taken}, false, true, "", -1, {}, false,
         "not offered: taken by another port of this run"},
        {"a record of this port in a run of several ports is claimed",
         {{kThisPort, "2026-12-15 14:25:30"}}, {Told::Nothing}, false, true, "", 0, {}, false,
         "unfinished run found: "},
        {"a closed record", {{kThisPort, "2026-12-15 14:25:30", "", "RV230", true}}, {Told::Nothing}, true, false, "",
         -1, {}, false, "port identity: none"},
        {"another product's record", {{kThisPort, "2026-12-15 14:25:30", "", "RV450"}}, {Told::Nothing}, true, false,
         "", -1, {}, false, "port identity: none"},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsAtHand h;
        h.thisPortId = c.thisPortId;
        std::vector<UnfinishedRun> written;
        for (std::size_t i = 0; i < c.records.size(); ++i) written.push_back(h.Write(c.records[i], std::to_string(i)));
        auto claims = std::make_shared<JournalClaims>();
        for (std::size_t i = 0; i < c.records.size(); ++i)
            if (c.records[i].claimed) claims->taken.push_back(written[i].file);
        const std::vector<fs::path> claimedBefore = claims->taken;
        if (c.gang) h.runs.SetGang(claims);

        EXPECT_EQ(h.runs.Find(h.data.path(), kThisPort, "RV230", c.loaderOnly), c.previous >= 0);

        if (c.previous >= 0) {
            ASSERT_TRUE(h.runs.Previous());
            EXPECT_EQ(h.runs.Previous()->file, written[c.previous].file);
            EXPECT_EQ(h.runs.PreviousListing(), kListing);
        } else {
            EXPECT_FALSE(h.runs.Previous());
        }
        std::vector<fs::path> candidates;
        for (const auto& each : h.runs.OtherPorts()) {
            candidates.push_back(each.run.file);
            EXPECT_EQ(each.listing, kListing);
            EXPECT_EQ(each.sha, Sha256Hex(kListing));
        }
        std::vector<fs::path> expected;
        for (int i : c.candidates) expected.push_back(written[i].file);
        EXPECT_EQ(candidates, expected);
        EXPECT_EQ(h.runs.OffersOtherPorts(c.loaderOnly), c.offersOtherPorts);
        // Nothing is offered to an adapter whose firmware runs, whatever the records.
        EXPECT_FALSE(h.runs.OffersOtherPorts(false));

        // The notices, newest record first.
        std::vector<std::string> told;
        for (std::size_t i = c.records.size(); i-- > 0;) {
            const std::string when = UnfinishedRuns::DateText(c.records[i].started);
            if (c.told[i] == Told::OtherPort)
                told.push_back(std::string(text::kPreviousOtherPort) + c.records[i].port + "（" + when + "）");
            if (c.told[i] == Told::Taken)
                told.push_back(std::string(text::kPreviousNotOffered) + PathText(written[i].file) + "\n" +
                               text::kJournalTaken);
        }
        EXPECT_EQ(h.view.told, told);

        // In a run of several ports the record found is claimed; nothing else is.
        std::vector<fs::path> claimedAfter = claimedBefore;
        if (c.gang && c.previous >= 0) claimedAfter.push_back(written[c.previous].file);
        EXPECT_EQ(claims->taken, claimedAfter);

        const std::string logged = h.LogText();
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        if (c.previous >= 0) {
            EXPECT_NE(logged.find("- unfinished run found: " + PathText(written[c.previous].file) + " (stage transfer, port " +
                                  c.records[c.previous].port + ", backup " + PathText(written[c.previous].backup) +
                                  "); the adapter's listing is read first"),
                      std::string::npos)
                << logged;
        }
    }
}

TEST(UnfinishedRuns, ARecordThatNamesNoPortGoesToARunOfOnePortOnlyAndAfterOneOfThisPort) {
    // A record of the first format (no port) is this port's only when this port has none.
    {
        RecordsAtHand h;
        const UnfinishedRun noPort = h.Write({"", "2026-12-15 14:25:30"}, "0");
        ASSERT_TRUE(h.runs.Find(h.data.path(), kThisPort, "RV230", false)) << h.LogText();
        EXPECT_EQ(h.runs.Previous()->file, noPort.file);
    }
    {
        RecordsAtHand h;
        const UnfinishedRun own = h.Write({kThisPort, "2026-12-14 09:00:00"}, "0");
        h.Write({"", "2026-12-15 14:25:30"}, "1");
        ASSERT_TRUE(h.runs.Find(h.data.path(), kThisPort, "RV230", false));
        EXPECT_EQ(h.runs.Previous()->file, own.file);
    }
    {
        // Among several ports it could be any adapter's: not offered, and the user is told.
        RecordsAtHand h;
        h.Write({"", "2026-12-15 14:25:30"}, "0");
        h.runs.SetGang(std::make_shared<JournalClaims>());
        EXPECT_FALSE(h.runs.Find(h.data.path(), kThisPort, "RV230", false));
        EXPECT_EQ(h.view.told, (std::vector<std::string>{std::string(text::kPreviousOtherPort) + text::kPortUnknown +
                                                         "（2026/12/15 14:25:30）"}));
        EXPECT_NE(h.LogText().find("not offered: it names no port (several ports at once)"), std::string::npos);
    }
}

TEST(UnfinishedRuns, ACandidateTakenByAnotherPortMeanwhileIsNotClaimedAndTheNextOneIs) {
    RecordsAtHand h;
    const UnfinishedRun older = h.Write({"/dev/ttyUSB1", "2026-12-14 09:00:00"}, "0");
    const UnfinishedRun newer = h.Write({"/dev/ttyUSB2", "2026-12-15 14:25:30"}, "1");
    auto claims = std::make_shared<JournalClaims>();
    h.runs.SetGang(claims);
    ASSERT_FALSE(h.runs.Find(h.data.path(), kThisPort, "RV230", true));
    ASSERT_EQ(Files(std::vector<UnfinishedRun>{h.runs.OtherPorts()[0].run, h.runs.OtherPorts()[1].run}),
              (std::vector<fs::path>{newer.file, older.file}));
    claims->taken.push_back(newer.file);  // another port's question was answered first

    EXPECT_FALSE(h.runs.ClaimOtherPort(0));
    EXPECT_FALSE(h.runs.Previous());
    EXPECT_TRUE(h.runs.ClaimOtherPort(1));
    ASSERT_TRUE(h.runs.Previous());
    EXPECT_EQ(h.runs.Previous()->file, older.file);
    EXPECT_EQ(h.runs.PreviousListing(), kListing);
    EXPECT_EQ(claims->taken, (std::vector<fs::path>{newer.file, older.file}));
    EXPECT_NE(h.LogText().find("- run journal " + PathText(newer.file) +
                               " not taken: taken by another port of this run meanwhile"),
              std::string::npos);
}

// This run's journal as the adapter and the image fill it in.
UnfinishedRun ThisRun() {
    UnfinishedRun run;
    run.product = "RV230";
    run.versionBefore = "2.10";
    run.port = kThisPort;
    run.imagePath = "/images/RV230_211.bin";
    run.imageVersion = "2.11";
    run.imageSize = 131096;
    run.imageSha256 = std::string(64, 'c');
    return run;
}

TEST(UnfinishedRuns, ThisRunsJournalIsWrittenMovedOnAndClosedAsTheRunGoes) {
    RecordsAtHand h;
    h.thisPortId = "by-id:usb-FTDI_A1";
    ASSERT_FALSE(h.runs.Find(h.data.path(), kThisPort, "RV230", false));  // none yet; the identity is looked up
    const fs::path backup = h.data.path() / "settings" / "RV230_2.10_today.txt";
    fs::create_directories(backup.parent_path());
    std::ofstream(backup, std::ios::binary) << kListing;

    ASSERT_FALSE(h.runs.Open(h.data.path(), ThisRun(), false, backup, kListing));
    ASSERT_TRUE(h.runs.Journal());
    const fs::path file = h.runs.Journal()->file;
    journal::Parsed onDisk = journal::Parse(FileText(file));
    ASSERT_TRUE(onDisk.ok) << onDisk.why;
    EXPECT_EQ(onDisk.run.port, kThisPort);
    EXPECT_EQ(onDisk.run.portId, "by-id:usb-FTDI_A1");
    EXPECT_EQ(onDisk.run.backup, backup);
    EXPECT_EQ(onDisk.run.backupSha256, Sha256Hex(kListing));
    EXPECT_EQ(onDisk.run.stage, journal::kStageLoader);
    EXPECT_EQ(onDisk.run.imageSha256, std::string(64, 'c'));
    EXPECT_TRUE(onDisk.run.earlierStops.empty());

    h.runs.Reached(Stage::Erasing);
    h.runs.Reached(Stage::Erasing);  // the same stage: not written again
    h.runs.Reached(Stage::Starting);  // a stage the journal does not record
    EXPECT_EQ(journal::Parse(FileText(file)).run.stage, journal::kStageErase);
    EXPECT_EQ(h.runs.WayOut(), std::string("\r\n\r\n") + text::kSettingsDifferWayOut + "\r\n" +
                                   text::kCloseJournalCommand + PathText(file.filename()));

    h.runs.CloseAll();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(h.runs.Journal());
    EXPECT_EQ(h.runs.WayOut(), "");
    const std::string logged = h.LogText();
    const std::vector<std::string> lines = {"- run journal written: " + PathText(file), "- run journal: erase",
                                            "- run journal closed"};
    std::size_t at = 0;
    for (const auto& line : lines) {
        at = logged.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << logged;
    }
    // One line for the erase: the stage written once.
    EXPECT_EQ(logged.find("- run journal: erase"), logged.rfind("- run journal: erase"));
}

TEST(UnfinishedRuns, AJournalThatTakesOverNamesTheEarlierSettingsAndTheEarlierRecordCloses) {
    RecordsAtHand h;
    const UnfinishedRun earlier = h.Write({kThisPort, "2026-12-15 14:25:30"}, "0");
    ASSERT_TRUE(h.runs.Find(h.data.path(), kThisPort, "RV230", false));
    ASSERT_FALSE(h.runs.Open(h.data.path(), ThisRun(), true, h.data.path() / "settings" / "today.txt", "ATS0=0\r\n"));
    const fs::path file = h.runs.Journal()->file;
    const journal::Parsed onDisk = journal::Parse(FileText(file));
    ASSERT_TRUE(onDisk.ok) << onDisk.why;
    // The settings that go back are the earlier run's, and the chain says where it stopped.
    EXPECT_EQ(onDisk.run.backup, earlier.backup);
    EXPECT_EQ(onDisk.run.backupSha256, Sha256Hex(kListing));
    EXPECT_EQ(onDisk.run.earlierStops, (std::vector<std::string>{journal::kStageTransfer}));

    h.runs.ClosePrevious("this run's journal takes over");
    EXPECT_FALSE(fs::exists(earlier.file));
    EXPECT_FALSE(h.runs.Previous());
    EXPECT_TRUE(fs::exists(file));
    // The run ends before the erase: this run's journal goes too.
    h.runs.DropBeforeErase();
    EXPECT_FALSE(fs::exists(file));
    const std::string logged = h.LogText();
    EXPECT_NE(logged.find("- earlier run journal " + PathText(earlier.file) + " closed (this run's journal takes over)"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("- run journal removed: the run ended before the erase"), std::string::npos) << logged;
}

TEST(UnfinishedRuns, AJournalThatCannotBeWrittenGivesTheSystemsReasonAndNoneIsNeededWithoutABackup) {
    RecordsAtHand h;
    // A file where the journal folder should be.
    std::ofstream(h.data.path() / journal::kFolder) << "not a folder";
    const std::optional<std::string> failed =
        h.runs.Open(h.data.path(), ThisRun(), false, h.data.path() / "settings" / "today.txt", kListing);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->empty());
    EXPECT_FALSE(h.runs.Journal());
    // No backup, or no data folder: nothing to record, and nothing refused.
    EXPECT_FALSE(h.runs.Open(h.data.path(), ThisRun(), false, fs::path(), kListing));
    EXPECT_FALSE(h.runs.Open(fs::path(), ThisRun(), false, h.data.path() / "settings" / "today.txt", kListing));
    EXPECT_FALSE(h.runs.Journal());
    EXPECT_NE(h.LogText().find("- run journal not written: " + *failed), std::string::npos);
}

}  // namespace
}  // namespace verup
