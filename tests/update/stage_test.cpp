// The stages' ids (what --json and `status` print), the journal's words for them, and the stages
// a whole run tells its view, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/ScriptedRun.h"
#include "update/Journal.h"
#include "update/Stage.h"
#include "update/Texts.h"
#include "update/View.h"

namespace verup {
namespace {

// The ids as docs/command-line.md lists them: a renamed id breaks the programs that read them.
TEST(StageIds, EveryStageHasItsDocumentedAsciiId) {
    const std::vector<std::pair<Stage, std::string>> ids = {
        {Stage::Idle, "idle"},
        {Stage::Starting, "connect"},
        {Stage::Identifying, "identify"},
        {Stage::ReadingVersion, "version"},
        {Stage::SavingSettings, "capture"},
        {Stage::SwitchingArea, "switch-area"},
        {Stage::RestartingToLoader, "restart-to-loader"},
        {Stage::EnteringLoader, "enter-loader"},
        {Stage::ConfirmingLoader, "confirm-loader"},
        {Stage::Erasing, "erase"},
        {Stage::WaitingForLoader, "start-record"},
        {Stage::Transferring, "transfer"},
        {Stage::FinishingTransfer, "finish-transfer"},
        {Stage::RestartingAfterLoad, "restart"},
        {Stage::CheckingNewVersion, "verify"},
        {Stage::RestoringSettings, "replay"},
        {Stage::CheckingSettings, "check"},
    };
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(Stage::CheckingSettings) + 1);
    std::set<std::string> seen;
    for (const auto& [stage, id] : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(StageId(stage), id);
        EXPECT_EQ(StageFromId(id), stage);
        EXPECT_TRUE(seen.insert(id).second);
        for (const char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << c;
    }
    for (const char* word : {"", "Erase", "erase ", "transfer-complete", "loader", "消去中"})
        EXPECT_FALSE(StageFromId(word).has_value()) << word;
}

// The journal keeps the words every format wrote; each stands for the stage the run had entered.
TEST(StageIds, TheJournalsWordsMapBothWays) {
    const std::vector<std::pair<std::string, Stage>> words = {
        {"loader", Stage::EnteringLoader},
        {"erase", Stage::Erasing},
        {"transfer", Stage::Transferring},
        {"transfer-complete", Stage::RestartingAfterLoad},
        {"restart-confirmed", Stage::CheckingNewVersion},
        {"replay", Stage::RestoringSettings},
    };
    for (const auto& [word, stage] : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(journal::StageOf(word), stage);
        ASSERT_NE(journal::StageText(stage), nullptr);
        EXPECT_EQ(journal::StageText(stage), word);
        UnfinishedRun run;
        run.stage = word;
        EXPECT_EQ(UnfinishedRunStage(run), stage);
    }
    EXPECT_FALSE(journal::StageOf("restart").has_value());
    EXPECT_FALSE(journal::StageOf("flying").has_value());
    EXPECT_EQ(journal::StageText(Stage::Transferring), std::string("transfer"));
    EXPECT_EQ(journal::StageText(Stage::CheckingSettings), nullptr);  // the journal is closed by then
}

// Each outcome's facts as the command line's page documents them: its --json name, its exit
// status (docs/command-line.md's table) and its word in the results table of several ports.
TEST(OutcomeFacts, EveryOutcomeHasItsDocumentedNameExitStatusAndResult) {
    struct Case {
        RunOutcome outcome;
        std::string name;
        int exitStatus;
        std::string result;
    };
    const std::vector<Case> cases = {
        {RunOutcome::None, "none", 1, "内部エラー"},
        {RunOutcome::Running, "running", 1, "内部エラー"},
        {RunOutcome::Done, "done", 0, "完了"},
        {RunOutcome::ImageRefused, "image-refused", 3, "ファイル不可"},
        {RunOutcome::PortUnusable, "port-unusable", 4, "ポート使用不可"},
        {RunOutcome::NoResponse, "no-response", 5, "応答なし"},
        {RunOutcome::BadResponse, "bad-response", 5, "応答異常"},
        {RunOutcome::WrongProduct, "wrong-product", 6, "製品違い"},
        {RunOutcome::Declined, "declined", 7, "転送しない"},
        {RunOutcome::Cancelled, "cancelled", 130, "中止"},
        {RunOutcome::BackupFailed, "backup-failed", 11, "バックアップ失敗"},
        {RunOutcome::UpdateFailed, "update-failed", 8, "更新失敗"},
        {RunOutcome::RestartNotConfirmed, "restart-not-confirmed", 9, "再起動未確認"},
        {RunOutcome::SettingsNotRestored, "settings-not-restored", 10, "設定値未復元"},
        {RunOutcome::DecisionNeeded, "decision-needed", 13, "判断が必要"},
        {RunOutcome::AlreadyCurrent, "already-current", 0, "同じバージョン (書き換えなし)"},
    };
    ASSERT_EQ(cases.size(), std::size(kOutcomes));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunOutcomeName(c.outcome), c.name);
        const OutcomeFacts* facts = FactsOf(c.outcome);
        ASSERT_NE(facts, nullptr);
        EXPECT_EQ(facts->outcome, c.outcome);
        EXPECT_EQ(facts->exitStatus, c.exitStatus);
        EXPECT_EQ(facts->resultText, c.result);
    }
    EXPECT_STREQ(RunOutcomeName(static_cast<RunOutcome>(99)), "unknown");
    EXPECT_EQ(FactsOf(static_cast<RunOutcome>(99)), nullptr);
}

