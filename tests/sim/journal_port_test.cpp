// Saved settings go back only into the adapter they came from. Adapter A's update was cut short
// on its port; the runs that follow, on the virtual clock with simulated adapters: a healthy
// adapter B on another port (alone and as one of several ports), B put on A's port, A itself
// back with its loader alone, on its other firmware area or on the new version, A already
// holding the saved settings; journals whose backup must not be sent; a journal that cannot be
// written; and what each answer to the question leaves behind.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimSupport.h"
#include "files/Files.h"
#include "update/Journal.h"
#include "image/Sha256.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

namespace fs = std::filesystem;
using verup::PreviousRunChoice;
using verup::Question;
using verup::RunOutcome;
using verup::UnfinishedRun;
using Kind = verup::test::RecordingView::Kind;
namespace text = verup::text;
namespace journal = verup::journal;

// A's settings (the ones its journal saved), B's own, and what both hold after a load cut short.
const std::vector<std::string> kSettingsA = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2", "ATS40=311112222"};
const std::vector<std::string> kSettingsB = {"ATE1M1Q1V0X4", "ATS0=1", "AT&D2", "ATS40=633334444"};
const std::vector<std::string> kFactory = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"};
std::vector<std::string> Replayed(std::vector<std::string> lines) {
    lines[0] = "ATE0M1Q0V1X4";
    return lines;
}

const char* kPortA = "/dev/simA";
const char* kPortB = "/dev/simB";

// Did the adapter get a command that changes it: the loader, the restart to the other area, or
// a settings line?
bool AnythingChanged(const TaSim& sim) {
    for (const auto& c : sim.Commands()) {
        if (c.find("AT&Vlup") != std::string::npos || c.find("AT%MLR") != std::string::npos ||
            c.find("AT&W") != std::string::npos || c.find("ATS0") != std::string::npos)
            return true;
    }
    return false;
}

struct PortJournal : ::testing::Test {
    TestImage img = MakeImage("RV230_211.bin", "2.11", "RV230", "0000A000", 3000);
    verup::test::TempDir data{"verup_shared_data"};

    // A's update, cut short after the erase on kPortA: its journal and backup in `data`.
    UnfinishedRun LeaveA(const std::string& stage = journal::kStageTransfer, bool twoAreas = false) {
        const fs::path settings = data.path() / "settings";
        fs::create_directories(settings);
        UnfinishedRun r;
        r.product = "RV230";
        r.versionBefore = "2.10";
        r.imagePath = img.path;
        r.imageVersion = "2.11";
        r.imageSize = static_cast<std::int64_t>(fs::file_size(img.path));
        r.imageSha256 = "-";
        r.backup = settings / "RV230_2.10_20261215-142530.txt";
        std::ofstream(r.backup, std::ios::binary) << ListingOf(kSettingsA);
        r.backupSha256 = verup::Sha256Hex(ListingOf(kSettingsA));
        r.started = "2026-12-15 14:25:30";
        r.stage = stage;
        r.port = kPortA;
        r.twoAreas = twoAreas;
        EXPECT_TRUE(journal::Create(data.path(), r).ok);
        return r;
    }
    // An adapter of the product with its own settings (it takes them back), its firmware whole
    // (holding `holding`, its own unless given) or cut short (the loader or the other area runs,
    // with the factory settings).
    std::unique_ptr<SimHarness> Adapter(const std::vector<std::string>& own,
                                        Memory::Firmware firmware = Memory::Firmware::Present,
                                        const std::string& version = "2.10", bool twoAreas = false,
                                        std::optional<std::vector<std::string>> holding = std::nullopt) {
        Config cfg = ConfigFor(img);
        cfg.settings = own;
        cfg.factorySettings = kFactory;
        cfg.firmArea = twoAreas;
        auto h = std::make_unique<SimHarness>(cfg);
        h->sim().PowerOn({firmware, version, holding.value_or(own)});
        h->engine.SetDataFolder(data.path());
        return h;
    }
    // Starts an update on `port` and runs it to its end; the previous-run question is answered
    // with `answer` when it is asked (nothing: the view cannot ask, as without a terminal).
    void Update(SimHarness& h, const char* port, std::optional<PreviousRunChoice> answer) {
        h.view.canAskPrevious = answer.has_value();
        if (answer) {
            h.view.onPreviousAsk = [&h, a = *answer](const Question&) {
                h.clock.Post(0, [&h, a] { h.engine.PreviousRunAnswered(a); });
            };
        }
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, port, 115200));
        ASSERT_TRUE(h.RunToEnd());
    }
    std::vector<fs::path> Journals() const { return FilesIn(data.path() / "journal"); }
};


