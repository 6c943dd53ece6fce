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
#include "update/Sha256.h"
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

std::string Slurp(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string ListingOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    return files;
}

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
    EXPECT_TRUE(journal::Parse(journal::Format(r, true)).done);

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
        {"another format", replaced("journal 1", "journal 2")},
        {"unknown field", good + "colour=blue\n"},
        {"repeated field", good + "stage=erase\n"},
        {"unknown stage", replaced("stage=transfer", "stage=flying")},
        {"size not a number", replaced("image_size=20024", "image_size=20k")},
        {"bad escape", replaced("slash", "\\xZZ")},
        {"line without =", good + "nonsense\n"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        const journal::Parsed p = journal::Parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.why.empty());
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
            if (h.engine.Comm_phase == verup::kPhaseErase && h.sim().AllReceived().find("Y") != std::string::npos)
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
    EXPECT_EQ(h.engine.Run_outcome, RunOutcome::UpdateFailed);
    EXPECT_TRUE(journalBeforeErase);
    EXPECT_EQ(stages, (std::vector<std::string>{"erase", "transfer"}));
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
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kUpdateFailed) + "\r\n" + text::kBackupLine + h.SavedBackup() + "\r\n" +
                                 text::kJournalLeft);
}

// The next update on the adapter asks; "はい" puts the saved settings back, "いいえ" the adapter's
// own. Either way today's listing is saved, and the journals are closed once the settings are back.
TEST_F(JournalRun, TheNextUpdateAsksWhichSettingsGoBack) {
    struct Case {
        bool yes;
        std::vector<std::string> after;
    };
    for (const Case& c : {Case{true, Replayed(kUser)}, Case{false, Replayed(kFactory)}}) {
        SCOPED_TRACE(c.yes ? "はい" : "いいえ");
        SimHarness h(UserAdapter());
        CutShort(h);
        const UnfinishedRun earlier = LeaveUnfinished(h);
        std::vector<std::size_t> journalsAtVersionQuestion;
        h.view.onPreviousAsk = [&](const std::string&) {
            h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(c.yes); });
        };
        h.view.onVerAsk = [&] {
            journalsAtVersionQuestion.push_back(FilesIn(Journals(h)).size());
            h.clock.Post(0, [&] { h.engine.VersionAnswered(h.view.TakeVerAnswer()); });
        };
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        EXPECT_EQ(h.engine.Run_outcome, RunOutcome::Done);
        const auto asked = h.view.events;
        std::vector<std::string> questions;
        for (const auto& e : asked)
            if (e.kind == Kind::PreviousAsk) questions.push_back(e.text);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0],
                  "前回のバージョンアップ（2026/12/15 14:25:30、RV230 2.10 → 2.11）は完了していません。\r\n"
                  "そのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\r\n\r\n"
                  "「いいえ」を選ぶと、本機が現在持っている設定値を書き戻します。");
        EXPECT_EQ(h.view.Count(Kind::VerAsk), 1);
        // "いいえ" closes the earlier journal at once; "はい" keeps it until the settings are back.
        EXPECT_EQ(journalsAtVersionQuestion, std::vector<std::size_t>{c.yes ? 1u : 0u});
        EXPECT_EQ(h.sim().CurrentSettings(), c.after);
        EXPECT_TRUE(LoaderAsked(h.sim()));
        EXPECT_TRUE(FilesIn(Journals(h)).empty());
        EXPECT_TRUE(fs::exists(earlier.backup));  // kept
        // Today's listing saved as every run saves it.
        EXPECT_EQ(FilesIn(h.data.path() / "settings").size(), 2u);
        EXPECT_EQ(h.view.Boxes().back().text, text::kComplete);
    }
}

// A run that fails after "はい" leaves a journal that names the saved settings, not today's.
TEST_F(JournalRun, AFailureAfterTheEarlierSettingsWereChosenKeepsNamingThem) {
    Config cfg = UserAdapter();
    cfg.loadErrAfter = 1000;
    SimHarness h(cfg);
    CutShort(h);
    const UnfinishedRun earlier = LeaveUnfinished(h);
    h.view.onPreviousAsk = [&](const std::string&) { h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(true); }); };
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(h.engine.Run_outcome, RunOutcome::UpdateFailed);
    const auto runs = verup::ListUnfinishedRuns(h.data.path());
    ASSERT_EQ(runs.size(), 2u);
    const UnfinishedRun& now = runs[0].file == earlier.file ? runs[1] : runs[0];
    EXPECT_EQ(now.backup, earlier.backup);
    EXPECT_EQ(now.versionBefore, "0.00");
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kUpdateFailed) + "\r\n" + text::kBackupLine +
                                 verup::PathText(earlier.backup) + "\r\n" + text::kJournalLeft);
}

// The firmware went in and the settings did not: the question offers them alone. "はい" sends
// them without a listing, a loader or an erase; "いいえ" goes on to the version question.
TEST_F(JournalRun, TheNewVersionInPlaceOffersTheSettingsAlone) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "はい" : "いいえ");
        SimHarness h(UserAdapter());
        h.sim().PowerOn({Memory::Firmware::Present, "2.11", kFactory});  // the firmware went in
        LeaveUnfinished(h);
        std::vector<std::string> questions;
        h.view.onPreviousAsk = [&](const std::string& q) {
            questions.push_back(q);
            h.clock.Post(0, [&] { h.engine.PreviousRunAnswered(yes); });
        };
        h.view.verAnswer = [] { return ModalResult::Cancel; };
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/sim", 115200));
        ASSERT_TRUE(h.RunToEnd());
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "本機はすでにバージョン 2.11 です。前回保存した設定値を本機に書き戻しますか？");
        EXPECT_FALSE(LoaderAsked(h.sim()));
        EXPECT_TRUE(FilesIn(Journals(h)).empty());
        if (yes) {
            EXPECT_EQ(h.engine.Run_outcome, RunOutcome::Done);
            EXPECT_EQ(h.engine.Run_mode, RunMode::RestoreSettings);
            EXPECT_EQ(h.view.Count(Kind::VerAsk), 0);
            EXPECT_EQ(h.sim().CurrentSettings(), Replayed(kUser));
            const auto commands = h.sim().Commands();
            for (const auto& cmd : commands) EXPECT_EQ(cmd.find("AT&V"), std::string::npos) << cmd;
            EXPECT_EQ(h.view.Boxes().back().text, text::kRestoreComplete);
        } else {
            EXPECT_EQ(h.engine.Run_outcome, RunOutcome::Declined);
            EXPECT_EQ(h.view.Count(Kind::VerAsk), 1);
            EXPECT_EQ(h.sim().CurrentSettings(), kFactory);
        }
    }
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
    EXPECT_EQ(h.engine.Run_outcome, RunOutcome::Done);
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
