// The run journal against the simulated adapter on the virtual clock: written when the erase is
// confirmed and kept whole at every stage, left by a run that fails, and the next run's question
// about it (both answers, and the settings alone when the firmware is in already); journals of
// another product or that cannot be read are not offered.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "files/Files.h"
#include "update/Journal.h"
#include "image/Sha256.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

namespace fs = std::filesystem;
using verup::RunMode;
using verup::RunOutcome;
using verup::UnfinishedRun;
using verup::test::ModalResult;
using Kind = verup::test::RecordingView::Kind;
namespace text = verup::text;
namespace journal = verup::journal;

const std::vector<std::string> kUser = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2"};
const std::vector<std::string> kFactory = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"};
std::vector<std::string> Replayed(std::vector<std::string> lines) {
    lines[0] = "ATE0M1Q0V1X4";
    return lines;
}

bool LoaderAsked(const TaSim& sim) { return sim.AllReceived().find("AT&Vlup") != std::string::npos; }

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(verup::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(verup::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks, the padding in the second.
    EXPECT_EQ(verup::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    verup::Sha256 million;
    for (int i = 0; i < 1000; ++i) million.Add(std::string(1000, 'a'));
    EXPECT_EQ(million.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

UnfinishedRun SampleRun() {
    UnfinishedRun r;
    r.product = "RV230";
    r.versionBefore = "2.10";
    r.imagePath = "/tmp/名前 with\\back=slash.bin";
    r.imageVersion = "2.11";
    r.imageSize = 20024;
    r.imageSha256 = std::string(64, 'a');
    r.backup = fs::u8path("/home/u/settings/RV230_2.10_20261215-142530.txt");
    r.started = "2026-12-15 14:25:30";
    r.stage = journal::kStageTransfer;
    r.port = "/dev/sim";
    r.portId = "by-id:usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    r.backupSha256 = std::string(64, 'b');
    r.twoAreas = true;
    return r;
}

TEST(JournalFile, ReadsBackWhatItWroteAndRefusesWhatItCannotRead) {
    const UnfinishedRun r = SampleRun();
    const journal::Parsed back = journal::Parse(journal::Format(r));
    ASSERT_TRUE(back.ok) << back.why;
    EXPECT_FALSE(back.done);
    EXPECT_EQ(back.run.imagePath, r.imagePath);
    EXPECT_EQ(back.run.backup, r.backup);
    EXPECT_EQ(back.run.imageSize, r.imageSize);
    EXPECT_EQ(back.run.stage, r.stage);
    EXPECT_EQ(back.run.port, r.port);
    EXPECT_EQ(back.run.portId, r.portId);
    EXPECT_TRUE(back.run.portKnown);
    EXPECT_EQ(back.run.backupSha256, r.backupSha256);
    EXPECT_TRUE(back.run.twoAreas);
    EXPECT_TRUE(journal::Parse(journal::Format(r, true)).done);
    // No identity and no digest are written as "-" and read back empty.
    UnfinishedRun bare = r;
    bare.portId.clear();
    bare.backupSha256.clear();
    const journal::Parsed bareBack = journal::Parse(journal::Format(bare));
    ASSERT_TRUE(bareBack.ok) << bareBack.why;
    EXPECT_TRUE(bareBack.run.portId.empty());
    EXPECT_TRUE(bareBack.run.backupSha256.empty());

    // A journal of the first format (no port) is read as one of a port unknown.
    const std::string v1 =
        "ta-verup journal 1\nstate=open\nproduct=RV230\nversion_before=2.10\nimage_path=/tmp/a.bin\n"
        "image_version=2.11\nimage_size=20024\nimage_sha256=-\nbackup=/home/u/settings/RV230.txt\n"
        "started=2026-12-15 14:25:30\nstage=erase\n";
    const journal::Parsed old = journal::Parse(v1);
    ASSERT_TRUE(old.ok) << old.why;
    EXPECT_FALSE(old.run.portKnown);
    EXPECT_TRUE(old.run.port.empty());
    EXPECT_FALSE(journal::Parse(v1 + "port=/dev/ttyUSB0\n").ok);  // not a field of that format

    const std::string good = journal::Format(r);
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> damaged = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        {"another format", replaced("journal 2", "journal 3")},
        {"first format with the second's fields", replaced("journal 2", "journal 1")},
        {"two_areas neither yes nor no", replaced("two_areas=yes", "two_areas=maybe")},
        {"port field missing", replaced("port=/dev/sim\n", "")},
        {"unknown field", good + "colour=blue\n"},
        {"repeated field", good + "stage=erase\n"},
        {"unknown stage", replaced("stage=transfer", "stage=flying")},
        {"size not a number", replaced("image_size=20024", "image_size=20k")},
        {"bad escape", replaced("slash", "\\xZZ")},
        {"line without =", good + "nonsense\n"},
        {"unknown stage among the earlier stops", good + "earlier_stops=transfer,flying\n"},
        {"earlier stops twice", good + "earlier_stops=erase\nearlier_stops=erase\n"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        const journal::Parsed p = journal::Parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.why.empty());
    }
}

// The chain of runs of one update: where each earlier one stopped, written once a later run took
// the record up, read back, and counted for the guard against endless resumes.
TEST(JournalFile, EarlierStopsOfTheRunsOfOneUpdate) {
    UnfinishedRun r = SampleRun();
    EXPECT_EQ(journal::Format(r).find("earlier_stops"), std::string::npos) << "not written for a first run";
    r.earlierStops = {"erase", "transfer", "transfer"};
    r.imageCheckedAgainst = "/home/u/fw/SHA256SUMS";
    const journal::Parsed back = journal::Parse(journal::Format(r));
    ASSERT_TRUE(back.ok) << back.why;
    EXPECT_EQ(back.run.earlierStops, r.earlierStops);
    EXPECT_EQ(back.run.imageCheckedAgainst, r.imageCheckedAgainst);
    struct Case {
        std::vector<std::string> earlier;
        std::string stage;
        int same;
    };
    const std::vector<Case> cases = {
        {{}, "transfer", 1},
        {{"transfer"}, "transfer", 2},
        {{"transfer", "transfer"}, "transfer", 3},
        {{"transfer", "erase", "transfer"}, "transfer", 2},
        {{"transfer", "transfer"}, "erase", 1},
    };
    for (const auto& c : cases) {
        UnfinishedRun u = SampleRun();
        u.earlierStops = c.earlier;
        u.stage = c.stage;
        EXPECT_EQ(verup::StopsAtTheSameStage(u), c.same) << ::testing::PrintToString(c.earlier) << " then " << c.stage;
    }
}

struct JournalRun : ::testing::Test {
    TestImage img = MakeImage("RV230_211.bin", "2.11", "RV230", "0000A000", 3000);
    fs::path Journals(SimHarness& h) { return h.data.path() / "journal"; }
    // An unfinished run in h's data folder, with its backup holding the user's settings.
    UnfinishedRun LeaveUnfinished(SimHarness& h, const std::string& product = "RV230") {
        const fs::path settings = h.data.path() / "settings";
        fs::create_directories(settings);
        UnfinishedRun r = SampleRun();
        r.product = product;
        r.imagePath = img.path;
        r.backup = settings / (product + "_2.10_20261215-142530.txt");
        std::ofstream(r.backup, std::ios::binary) << ListingOf(kUser);
        r.backupSha256 = verup::Sha256Hex(ListingOf(kUser));
        r.portId.clear();
        r.twoAreas = false;
        EXPECT_TRUE(journal::Create(h.data.path(), r).ok);
        return r;
    }
    // The adapter knows the user's settings (it takes them back) ...
    Config UserAdapter() {
        Config cfg = ConfigFor(img);
        cfg.settings = kUser;
        return cfg;
    }
    // ... and comes back from a load cut short with the loader alone and its factory settings.
    static void CutShort(SimHarness& h) { h.sim().PowerOn({Memory::Firmware::Partial, "0.00", kFactory}); }
};

// A run that fails in the transfer leaves its journal: whole at every tick, for the user alone,
// naming the adapter, the image (with its hash) and the backup; the message says so.
TEST_F(JournalRun, WrittenAtTheEraseKeptWholeAndLeftByAFailure) {
    Config cfg = ConfigFor(img);
    cfg.settings = kUser;
    cfg.loadErrAfter = 1000;
    SimHarness h(cfg);
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
    std::vector<std::string> stages;
    bool journalBeforeErase = false;
    const bool ended = h.clock.AdvanceUntil(
        [&] {
            const auto files = FilesIn(Journals(h));
            EXPECT_LE(files.size(), 1u);  // never a temporary file beside it between two ticks
            if (Inspect(h.engine).Comm_phase() == verup::kPhaseErase && h.sim().AllReceived().find("Y") != std::string::npos)
                journalBeforeErase = journalBeforeErase || files.size() == 1;
            if (files.size() == 1) {
                const journal::Parsed p = journal::Parse(Slurp(files[0]));
                EXPECT_TRUE(p.ok) << p.why;
                if (p.ok && (stages.empty() || stages.back() != p.run.stage)) stages.push_back(p.run.stage);
            }
            return !h.engine.RunActive();
        },
        10 * 60 * 1000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::UpdateFailed);
    EXPECT_TRUE(journalBeforeErase);
    // Written before the loader was entered, then moved on.
    EXPECT_EQ(stages, (std::vector<std::string>{"loader", "erase", "transfer"}));
    const auto files = FilesIn(Journals(h));
    ASSERT_EQ(files.size(), 1u);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // readable by the user alone
#endif
    const journal::Parsed p = journal::Parse(Slurp(files[0]));
    ASSERT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.run.product, "RV230");
    EXPECT_EQ(p.run.versionBefore, "2.10");
    EXPECT_EQ(p.run.imagePath, img.path);
    EXPECT_EQ(p.run.imageVersion, "2.11");
    EXPECT_EQ(p.run.imageSize, static_cast<std::int64_t>(fs::file_size(img.path)));
    EXPECT_EQ(p.run.imageSha256, verup::Sha256Hex(Slurp(img.path)));
    EXPECT_EQ(p.run.backup, fs::path(h.SavedBackup()));
    EXPECT_EQ(p.run.port, "/dev/sim");
    EXPECT_EQ(p.run.backupSha256, verup::Sha256Hex(Slurp(h.SavedBackup())));
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kUpdateFailed) + "\r\n" + text::kBackupLine + h.SavedBackup() + "\r\n" +
                                 text::kJournalLeft);
}