// A's listing held a page header (a line that is not a command). The backup the program saved is
// its own: the journal's digest, or the program's record of it, says so; it is offered, said to
// hold a line that is not sent, and put back without that line. The same file edited by hand is
// not offered, as before.
TEST_F(PortJournal, OwnBackupWithAPageHeaderIsOfferedAndPutBackWithoutIt) {
    const std::string header = "*** RV230 SETTINGS ***";
    std::vector<std::string> listed = kSettingsA;
    listed.insert(listed.begin() + 2, header);
    const std::string backup = ListingOf(listed);
    struct Case {
        const char* name;
        bool journalDigest;  // the journal recorded the backup's digest
        bool record;         // the program's own record of it (a backup saved by this program)
        const char* why;     // not offered, why; nullptr: offered
    };
    const std::vector<Case> cases = {
        {"the journal's digest", true, false, nullptr},
        {"the program's record (a journal without the digest)", false, true, nullptr},
        {"edited by hand: neither", false, false, text::kJournalBackupBadLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnfinishedRun a = LeaveA();
        std::ofstream(a.backup, std::ios::binary | std::ios::trunc) << backup;
        a.backupSha256 = c.journalDigest ? verup::Sha256Hex(backup) : std::string();
        ASSERT_TRUE(journal::Update(a).ok);
        fs::remove_all(data.path() / verup::kDigestsFolder);
        if (c.record) {
            ASSERT_EQ(verup::RecordOwnBackup(data.path(), backup), "");
        }
        const std::string problem = verup::UnfinishedRunProblem(a, data.path());
        auto h = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00");
        Update(*h, kPortA, PreviousRunChoice::Saved);
        EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::Done);
        for (const auto& r : h->sim().Log()) EXPECT_EQ(r.bytes.find("***"), std::string::npos) << r.bytes;
        if (c.why == nullptr) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(h->view.previousQuestions.size(), 1u);
            EXPECT_EQ(h->sim().CurrentSettings(), Replayed(kSettingsA));
            ASSERT_EQ(h->view.notices.size(), 1u);
            EXPECT_EQ(h->view.notices[0], std::string(text::kOwnBackupLinesSkipped1) + "1" +
                                              text::kOwnBackupLinesSkipped2 + "\n" + verup::PathText(a.backup));
            ASSERT_EQ(h->view.settingsChecks.size(), 1u);
            EXPECT_EQ(h->view.settingsChecks[0].notReplayed, std::vector<std::string>{header});
            EXPECT_TRUE(h->view.settingsChecks[0].ok());
            EXPECT_TRUE(Journals().empty());
        } else {
            EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
            EXPECT_TRUE(h->view.previousQuestions.empty());
            EXPECT_EQ(h->sim().CurrentSettings(), Replayed(kFactory));
            EXPECT_EQ(Journals(), std::vector<fs::path>{a.file});
        }
        for (const auto& j : Journals()) fs::remove(j);
    }
}

