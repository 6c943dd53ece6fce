// The feed of the progress model (update/ProgressFeed.h): the report the view is told, and only
// when something in it changed.

#include <gtest/gtest.h>

#include <vector>

#include "update/ProgressFeed.h"

namespace verup {
namespace {

// A view that keeps the progress reports it was told.
struct ToldReports : View {
    std::vector<ProgressReport> told;
    void ProgressChanged(const ProgressReport& report) override { told.push_back(report); }
    bool Ask(const Question&) override { return false; }
    void Withdraw(QuestionKind) override {}
    void RunStarted() override {}
    void RunEnded(const RunEnd&) override {}
};

TEST(ProgressFeed, TellsTheViewEachChangedReportOnce) {
    ToldReports view;
    ProgressFeed feed(view);
    feed.Tell(Stage::Starting, 0, 0);
    feed.Tell(Stage::Starting, 0, 0);  // nothing changed: not told again
    feed.SetShown(true);
    feed.SetCancellable(true);
    feed.SetPercent(40);
    feed.Tell(Stage::Transferring, 400, 1000);
    feed.Tell(Stage::Transferring, 400, 1000);
    feed.Tell(Stage::Transferring, 450, 1000);  // the bytes alone moved
    feed.SetWaiting(true);
    feed.SetCancellable(false);
    feed.Tell(Stage::RestartingAfterLoad, 0, 0);
    ASSERT_EQ(view.told.size(), 4u);
    EXPECT_EQ(view.told[0], (ProgressReport{Stage::Starting, false, false, false, 0, 0, 0}));
    EXPECT_EQ(view.told[1], (ProgressReport{Stage::Transferring, true, false, true, 40, 400, 1000}));
    EXPECT_EQ(view.told[2], (ProgressReport{Stage::Transferring, true, false, true, 40, 450, 1000}));
    EXPECT_EQ(view.told[3], (ProgressReport{Stage::RestartingAfterLoad, true, true, false, 40, 0, 0}));
}

TEST(ProgressFeed, TheGaugeStaysWithin0To100AndKeepsItsFigureWhenTheProgressLeavesTheScreen) {
    ToldReports view;
    ProgressFeed feed(view);
    const std::vector<std::pair<std::int64_t, int>> gauges = {{-5, 0}, {0, 0}, {57, 57}, {100, 100}, {280, 100}};
    for (const auto& [set, shown] : gauges) {
        feed.SetPercent(set);
        EXPECT_EQ(feed.Percent(), shown) << set;
    }
    feed.SetPercent(73);
    feed.SetShown(true);
    feed.SetWaiting(true);
    feed.SetCancellable(true);
    feed.Hide();
    EXPECT_FALSE(feed.Shown());
    EXPECT_FALSE(feed.Waiting());
    EXPECT_FALSE(feed.Cancellable());
    feed.Tell(Stage::Idle, 0, 0);
    ASSERT_EQ(view.told.size(), 1u);
    EXPECT_EQ(view.told[0], (ProgressReport{Stage::Idle, false, false, false, 73, 0, 0}));
}

}  // namespace
}  // namespace verup