// The next update on the port asks once the adapter's listing differs; "はい" puts the saved
// settings back, "いいえ" the adapter's own. Either way today's listing is saved, and the earlier
// journal stays until this run's erase starts.
TEST_F(JournalRun, TheNextUpdateAsksWhichSettingsGoBack) {
    struct Case {
        verup::PreviousRunChoice choice;
        std::vector<std::string> after;
    };
    for (const Case& c : {Case{verup::PreviousRunChoice::Saved, Replayed(kUser)},
                          Case{verup::PreviousRunChoice::Adapter, Replayed(kFactory)}}) {
        SCOPED_TRACE(c.choice == verup::PreviousRunChoice::Saved ? "はい" : "いいえ");
        SimHarness h(UserAdapter());
        CutShort(h);
        const UnfinishedRun earlier = LeaveUnfinished(h);
        std::vector<std::size_t> journalsAtVersionQuestion;
        h.view.onPreviousAsk = [&](const verup::Question&) {
            h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(c.choice); });
        };
        h.view.onVerAsk = [&] {
            journalsAtVersionQuestion.push_back(FilesIn(Journals(h)).size());
            h.clock.Post(0, [&] { h.engine.VersionAnswered(h.view.TakeVerAnswer()); });
        };
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Done);
        ASSERT_EQ(h.view.previousQuestions.size(), 1u);
        const verup::Question& q = h.view.previousQuestions[0];
        EXPECT_EQ(q.text,
                  "ポート /dev/sim で前回のバージョンアップ（2026/12/15 14:25:30、RV230 2.10 → 2.11）が完了していません。\r\n"
                  "そのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\r\n\r\n"
                  "「いいえ」を選ぶと、本機が現在持っている設定値を書き戻します。");
        EXPECT_TRUE(q.defaultYes);  // the adapter runs its loader alone
        EXPECT_EQ(q.port, "/dev/sim");
        EXPECT_EQ(h.view.Count(Kind::VerAsk), 1);
        // The earlier journal is there at the version question, whatever the answer.
        EXPECT_EQ(journalsAtVersionQuestion, std::vector<std::size_t>{1u});
        EXPECT_EQ(h.sim().CurrentSettings(), c.after);
        EXPECT_TRUE(LoaderAsked(h.sim()));
        EXPECT_TRUE(FilesIn(Journals(h)).empty());
        EXPECT_TRUE(fs::exists(earlier.backup));  // kept
        // Today's listing saved as every run saves it.
        EXPECT_EQ(FilesIn(h.data.path() / "settings").size(), 2u);
        const std::string done = h.view.Boxes().back().text;
        if (c.choice == verup::PreviousRunChoice::Saved) {
            // Both files named: the settings that went back, and what the adapter held before.
            EXPECT_EQ(done, std::string(text::kComplete) + "\r\n" + text::kSettingsFromLine +
                                verup::PathText(earlier.backup) + "\r\n" + text::kAdapterSettingsSavedLine +
                                verup::PathText(Inspect(h.engine).Backup_file()));
        } else {
            EXPECT_EQ(done, text::kComplete);
        }
    }
}