// A healthy adapter B of the same product on another port: not offered A's settings, whether
// it runs alone with a window, without a terminal, or as one of several ports; it ends with its
// own settings, and A's journal stays for A's port, where it is still offered.
TEST_F(PortJournal, AnotherPortKeepsItsOwnSettingsAndLeavesTheJournal) {
    struct Case {
        const char* name;
        std::optional<PreviousRunChoice> answer;
        bool gang;
    };
    for (const Case& c : {Case{"window", PreviousRunChoice::Saved, false}, Case{"no terminal", std::nullopt, false},
                          Case{"several ports", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        const UnfinishedRun a = LeaveA();
        auto b = Adapter(kSettingsB);
        if (c.gang) b->engine.SetGang(std::make_shared<verup::JournalClaims>());
        Update(*b, kPortB, c.answer);
        EXPECT_EQ(Inspect(b->engine).Run_outcome(), RunOutcome::Done);
        EXPECT_TRUE(b->view.previousQuestions.empty());
        EXPECT_EQ(b->sim().CurrentSettings(), Replayed(kSettingsB));
        EXPECT_EQ(Journals(), std::vector<fs::path>{a.file});
        ASSERT_EQ(b->view.notices.size(), 1u);
        EXPECT_EQ(b->view.notices[0], std::string(text::kPreviousOtherPort) + kPortA + "（2026/12/15 14:25:30）");

        // A on its own port, with its loader alone: offered.
        auto again = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00");
        Update(*again, kPortA, PreviousRunChoice::Saved);
        EXPECT_EQ(Inspect(again->engine).Run_outcome(), RunOutcome::Done);
        EXPECT_EQ(again->view.previousQuestions.size(), 1u);
        EXPECT_EQ(again->sim().CurrentSettings(), Replayed(kSettingsA));
        EXPECT_TRUE(Journals().empty());
        fs::remove_all(data.path());
    }
}

// Several ports at once share the journals out: the one of kPortA goes to the run on kPortA
// alone, and a journal that names no port (the first format) goes to none of them. A, back on its
// port with its loader alone, gets its settings only with the person's word (the command line's
// --settings previous answers the question "はい"); without it nothing changes.
TEST_F(PortJournal, SeveralPortsTakeEachTheirOwnJournalAndNoneOfAPortUnknown) {
    for (const bool word : {false, true}) {
        SCOPED_TRACE(word ? "はい" : "nobody to ask");
        const UnfinishedRun a = LeaveA();
        fs::create_directories(data.path() / "journal");
        std::ofstream(data.path() / "journal" / "RV230_20261214-101010.journal")
            << "ta-verup journal 1\nstate=open\nproduct=RV230\nversion_before=2.10\nimage_path=" << img.path
            << "\nimage_version=2.11\nimage_size=3024\nimage_sha256=-\nbackup=" << verup::PathText(a.backup)
            << "\nstarted=2026-12-14 10:10:10\nstage=erase\n";
        const auto claims = std::make_shared<verup::JournalClaims>();
        auto onA = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00", false, kFactory);
        auto onB = Adapter(kSettingsB);
        onA->engine.SetGang(claims);
        onB->engine.SetGang(claims);
        Update(*onB, kPortB, std::nullopt);
        Update(*onA, kPortA, word ? std::optional<PreviousRunChoice>(PreviousRunChoice::Saved) : std::nullopt);
        EXPECT_EQ(Inspect(onB->engine).Run_outcome(), RunOutcome::Done);
        EXPECT_EQ(onB->sim().CurrentSettings(), Replayed(kSettingsB));
        EXPECT_TRUE(onB->view.previousQuestions.empty());
        // A's question names its own port's journal.
        ASSERT_EQ(onA->view.previousQuestions.size(), 1u);
        EXPECT_EQ(onA->view.previousQuestions[0].port, kPortA);
        EXPECT_FALSE(onA->view.previousQuestions[0].otherPort);
        if (word) {
            EXPECT_EQ(Inspect(onA->engine).Run_outcome(), RunOutcome::Done);
            EXPECT_EQ(onA->sim().CurrentSettings(), Replayed(kSettingsA));
        } else {
            EXPECT_EQ(Inspect(onA->engine).Run_outcome(), RunOutcome::DecisionNeeded);
            EXPECT_FALSE(AnythingChanged(onA->sim()));
            EXPECT_EQ(onA->sim().CurrentSettings(), kFactory);
        }
        // The journal of no port is left for a run of one port, with its question.
        std::vector<std::string> left;
        for (const auto& f : Journals()) left.push_back(f.filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected{"RV230_20261214-101010.journal"};
        if (!word) expected.push_back(a.file.filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        fs::remove_all(data.path());
    }
}

// Two adapters whose updates were cut short at once, both back with their loader alone (and
// perhaps with their cables swapped: the loader cannot tell): without anyone's word neither gets
// a settings line and both journals stay; with it each port takes its own journal, once.
TEST_F(PortJournal, TwoCutShortBothAtTheLoaderNeedThePersonsWord) {
    for (const bool word : {false, true}) {
        SCOPED_TRACE(word ? "はい (--settings previous)" : "nobody to ask");
        const UnfinishedRun a = LeaveA();
        // B's journal: the same update cut short on kPortB, a second later.
        UnfinishedRun b = a;
        b.file.clear();
        b.backup = data.path() / "settings" / "RV230_2.10_20261215-142531.txt";
        std::ofstream(b.backup, std::ios::binary) << ListingOf(kSettingsB);
        b.backupSha256 = verup::Sha256Hex(ListingOf(kSettingsB));
        b.started = "2026-12-15 14:25:31";
        b.port = kPortB;
        ASSERT_TRUE(journal::Create(data.path(), b).ok);
        const auto claims = std::make_shared<verup::JournalClaims>();
        auto onA = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00", false, kFactory);
        auto onB = Adapter(kSettingsB, Memory::Firmware::Partial, "0.00", false, kFactory);
        onA->engine.SetGang(claims);
        onB->engine.SetGang(claims);
        const auto answer = word ? std::optional<PreviousRunChoice>(PreviousRunChoice::Saved) : std::nullopt;
        Update(*onA, kPortA, answer);
        Update(*onB, kPortB, answer);
        for (auto* h : {onA.get(), onB.get()}) {
            ASSERT_EQ(h->view.previousQuestions.size(), 1u);
            EXPECT_FALSE(h->view.previousQuestions[0].otherPort);
        }
        EXPECT_EQ(onA->view.previousQuestions[0].port, kPortA);
        EXPECT_EQ(onB->view.previousQuestions[0].port, kPortB);
        // B's journal, the newer, is named to A in a notice (A's own is found after it; B's own,
        // the newest, is found before any other).
        EXPECT_EQ(onA->view.notices,
                  std::vector<std::string>{std::string(text::kPreviousOtherPort) + kPortB + "（2026/12/15 14:25:31）"});
        EXPECT_TRUE(onB->view.notices.empty());
        if (word) {
            EXPECT_EQ(Inspect(onA->engine).Run_outcome(), RunOutcome::Done);
            EXPECT_EQ(Inspect(onB->engine).Run_outcome(), RunOutcome::Done);
            EXPECT_EQ(onA->sim().CurrentSettings(), Replayed(kSettingsA));
            EXPECT_EQ(onB->sim().CurrentSettings(), Replayed(kSettingsB));
            EXPECT_TRUE(Journals().empty());
        } else {
            for (auto* h : {onA.get(), onB.get()}) {
                EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::DecisionNeeded);
                EXPECT_FALSE(AnythingChanged(h->sim()));
                EXPECT_EQ(h->sim().CurrentSettings(), kFactory);
            }
            EXPECT_EQ(Journals().size(), 2u);
        }
        fs::remove_all(data.path());
    }
}

// The adapter with its loader alone on a port with no journal of its own (the COM number
// changed), while unfinished updates of the product exist for other ports: each is offered in a
// question of its own, newest first, naming its port and date ("いいえ" the default when there
// are several). The first "はい" takes that one's settings; "いいえ" to all goes on with none of
// them and says so; Esc ends the run before anything changes; nobody to ask: nothing changes.
TEST_F(PortJournal, TheLoaderAloneOnANewPortIsOfferedTheOtherPortsJournals) {
    const char* kPortC = "/dev/simC";
    struct Case {
        const char* name;
        int journals;                            // 1: A's; 2: A's and an older one of kPortB
        std::vector<std::optional<PreviousRunChoice>> answers;  // in turn; nullopt: nobody to ask
        RunOutcome outcome;
        std::vector<std::string> after;
        std::size_t journalsLeft;
    };
    const std::vector<Case> cases = {
        {"one, はい", 1, {PreviousRunChoice::Saved}, RunOutcome::Done, Replayed(kSettingsA), 0},
        {"one, いいえ", 1, {PreviousRunChoice::Adapter}, RunOutcome::Done, Replayed(kFactory), 1},
        {"one, Esc", 1, {PreviousRunChoice::NotNow}, RunOutcome::Declined, kFactory, 1},
        {"one, nobody to ask", 1, {std::nullopt}, RunOutcome::DecisionNeeded, kFactory, 1},
        {"two, いいえ then はい", 2, {PreviousRunChoice::Adapter, PreviousRunChoice::Saved}, RunOutcome::Done,
         Replayed(kSettingsB), 1},
        {"two, いいえ to both", 2, {PreviousRunChoice::Adapter, PreviousRunChoice::Adapter}, RunOutcome::Done,
         Replayed(kFactory), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnfinishedRun a = LeaveA();
        if (c.journals == 2) {
            UnfinishedRun b = a;
            b.file.clear();
            b.backup = data.path() / "settings" / "RV230_2.10_20261214-101010.txt";
            std::ofstream(b.backup, std::ios::binary) << ListingOf(kSettingsB);
            b.backupSha256 = verup::Sha256Hex(ListingOf(kSettingsB));
            b.started = "2026-12-14 10:10:10";
            b.port = kPortB;
            ASSERT_TRUE(journal::Create(data.path(), b).ok);
        }
        // The adapter takes back the settings that are its own: B's in the case that takes them.
        const bool takesB = c.after == Replayed(kSettingsB);
        auto h = Adapter(takesB ? kSettingsB : kSettingsA, Memory::Firmware::Partial, "0.00", false, kFactory);
        h->view.canAskPrevious = c.answers.front().has_value();
        std::size_t asked = 0;
        h->view.onPreviousAsk = [&](const Question&) {
            ASSERT_LT(asked, c.answers.size());
            const PreviousRunChoice answer = *c.answers[asked++];
            h->clock.Post(0, [&h, answer] { h->engine.PreviousRunAnswered(answer); });
        };
        ASSERT_TRUE(h->engine.Bt_jikkouClick(img.path, kPortC, 115200));
        ASSERT_TRUE(h->RunToEnd());
        EXPECT_EQ(Inspect(h->engine).Run_outcome(), c.outcome);
        EXPECT_EQ(h->sim().CurrentSettings(), c.after);
        EXPECT_EQ(Journals().size(), c.journalsLeft);
        // The other ports' journals are named in notices, as the windows show them.
        EXPECT_NE(std::find(h->view.notices.begin(), h->view.notices.end(),
                            std::string(text::kPreviousOtherPort) + kPortA + "（2026/12/15 14:25:30）"),
                  h->view.notices.end());
        const auto& qs = h->view.previousQuestions;
        ASSERT_EQ(qs.size(), c.answers.size());
        const std::vector<std::string> ports = {kPortA, kPortB};
        const std::vector<std::string> dates = {"2026/12/15 14:25:30", "2026/12/14 10:10:10"};
        for (std::size_t i = 0; i < qs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(qs[i].otherPort);
            EXPECT_EQ(qs[i].port, ports[i]);  // newest first
            EXPECT_EQ(qs[i].started, dates[i]);
            EXPECT_EQ(qs[i].thisPort, kPortC);
            EXPECT_EQ(qs[i].candidate, static_cast<int>(i) + 1);
            EXPECT_EQ(qs[i].candidates, c.journals);
            EXPECT_EQ(qs[i].defaultYes, c.journals == 1);
            std::string expected = "ポート " + ports[i] + " で前回のバージョンアップ（" + dates[i] +
                                   "、RV230 2.10 → 2.11" + text::kOtherPortAsk1 + kPortC + text::kOtherPortAsk2;
            if (c.journals == 2)
                expected += text::kOtherPortCount1 + std::string("2") + text::kOtherPortCount2 +
                            std::to_string(i + 1) + text::kOtherPortCount3;
            EXPECT_EQ(qs[i].text, expected);
        }
        const auto boxes = h->view.Boxes();
        if (c.outcome == RunOutcome::DecisionNeeded) {
            EXPECT_FALSE(AnythingChanged(h->sim()));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, std::string(text::kOtherPortOpening1) + kPortC + text::kOtherPortOpening2 +
                                         "\r\n  ポート " + kPortA + "（2026/12/15 14:25:30）\r\n" +
                                         text::kDecisionNeededOtherPort);
        }
        if (c.outcome == RunOutcome::Declined) {
            EXPECT_FALSE(AnythingChanged(h->sim()));
        }
        const bool noneTaken = c.outcome == RunOutcome::Done && c.after == Replayed(kFactory);
        if (noneTaken) {
            // Said in a notice and in the end message.
            EXPECT_NE(std::find(h->view.notices.begin(), h->view.notices.end(), text::kOtherPortsNotTaken),
                      h->view.notices.end());
            ASSERT_FALSE(boxes.empty());
            EXPECT_NE(boxes.back().text.find(text::kOtherPortsNotTaken), std::string::npos) << boxes.back().text;
        }
        if (c.outcome == RunOutcome::Done && !noneTaken) {
            ASSERT_FALSE(boxes.empty());
            EXPECT_NE(boxes.back().text.find(text::kSettingsFromLine), std::string::npos) << boxes.back().text;
        }
        fs::remove_all(data.path());
    }
}

// Several ports at once: another port's journal offered on a new port, taken meanwhile by the
// run on its own port, is not taken a second time even after "はい": nothing changes.
TEST_F(PortJournal, AnotherPortsJournalTakenMeanwhileIsNotTakenAgain) {
    const UnfinishedRun a = LeaveA();
    const auto claims = std::make_shared<verup::JournalClaims>();
    auto h = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00", false, kFactory);
    h->engine.SetGang(claims);
    h->view.canAskPrevious = true;
    h->view.onPreviousAsk = [&](const Question& q) {
        EXPECT_TRUE(q.otherPort);
        claims->taken.push_back(a.file);  // the run on kPortA found it first
        h->clock.Post(0, [&] { h->engine.PreviousRunAnswered(PreviousRunChoice::Saved); });
    };
    ASSERT_TRUE(h->engine.Bt_jikkouClick(img.path, "/dev/simC", 115200));
    ASSERT_TRUE(h->RunToEnd());
    EXPECT_EQ(h->view.previousQuestions.size(), 1u);
    EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::DecisionNeeded);
    EXPECT_FALSE(AnythingChanged(h->sim()));
    EXPECT_EQ(Journals(), std::vector<fs::path>{a.file});
    const auto boxes = h->view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kPreviousNotOffered) + verup::PathText(a.file) + "\r\n" + text::kJournalTaken);
}

