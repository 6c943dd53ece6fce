// The progress dialog as one model for both windows, the test view and the command line: what it
// shows from the run's reports, when "中止" may be pressed, and what each answer leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ProgressReports.h"
#include "update/ProgressDialog.h"
#include "update/Texts.h"

namespace verup {
namespace {

// The run's reports, as the tests below write them.
ProgressReport At(Stage stage, bool shown = true, bool waiting = false, bool cancellable = false, int percent = 0) {
    return test::ReportAt(stage, shown, waiting, cancellable, percent);
}

// A whole update of an adapter with two firmware areas, as the run reports it, and what the dialog
// shows after each report: the caption, the message, the second line or the gauge, "中止".
TEST(ProgressDialog, ShowsTheTextsOfEachStageAndKeepsThemThroughStagesWithoutTexts) {
    struct Step {
        ProgressReport report;
        const char* caption;
        const char* message;
        bool waitLine;
        bool cancel;
        int gauge;
    };
    const std::vector<Step> steps = {
        {At(Stage::Identifying, false), text::kCapUpdating, text::kMsgErasing, false, false, 0},  // as built, hidden
        {At(Stage::RestartingToLoader, true, true), text::kCapRestarting, text::kMsgRestarting, true, false, 0},
        {At(Stage::EnteringLoader), text::kCapRestarting, text::kMsgRestarting, false, false, 0},
        {At(Stage::ConfirmingLoader), text::kCapRestarting, text::kMsgRestarting, false, false, 0},
        {At(Stage::Erasing, true, false, true, 0), text::kCapErasing, text::kMsgErasing, false, true, 0},
        {At(Stage::Erasing, true, false, true, 112), text::kCapErasing, text::kMsgErasing, false, true, 100},
        {At(Stage::WaitingForLoader, true, false, true, 100), text::kCapErasing, text::kMsgErasing, false, true, 100},
        {At(Stage::Transferring, true, false, true, 0), text::kCapUpdating, text::kMsgTransferring, false, true, 0},
        {At(Stage::FinishingTransfer, true, false, true, 100), text::kCapUpdating, text::kMsgTransferring, false, true, 100},
        {At(Stage::RestartingAfterLoad, true, true, false, 100), text::kCapRestarting, text::kMsgRestarting, true, false, 100},
        {At(Stage::CheckingNewVersion, true, false, false, 100), text::kCapRestarting, text::kMsgRestarting, false, false, 100},
        {At(Stage::RestoringSettings, true, false, false, 40), text::kCapRestoring, text::kMsgRestoring, false, false, 40},
        {At(Stage::CheckingSettings, true, false, false, 100), text::kCapRestoring, text::kMsgCheckingSettings, false, false, 100},
    };
    ProgressDialog d;
    for (const Step& s : steps) {
        SCOPED_TRACE(StageId(s.report.stage));
        d.Apply(s.report);
        EXPECT_EQ(d.Visible(), s.report.shown);
        EXPECT_EQ(d.Caption(), s.caption);
        EXPECT_EQ(d.Message(), s.message);
        EXPECT_EQ(d.Message2Visible(), s.waitLine);
        EXPECT_EQ(d.GaugeVisible(), !s.waitLine);
        EXPECT_EQ(d.CancelEnabled(), s.cancel);
        EXPECT_EQ(d.Gauge(), s.gauge);
    }
    // The end: hidden, the texts of the last stage kept for the next run's first show.
    EXPECT_TRUE(d.Apply(At(Stage::Idle, false)));
    EXPECT_FALSE(d.Visible());
    EXPECT_EQ(d.Caption(), text::kCapRestoring);
    EXPECT_FALSE(d.Apply(At(Stage::Idle, false)));  // nothing changed, nothing to draw
}

TEST(ProgressDialog, CancelQuestionIsAskedOnlyWhileTheDialogOffersIt) {
    struct Case {
        const char* what;
        ProgressReport report;
        bool askedBefore;
        bool canAsk;
    };
    for (const Case& c : {Case{"erase: up, 中止 offered", At(Stage::Erasing, true, false, true), false, true},
                          Case{"hidden", At(Stage::Erasing, false, false, true), false, false},
                          Case{"restart: 中止 off", At(Stage::RestartingAfterLoad, true, true, false), false, false},
                          Case{"question already up", At(Stage::Transferring, true, false, true), true, false}}) {
        SCOPED_TRACE(c.what);
        ProgressDialog d;
        d.Apply(c.report);
        if (c.askedBefore) {
            ASSERT_TRUE(d.PressCancel());
        }
        EXPECT_EQ(d.CanAsk(), c.canAsk);
        EXPECT_EQ(d.PressCancel(), c.canAsk);
    }
}

TEST(ProgressDialog, NoGivesTheStagesMessageBackAndYesHidesTheDialogOnce) {
    ProgressDialog d;
    d.Apply(At(Stage::Transferring, true, false, true, 30));
    EXPECT_FALSE(d.AnswerYes());  // nothing asked: nothing to confirm
    ASSERT_TRUE(d.PressCancel());
    EXPECT_TRUE(d.QuestionShown());
    EXPECT_EQ(d.Message(), "バージョンアップを中止します。よろしいですか？");
    EXPECT_EQ(d.StageMessage(), text::kMsgTransferring);
    EXPECT_EQ(d.Caption(), text::kCapUpdating);  // the caption stays the stage's
    EXPECT_TRUE(d.AnswerNo());
    EXPECT_FALSE(d.QuestionShown());
    EXPECT_EQ(d.Message(), text::kMsgTransferring);
    EXPECT_TRUE(d.CanAsk());
    ASSERT_TRUE(d.PressCancel());
    EXPECT_TRUE(d.AnswerYes());
    EXPECT_FALSE(d.Visible());  // hidden before the run is told
    EXPECT_FALSE(d.AnswerYes());  // answered once
}

// The run goes on while the question is up: a new stage's message waits under the question, and
// the question goes when the run can no longer be stopped, so that a late "はい" cannot stop a
// restart.
TEST(ProgressDialog, QuestionFollowsTheRunUnderneathIt) {
    ProgressDialog d;
    d.Apply(At(Stage::WaitingForLoader, true, false, true, 100));
    ASSERT_TRUE(d.PressCancel());
    d.Apply(At(Stage::Transferring, true, false, true, 0));
    EXPECT_TRUE(d.QuestionShown());
    EXPECT_EQ(d.Message(), "バージョンアップを中止します。よろしいですか？");
    EXPECT_EQ(d.Caption(), text::kCapUpdating);
    EXPECT_TRUE(d.AnswerNo());
    EXPECT_EQ(d.Message(), text::kMsgTransferring);  // the stage now, not the one the question covered

    ASSERT_TRUE(d.PressCancel());
    d.Apply(At(Stage::RestartingAfterLoad, true, true, false, 100));
    EXPECT_FALSE(d.QuestionShown());
    EXPECT_EQ(d.Message(), text::kMsgRestarting);
    EXPECT_FALSE(d.AnswerYes());  // the buttons are gone: nothing to confirm
    EXPECT_TRUE(d.Visible());

    // The dialog hidden with the question up (the run ended another way): no question at the
    // next show.
    ProgressDialog e;
    e.Apply(At(Stage::Erasing, true, false, true));
    ASSERT_TRUE(e.PressCancel());
    e.Apply(At(Stage::Idle, false));
    e.Apply(At(Stage::Erasing, true, false, true));
    EXPECT_FALSE(e.QuestionShown());
    EXPECT_EQ(e.Message(), text::kMsgErasing);
}

}  // namespace
}  // namespace verup