// An update whose runs stopped three times in a row at the same stage: the question says so and
// points to the guide; a run that takes the record up and fails again carries the chain on.
TEST_F(JournalRun, ThreeStopsAtTheSameStageAreSaidWithTheQuestion) {
    for (const int earlier : {1, 2}) {
        SCOPED_TRACE(earlier);
        Config cfg = UserAdapter();
        cfg.loadErr = true;  // this run fails in the transfer too
        SimHarness h(cfg);
        CutShort(h);
        UnfinishedRun r = SampleRun();
        {
            const UnfinishedRun left = LeaveUnfinished(h);
            r = left;
        }
        r.earlierStops.assign(static_cast<std::size_t>(earlier), r.stage);
        ASSERT_TRUE(journal::Update(r).ok);
        h.view.onPreviousAsk = [&](const verup::Question&) {
            h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(verup::PreviousRunChoice::Saved); });
        };
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        ASSERT_EQ(h.view.previousQuestions.size(), 1u);
        const std::string& q = h.view.previousQuestions[0].text;
        const bool warned = q.find(text::kResumeLoop3) != std::string::npos;
        EXPECT_EQ(warned, earlier + 1 >= 3) << q;
        if (warned) {
            EXPECT_NE(q.find(std::string(text::kResumeLoop1) + "3" + text::kResumeLoop2 + r.stage), std::string::npos) << q;
        }
        EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::UpdateFailed);
        // This run's own record carries the chain: the earlier stops and the one it took up.
        const auto left = verup::ListUnfinishedRuns(h.data.path());
        ASSERT_EQ(left.size(), 1u);
        std::vector<std::string> chain(static_cast<std::size_t>(earlier), r.stage);
        chain.push_back(r.stage);
        EXPECT_EQ(left[0].earlierStops, chain);
    }
}