// B put on A's port (the same name): the question names the port, says the settings may be
// another adapter's and has "いいえ" as its default; without anyone to ask the run stops before
// anything changes; "いいえ" keeps B's settings and Esc ("not now") changes nothing at all.
TEST_F(PortJournal, AnotherAdapterOnThePortIsAskedWithNoAsTheDefault) {
    {
        SCOPED_TRACE("no terminal");
        const UnfinishedRun a = LeaveA();
        auto b = Adapter(kSettingsB);
        Update(*b, kPortA, std::nullopt);
        EXPECT_EQ(Inspect(b->engine).Run_outcome(), RunOutcome::DecisionNeeded);
        EXPECT_FALSE(AnythingChanged(b->sim()));
        EXPECT_EQ(b->sim().CurrentSettings(), kSettingsB);
        EXPECT_EQ(Journals(), std::vector<fs::path>{a.file});
        const auto boxes = b->view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "ポート /dev/simA で前回のバージョンアップ（2026/12/15 14:25:30、RV230 2.10 → 2.11）"
                                 "が完了していません。\r\n" +
                                     std::string(text::kDecisionNeeded));
        fs::remove_all(data.path());
    }
    struct Case {
        PreviousRunChoice answer;
        RunOutcome outcome;
        std::vector<std::string> after;
        bool journalLeft;
    };
    for (const Case& c : {Case{PreviousRunChoice::Adapter, RunOutcome::Done, Replayed(kSettingsB), false},
                          Case{PreviousRunChoice::NotNow, RunOutcome::Declined, kSettingsB, true}}) {
        SCOPED_TRACE(c.answer == PreviousRunChoice::Adapter ? "いいえ" : "Esc");
        const UnfinishedRun a = LeaveA();
        auto b = Adapter(kSettingsB);
        Update(*b, kPortA, c.answer);
        ASSERT_EQ(b->view.previousQuestions.size(), 1u);
        const Question& q = b->view.previousQuestions[0];
        EXPECT_FALSE(q.defaultYes);
        EXPECT_EQ(q.port, kPortA);
        EXPECT_EQ(q.text, "ポート /dev/simA で前回のバージョンアップ（2026/12/15 14:25:30、RV230 2.10 → 2.11）"
                          "が完了していません。\r\n"
                          "そのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\r\n\r\n"
                          "「いいえ」を選ぶと、本機が現在持っている設定値を書き戻します。" +
                              std::string(text::kPreviousOtherAdapter1) + "2.10" + text::kPreviousOtherAdapter2);
        EXPECT_EQ(Inspect(b->engine).Run_outcome(), c.outcome);
        EXPECT_EQ(b->sim().CurrentSettings(), c.after);
        EXPECT_EQ(!Journals().empty(), c.journalLeft);
        if (c.journalLeft) {
            EXPECT_FALSE(AnythingChanged(b->sim()));
        }
        fs::remove_all(data.path());
    }
}

