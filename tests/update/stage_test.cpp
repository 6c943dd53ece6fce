// The stages' ids (what --json and `status` print), the journal's words for them, and the stages
// a whole run tells its view, in order.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/ScriptedRun.h"
#include "update/Journal.h"
#include "update/Stage.h"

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

// A whole update tells the view each stage once, in the order the run goes, Idle while the
// version question is open and once more at the end; the snapshot says the same.
TEST(StageIds, AWholeRunTellsItsViewEveryStageInOrder) {
    test::ScriptedRun r;
    r.payload = test::MakePayload(5000);
    r.RunTo(kPhaseReplay);
    EXPECT_EQ(r.engine.Snapshot().stage, Stage::RestoringSettings);
    r.FinishReplay();
    ASSERT_EQ(r.engine.Run_outcome, RunOutcome::Done);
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