// A run that fails after "はい" leaves a journal that names the saved settings, not today's.
TEST_F(JournalRun, AFailureAfterTheEarlierSettingsWereChosenKeepsNamingThem) {
    Config cfg = UserAdapter();
    cfg.loadErrAfter = 1000;
    SimHarness h(cfg);
    CutShort(h);
    const UnfinishedRun earlier = LeaveUnfinished(h);
    h.view.onPreviousAsk = [&](const verup::Question&) {
        h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(verup::PreviousRunChoice::Saved); });
    };
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::UpdateFailed);
    // This run's journal took over at the erase: one journal, of this port, naming the saved
    // settings and their digest.
    const auto runs = verup::ListUnfinishedRuns(h.data.path());
    ASSERT_EQ(runs.size(), 1u);
    const UnfinishedRun& now = runs[0];
    EXPECT_NE(now.file, earlier.file);
    EXPECT_EQ(now.backup, earlier.backup);
    EXPECT_EQ(now.backupSha256, earlier.backupSha256);
    EXPECT_EQ(now.port, "/dev/sim");
    EXPECT_EQ(now.versionBefore, "0.00");
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Both files: the settings that go back, and the backup of what the adapter held just before.
    fs::path now_backup;  // the one other file in the settings folder: this run's own backup
    for (const auto& f : fs::directory_iterator(earlier.backup.parent_path()))
        if (f.path() != earlier.backup) now_backup = f.path();
    EXPECT_EQ(boxes[0].text, std::string(text::kUpdateFailed) + "\r\n" + text::kBackupLine +
                                 verup::PathText(earlier.backup) + "\r\n" + text::kAdapterSettingsSavedLine +
                                 verup::PathText(now_backup) + "\r\n" + text::kJournalLeft);
    EXPECT_NE(now_backup, earlier.backup);
}