// A back on its own port, with its loader alone (0.00), on its other firmware area, or already on
// the new version: the question comes with "はい" as its default, and without anyone to ask
// nothing changes (the loader alone is no proof of the adapter either).
TEST_F(PortJournal, TheSameAdapterBackOnItsPort) {
    struct Case {
        const char* name;
        Memory::Firmware firmware;
        std::string version;
        bool twoAreas;
        RunOutcome withoutTerminal;
    };
    for (const Case& c : {Case{"loader alone", Memory::Firmware::Partial, "0.00", false, RunOutcome::DecisionNeeded},
                          Case{"other area", Memory::Firmware::Partial, "2.10", true, RunOutcome::DecisionNeeded},
                          Case{"new version", Memory::Firmware::Present, "2.11", false, RunOutcome::DecisionNeeded}}) {
        SCOPED_TRACE(c.name);
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(terminal ? "asked" : "no terminal");
            LeaveA(journal::kStageTransfer, c.twoAreas);
            auto h = Adapter(kSettingsA, c.firmware, c.version, c.twoAreas, kFactory);
            Update(*h, kPortA, terminal ? std::optional<PreviousRunChoice>(PreviousRunChoice::Saved) : std::nullopt);
            ASSERT_EQ(h->view.previousQuestions.size(), 1u);
            EXPECT_TRUE(h->view.previousQuestions[0].defaultYes);
            const RunOutcome expected = terminal ? RunOutcome::Done : c.withoutTerminal;
            EXPECT_EQ(Inspect(h->engine).Run_outcome(), expected);
            if (expected == RunOutcome::Done) {
                EXPECT_EQ(h->sim().CurrentSettings(), Replayed(kSettingsA));
                EXPECT_TRUE(Journals().empty());
                // What the adapter held before the saved settings went over it is on disk.
                bool kept = false;
                for (const auto& f : FilesIn(data.path() / "settings")) kept = kept || Slurp(f) == ListingOf(kFactory);
                EXPECT_TRUE(kept);
            } else {
                EXPECT_FALSE(AnythingChanged(h->sim()));
                EXPECT_EQ(h->sim().CurrentSettings(), kFactory);
                EXPECT_EQ(Journals().size(), 1u);
            }
            fs::remove_all(data.path());
        }
    }
}