// The stages whose figure means something (the command line prints a percentage for them) and
// the progress dialog's captions: the erase to the loader's verdict, the replay and its check.
TEST(StageIds, TheStagesWithAFigureAndTheirCaptions) {
    const std::vector<std::pair<Stage, const char*>> withFigure = {
        {Stage::Erasing, text::kCapErasing},        {Stage::WaitingForLoader, nullptr},
        {Stage::Transferring, text::kCapUpdating},  {Stage::FinishingTransfer, nullptr},
        {Stage::RestoringSettings, text::kCapRestoring}, {Stage::CheckingSettings, nullptr},
    };
    for (const StageFacts& f : kStages) {
        SCOPED_TRACE(f.id);
        const auto it = std::find_if(withFigure.begin(), withFigure.end(), [&](const auto& w) { return w.first == f.stage; });
        EXPECT_EQ(StageHasProgress(f.stage), it != withFigure.end());
        if (it != withFigure.end()) {
            EXPECT_STREQ(f.caption, it->second);
        }
    }
    for (const Stage restart : {Stage::RestartingToLoader, Stage::RestartingAfterLoad}) {
        EXPECT_STREQ(FactsOf(restart).caption, text::kCapRestarting);
        EXPECT_STREQ(FactsOf(restart).message, text::kMsgRestarting);
    }
}

// A whole update tells the view each stage once, in the order the run goes, Idle while the
// version question is open and once more at the end; the snapshot says the same.
TEST(StageIds, AWholeRunTellsItsViewEveryStageInOrder) {
    test::ScriptedRun r;
    r.payload = test::MakePayload(5000);
    r.RunTo(kPhaseReplay);
    EXPECT_EQ(r.engine.Snapshot().stage, Stage::RestoringSettings);
    r.FinishReplay();
    ASSERT_EQ(Inspect(r.engine).Run_outcome(), RunOutcome::Done);
    std::vector<std::string> told;
    for (const Stage s : r.view.stages) told.push_back(StageId(s));
    const std::vector<std::string> expected = {"connect", "identify", "version", "idle", "capture", "enter-loader",
                                               "confirm-loader", "erase", "start-record", "transfer", "finish-transfer",
                                               "restart", "verify", "replay", "check", "idle"};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(r.engine.Snapshot().stage, Stage::Idle);
}

}  // namespace
}  // namespace verup