// The firmware went in and the settings did not: the question offers them alone. "はい" saves
// what the adapter holds, then sends the saved settings without a loader or an erase; "いいえ"
// goes on to the version question and leaves the journal while nothing was erased.
TEST_F(JournalRun, TheNewVersionInPlaceOffersTheSettingsAlone) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "はい" : "いいえ");
        SimHarness h(UserAdapter());
        h.sim().PowerOn({Memory::Firmware::Present, "2.11", kFactory});  // the firmware went in
        const UnfinishedRun earlier = LeaveUnfinished(h);
        std::vector<verup::Question> questions;
        h.view.onPreviousAsk = [&](const verup::Question& q) {
            questions.push_back(q);
            h.clock.Post(0, [&] {
                h.engine.PreviousRunAnswered(yes ? verup::PreviousRunChoice::Saved : verup::PreviousRunChoice::Adapter);
            });
        };
        h.view.verAnswer = [] { return ModalResult::Cancel; };
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text,
                  "ポート /dev/sim で前回のバージョンアップ（2026/12/15 14:25:30、RV230 2.10 → 2.11）が完了していません。\r\n"
                  "本機はすでにバージョン 2.11 です。そのときに保存した設定値を本機に書き戻しますか？");
        EXPECT_TRUE(questions[0].defaultYes);
        EXPECT_TRUE(questions[0].restoreOnly);
        EXPECT_FALSE(LoaderAsked(h.sim()));
        // The listing is read once before the question, and with "はい" once more after the
        // replay to check it.
        int listings = 0;
        for (const auto& cmd : h.sim().Commands()) listings += cmd.find("AT&Vset") != std::string::npos ? 1 : 0;
        EXPECT_EQ(listings, yes ? 2 : 1);
        if (yes) {
            EXPECT_EQ(Inspect(h.engine).Settings_verified(), static_cast<int>(kUser.size()));
        }
        if (yes) {
            EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Done);
            EXPECT_EQ(Inspect(h.engine).Run_mode(), RunMode::RestoreSettings);
            EXPECT_EQ(h.view.Count(Kind::VerAsk), 0);
            EXPECT_EQ(h.sim().CurrentSettings(), Replayed(kUser));
            EXPECT_TRUE(FilesIn(Journals(h)).empty());
            // What the adapter held before is on disk, and the message names both files.
            ASSERT_FALSE(Inspect(h.engine).Backup_file().empty());
            EXPECT_EQ(Slurp(Inspect(h.engine).Backup_file()), ListingOf(kFactory));
            EXPECT_EQ(h.view.Boxes().back().text, std::string(text::kRestoreComplete) + "\r\n" +
                                                      text::kSettingsFromLine + verup::PathText(earlier.backup) +
                                                      "\r\n" + text::kAdapterSettingsSavedLine +
                                                      verup::PathText(Inspect(h.engine).Backup_file()));
        } else {
            EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Declined);
            EXPECT_EQ(h.view.Count(Kind::VerAsk), 1);
            EXPECT_EQ(h.sim().CurrentSettings(), kFactory);
            EXPECT_EQ(FilesIn(Journals(h)), std::vector<fs::path>{earlier.file});
        }
    }
}