// The adapter already holds the saved settings (the journal survived a stop before the erase):
// nothing is asked, the update goes on as usual, and the journal is closed by its success.
TEST_F(PortJournal, SettingsAlreadyInPlaceAreNotAskedFor) {
    LeaveA(journal::kStageLoader);
    auto h = Adapter(kSettingsA);
    Update(*h, kPortA, std::nullopt);
    EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::Done);
    EXPECT_TRUE(h->view.previousQuestions.empty());
    EXPECT_EQ(h->sim().CurrentSettings(), Replayed(kSettingsA));
    EXPECT_TRUE(Journals().empty());
}

// The stable identity decides where the system has one: the same adapter under another name is
// offered its settings as its port's; another adapter under the same name is not (it is offered
// them only as another port's, its loader alone running on a port with no journal of its own).
// Either way the question's "はい" takes them and nobody to ask changes nothing.
TEST_F(PortJournal, TheStableIdentityDecidesOverTheName) {
    struct Case {
        const char* name;
        const char* port;
        std::string identity;
        bool thisPorts;
    };
    for (const Case& c : {Case{"same adapter, new name", "/dev/simB", "usb:0403:6001:A1B2", true},
                          Case{"other adapter, same name", kPortA, "usb:0403:6001:ZZZZ", false}}) {
        SCOPED_TRACE(c.name);
        for (const bool word : {false, true}) {
            SCOPED_TRACE(word ? "はい" : "nobody to ask");
            UnfinishedRun a = LeaveA();
            a.portId = "usb:0403:6001:A1B2";
            ASSERT_TRUE(journal::Update(a).ok);
            auto h = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00", false, kFactory);
            h->engine.SetPortIdentity([id = c.identity](const std::string&) { return id; });
            Update(*h, c.port, word ? std::optional<PreviousRunChoice>(PreviousRunChoice::Saved) : std::nullopt);
            ASSERT_EQ(h->view.previousQuestions.size(), 1u);
            EXPECT_EQ(h->view.previousQuestions[0].otherPort, !c.thisPorts);
            EXPECT_EQ(Inspect(h->engine).Run_outcome(), word ? RunOutcome::Done : RunOutcome::DecisionNeeded);
            EXPECT_EQ(h->sim().CurrentSettings(), word ? Replayed(kSettingsA) : kFactory);
            EXPECT_EQ(Journals().empty(), word);
            fs::remove_all(data.path());
        }
    }
}

