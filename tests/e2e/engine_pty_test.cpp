// Whole runs over a pseudo-terminal: the engine, the POSIX backend and real timers against the
// ta-sim program in another process. The simulator's log and exit status say what the adapter
// really received.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

#include "serial/PosixPort.h"
#include "support/RealTimeLoop.h"
#include "support/RecordingView.h"
#include "support/ScriptedRun.h"
#include "support/TaSimProcess.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "update/Engine.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

struct PtyRun {
    RealTimeLoop timers;
    PosixPort port;
    RecordingView view;
    Engine engine{port, timers, view};
    TempDir dir{"verup_e2e"};
    std::unique_ptr<TaSimProcess> sim;
    std::string device;
    std::string image;

    PtyRun(const std::string& name, std::size_t payloadSize, std::vector<std::string> simArgs) {
        image = WriteImageFile(name + ".bin", "2.11 RV230", "0000A000", MakePayload(payloadSize));
        simArgs.insert(simArgs.end(), {"--expect-payload", image, "--timeout", "120", "--restart-delay", "2000",
                                       "--erase-ms", "600"});
        sim = std::make_unique<TaSimProcess>(TA_SIM_PATH, simArgs, dir / (name + ".log"));
        device = sim->Device();
        timers.SetHandler([this](TimerId id) { engine.OnTimer(id); });
        view.onVerAsk = [this] { timers.Post([this] { engine.VersionAnswered(view.TakeVerAnswer()); }); };
        engine.SetDataFolder(dir.path());
        engine.SetImageTrust(verup::test::UncheckedImages());
        engine.FormCreate();
    }
    bool RunUntilBox(std::chrono::seconds limit) {
        return timers.Run([&] { return !view.Boxes().empty(); }, limit);
    }
};

TEST(EndToEnd, WholeUpdateOverAPseudoTerminal) {
    PtyRun r("whole", 20000, {"--version", "2.10"});
    ASSERT_FALSE(r.device.empty());
    ASSERT_TRUE(r.engine.Bt_jikkouClick(r.image, r.device, 115200));
    // About 35 s: the erase, 4 s of transfer, and the 30 s before the restart is polled.
    ASSERT_TRUE(r.RunUntilBox(std::chrono::seconds(90)));
    const auto boxes = r.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text::kComplete);
    EXPECT_EQ(boxes[0].caption, text::kCapDone);
    EXPECT_TRUE(r.view.exitRequested);
    EXPECT_FALSE(r.port.IsOpen());
    // The adapter's side: the payload equals the image behind offset 24 and every setting came
    // back in order; the simulator says so in its exit status and its log.
    EXPECT_EQ(r.sim->Wait(10000), 0);
    const std::string log = r.sim->Log();
    EXPECT_NE(log.find("payload 20000 bytes"), std::string::npos) << log;
    EXPECT_EQ(r.sim->Verdict(), "update complete") << log;
}

TEST(EndToEnd, LoaderErrorEndsTheRunAndReleasesThePort) {
    PtyRun r("loaderr", 20000, {"--fault", "loaderr=5000"});
    ASSERT_FALSE(r.device.empty());
    ASSERT_TRUE(r.engine.Bt_jikkouClick(r.image, r.device, 115200));
    ASSERT_TRUE(r.RunUntilBox(std::chrono::seconds(30)));
    const auto boxes = r.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // After the erase the message names the settings backup, which holds the adapter's listing.
    const auto backup = r.dir / "settings";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(backup)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(text::kUpdateFailed) + "\r\n" + text::kBackupLine + files[0].string() +
                                 "\r\n" + text::kJournalLeft);
    EXPECT_EQ(Slurp(files[0].string()), "ATE1M1Q1V0X4\r\nATS0=1\r\nAT&D2\r\n");
    EXPECT_EQ(boxes[0].caption, text::kCapError);
    EXPECT_FALSE(r.view.exitRequested);
    EXPECT_TRUE(r.view.mainEnabled);
    EXPECT_FALSE(r.port.IsOpen());
    // The device is free again: another program (here a second port) can open it.
    PosixPort other;
    EXPECT_NO_THROW(other.Open(r.device, 115200));
    other.Close();
    EXPECT_EQ(r.sim->Wait(10000), 1);  // the simulator did not see a complete update
}

TEST(EndToEnd, LineDropsDuringTheTransfer) {
    PtyRun r("hangup", 20000, {"--fault", "hangup-during-transfer"});
    ASSERT_FALSE(r.device.empty());
    ASSERT_TRUE(r.engine.Bt_jikkouClick(r.image, r.device, 115200));
    ASSERT_TRUE(r.RunUntilBox(std::chrono::seconds(30)));
    // One box: the stage's failure text and the system's reason on a line of its own.
    const auto boxes = r.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(std::string(text::kUpdateFailed) + "\r\n", 0), 0u) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), std::string(text::kUpdateFailed).size() + 2);
    EXPECT_FALSE(r.port.IsOpen());
    EXPECT_EQ(r.engine.Comm_phase, 0);
    // Nothing more happens afterwards.
    r.timers.Run([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(r.view.Boxes().size(), 1u);
}

}  // namespace
}  // namespace verup::test