// The saved settings put back alone, into an adapter that answers "OK" to a setting and does
// not keep it: the listing read back shows it, the run ends as settings not restored with the line
// named, and the earlier run's journal stays so that the next run offers the settings again.
TEST_F(JournalRun, SettingsPutBackAloneAreReadBackAndTheJournalStaysWhenOneIsNotKept) {
    Config cfg = UserAdapter();
    cfg.ignoreSettings = {"ATS0="};
    SimHarness h(cfg);
    h.sim().PowerOn({Memory::Firmware::Present, "2.11", kFactory});  // the firmware went in
    const UnfinishedRun earlier = LeaveUnfinished(h);
    h.view.onPreviousAsk = [&](const verup::Question&) {
        h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(verup::PreviousRunChoice::Saved); });
    };
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(Inspect(h.engine).Run_mode(), RunMode::RestoreSettings);
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::SettingsNotRestored);
    EXPECT_EQ(Inspect(h.engine).Settings_verified(), -1);
    const auto commands = h.sim().Commands();
    EXPECT_EQ(commands.back(), "AT&Vset\r");
    ASSERT_EQ(h.view.settingsChecks.size(), 1u);
    EXPECT_EQ(h.view.settingsChecks[0].differs,
              (std::vector<std::pair<std::string, std::string>>{{"ATS0=2", "ATS0=0"}}));
    ASSERT_FALSE(h.view.Boxes().empty());
    const std::string box = h.view.Boxes().back().text;
    EXPECT_EQ(box.rfind(std::string(text::kRestoreFailed) + "\r\n\r\n" + text::kSettingsDiffer + "\r\nATS0=2 → ATS0=0", 0),
              0u)
        << box;
    // The way out names the earlier run's journal, the one that stays.
    EXPECT_NE(box.find(std::string("ATS0=2 → ATS0=0\r\n\r\n") + text::kSettingsDifferWayOut + "\r\n" +
                       text::kCloseJournalCommand + earlier.file.filename().string()),
              std::string::npos)
        << box;
    EXPECT_EQ(FilesIn(Journals(h)), std::vector<fs::path>{earlier.file});
    EXPECT_TRUE(fs::exists(earlier.backup));
}

// Journals of another product, and journals that cannot be read, are not offered; the run log
// names the ones it ignored; the run goes on as usual and leaves them as they are.
TEST_F(JournalRun, AnotherProductOrADamagedJournalIsNotOffered) {
    SimHarness h(UserAdapter());
    CutShort(h);
    const UnfinishedRun other = LeaveUnfinished(h, "RV450");
    fs::create_directories(Journals(h));
    std::ofstream(Journals(h) / "RV230_20261214-101010.journal") << "ta-verup journal 1\nstate=open\nproduct=RV230\n";
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), RunOutcome::Done);
    EXPECT_EQ(h.view.Count(Kind::PreviousAsk), 0);
    EXPECT_EQ(h.sim().CurrentSettings(), Replayed(kFactory));
    EXPECT_EQ(FilesIn(Journals(h)).size(), 2u);
    EXPECT_TRUE(fs::exists(other.file));
    const std::string log = Slurp(h.engine.Log().Path());
    EXPECT_NE(log.find("run journal ignored: "), std::string::npos) << log;
    EXPECT_NE(log.find("RV230_20261214-101010.journal: field \"version_before\" missing"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace tasim::test