// A journal whose backup is not a settings file of the data folder is not offered, and nothing
// of it reaches the adapter: the run goes on with the adapter's own settings.
TEST_F(PortJournal, ABackupThatMustNotBeSentIsNotOffered) {
    verup::test::TempDir outside("verup_outside");
    const std::string secret = "root:x:0:0:root:/root:/bin/bash\n";
    struct Case {
        const char* name;
        std::function<void(UnfinishedRun&)> spoil;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"outside the settings folder",
         [&](UnfinishedRun& r) {
             r.backup = outside.path() / "passwd";
             std::ofstream(r.backup) << secret;
             r.backupSha256.clear();
         },
         text::kJournalBackupOutside},
        {"a link out of the settings folder",
         [&](UnfinishedRun& r) {
             std::ofstream(outside.path() / "passwd") << "ATS0=9\r\n";
             fs::remove(r.backup);
             fs::create_symlink(outside.path() / "passwd", r.backup);
             r.backupSha256.clear();
         },
         text::kJournalBackupOutside},
        {"a relative path",
         [&](UnfinishedRun& r) { r.backup = fs::path("settings") / r.backup.filename(); },
         text::kJournalBackupNotAbsolute},
        {"a FIFO",
         [&](UnfinishedRun& r) {
             fs::remove(r.backup);
             ASSERT_EQ(mkfifo(r.backup.c_str(), 0600), 0);
         },
         text::kJournalBackupUnreadable},
        {"control bytes and a dial command",
         [&](UnfinishedRun& r) {
             std::ofstream(r.backup, std::ios::binary | std::ios::trunc) << "ATS0=2\r\n\x1b[2JATD0311112222\r\n";
             r.backupSha256.clear();
         },
         text::kJournalBackupBadLine},
        {"changed after it was saved",
         [&](UnfinishedRun& r) { std::ofstream(r.backup, std::ios::binary | std::ios::app) << "ATD0311112222\r\n"; },
         text::kJournalBackupChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnfinishedRun a = LeaveA();
        c.spoil(a);
        ASSERT_TRUE(journal::Update(a).ok);
        EXPECT_NE(verup::UnfinishedRunProblem(a, data.path()).find(c.why), std::string::npos)
            << verup::UnfinishedRunProblem(a, data.path());
        auto h = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00");
        Update(*h, kPortA, PreviousRunChoice::Saved);
        EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::Done);
        EXPECT_TRUE(h->view.previousQuestions.empty());
        EXPECT_EQ(h->sim().CurrentSettings(), Replayed(kFactory));
        const std::string sent = h->sim().AllReceived();
        EXPECT_EQ(sent.find("root:x"), std::string::npos);
        EXPECT_EQ(sent.find("ATD"), std::string::npos);
        EXPECT_EQ(sent.find("ATS0=9"), std::string::npos);
        ASSERT_EQ(h->view.notices.size(), 1u);
        EXPECT_NE(h->view.notices[0].find(c.why), std::string::npos) << h->view.notices[0];
        EXPECT_EQ(Journals(), std::vector<fs::path>{a.file});  // left for the user to see
        fs::remove_all(data.path());
    }
}

