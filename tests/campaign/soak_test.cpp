// Soak: 200 consecutive whole updates in one process, one engine and one window's view, against
// the simulated adapter on the virtual clock. Open descriptors, heap in use and the trace's size
// must be the same after the last run as after the first.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <cstdio>

#include "SimPort.h"
#include "support/ImageFile.h"
#include "process/ProcessFigures.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "update/Engine.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

TEST(Soak, TwoHundredWholeUpdatesInOneProcessLeaveNothingBehind) {
    TempDir dir("verup_soak");
    std::string payload(20000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + 7);
    const std::string image = WriteImageAt(dir / "soak.bin", "2.11 RV230", "0000A000", payload);

    // A long listing that arrives in pieces: the trace reaches its bound in the first run.
    tasim::Config cfg;
    cfg.newVersion = "2.11";
    cfg.expectedPayload = std::vector<std::uint8_t>(payload.begin(), payload.end());
    cfg.settings = {"ATE1M1Q1V0X4"};
    for (int i = 0; cfg.settings.size() < 900; ++i) cfg.settings.push_back("ATS" + std::to_string(i % 100) + "=" + std::to_string(i));
    for (int i = 1; i < 12; ++i) cfg.splits.push_back({tasim::Step::Listing, i / 12.0, 40});
    cfg.restartMs = 9000;

    VirtualClock clock;
    tasim::SimPort port([&clock] { return clock.Now(); }, cfg);
    RecordingView view;
    Engine engine(port, clock, view);
    TempDir data("verup_soak_data");  // the runs' settings backups and logs
    engine.SetDataFolder(data.path());
    clock.SetHandler([&engine](TimerId id) { engine.OnTimer(id); });
    view.onVerAsk = [&] { clock.Post(200, [&] { engine.VersionAnswered(view.TakeVerAnswer()); }); };
    engine.FormCreate();

    constexpr int kRuns = 200;
    std::size_t heapFirst = 0, traceFirst = 0;
    int fdsFirst = 0;
    for (int run = 1; run <= kRuns; ++run) {
        port.sim = tasim::TaSim(cfg);  // the adapter as it was before the update
        ASSERT_TRUE(engine.Bt_jikkouClick(image, "/dev/ttySIM", 115200)) << "run " << run;
        ASSERT_TRUE(clock.AdvanceUntil([&] { return !engine.RunActive(); }, 30 * 60 * 1000)) << "run " << run;
        const auto boxes = view.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << "run " << run;
        ASSERT_EQ(boxes[0].text, text::kComplete) << "run " << run;
        ASSERT_TRUE(port.sim.CompleteAndCorrect()) << "run " << run;
        // Every run told the view its stages to the settings read back, and their end.
        ASSERT_FALSE(view.stages.empty()) << "run " << run;
        ASSERT_EQ(view.stages.back(), Stage::Idle) << "run " << run;
        ASSERT_NE(std::find(view.stages.begin(), view.stages.end(), Stage::CheckingSettings), view.stages.end())
            << "run " << run;
        ASSERT_EQ(view.ends.size(), 1u) << "run " << run;
        // The test's own records are not the program's: forgotten, so that only the engine and
        // the view's bounded trace and dialog are measured.
        view.ForgetRecords();
        view.exitRequested = false;
        port.written.clear();
        port.written.shrink_to_fit();
        port.opened.clear();
        port.opened.shrink_to_fit();
        port.sim = tasim::TaSim();
        if (run == 1) {
            heapFirst = HeapInUse();
            fdsFirst = OpenDescriptors();
            traceFirst = view.trace.size();
        }
    }
    const std::size_t heapLast = HeapInUse();
    const int fdsLast = OpenDescriptors();
    std::printf("soak: %d whole updates in one process, %.0f min virtual; open descriptors %d after the first, %d after "
                "the last; heap in use (%s) %zu bytes after the first, %zu after the last; trace %zu bytes after the "
                "first, %zu after the last\n",
                kRuns, static_cast<double>(clock.Now()) / 60000.0, fdsFirst, fdsLast, HeapInUseName(), heapFirst, heapLast,
                traceFirst, view.trace.size());
    EXPECT_EQ(fdsLast, fdsFirst);
    // Buffers that are reused from run to run keep their largest size (the line poll's chunk,
    // the trace's string); a leak of even 100 bytes a run would pass this bound within 200 runs.
    EXPECT_LE(heapLast, heapFirst + 8 * 1024);
    EXPECT_EQ(traceFirst, RecordingView::kTraceLimit);
    EXPECT_EQ(view.trace.size(), traceFirst);
}

}  // namespace
}  // namespace verup::test