// No erase without a journal: when it cannot be written the run ends as a backup that cannot
// be saved, before the loader is asked for.
TEST_F(PortJournal, NoJournalNoLoader) {
    auto h = Adapter(kSettingsB);
    fs::create_directories(data.path());
    std::ofstream(data.path() / "journal") << "not a folder";
    Update(*h, kPortB, std::nullopt);
    EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::BackupFailed);
    EXPECT_FALSE(AnythingChanged(h->sim()));
    const auto boxes = h->view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(text::kBackupFailed, 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(verup::PathText(data.path() / "journal")), std::string::npos);
}

// What each answer leaves: "いいえ" (or Esc) and then "いいえ" to the version question leave the
// earlier journal as it was; "いいえ" and "はい" close it once this run's erase starts, when this
// run's own journal is there.
TEST_F(PortJournal, TheEarlierJournalGoesOnlyWhenThisRunsErases) {
    struct Case {
        PreviousRunChoice first;
        bool versionYes;
    };
    for (const Case& c : {Case{PreviousRunChoice::NotNow, false}, Case{PreviousRunChoice::Adapter, false},
                          Case{PreviousRunChoice::Adapter, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + (c.versionYes ? " はい" : " いいえ"));
        const UnfinishedRun a = LeaveA();
        auto h = Adapter(kSettingsA, Memory::Firmware::Partial, "0.00");
        h->view.verAnswer = [yes = c.versionYes] {
            return yes ? verup::test::ModalResult::Ok : verup::test::ModalResult::Cancel;
        };
        std::vector<std::vector<fs::path>> duringTransfer;
        h->view.canAskPrevious = true;
        h->view.onPreviousAsk = [&](const Question&) {
            h->clock.Post(0, [&] { h->engine.PreviousRunAnswered(c.first); });
        };
        ASSERT_TRUE(h->engine.Bt_jikkouClick(img.path, kPortA, 115200));
        ASSERT_TRUE(h->clock.AdvanceUntil(
            [&] {
                if (Inspect(h->engine).Comm_phase() == verup::kPhaseTransfer && duringTransfer.empty()) duringTransfer.push_back(Journals());
                return !h->engine.RunActive();
            },
            10 * 60 * 1000));
        if (!c.versionYes) {
            EXPECT_EQ(Journals(), std::vector<fs::path>{a.file});
            EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::Declined);
        } else {
            ASSERT_EQ(duringTransfer.size(), 1u);
            ASSERT_EQ(duringTransfer[0].size(), 1u);
            EXPECT_NE(duringTransfer[0][0], a.file);  // this run's own, the earlier one closed
            EXPECT_EQ(Inspect(h->engine).Run_outcome(), RunOutcome::Done);
            EXPECT_EQ(h->sim().CurrentSettings(), Replayed(kFactory));
        }
        fs::remove_all(data.path());
    }
}

}  // namespace
}  // namespace tasim::test
