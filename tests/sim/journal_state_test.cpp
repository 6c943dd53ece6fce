// An update cut short and the runs that follow: ta-verup-cli against ta-sim with --state, the
// first ta-sim killed (the line unplugged) in the middle of the update, later ta-sims from the
// same state file on the same port name (--link), or another adapter with a state of its own on
// another port or on that one. The run journal left by the first run makes a later run on that
// port put back the settings the adapter had before the first, or the adapter's own when told
// so; another adapter never gets them without the user's word. Real time; every wait is bounded.

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StateSupport.h"
#include "TaSim.h"
#include "process/ChildProcess.h"
#include "support/ImageFile.h"
#include "support/ScriptedRun.h"
#include "support/TempDir.h"

namespace tasim::test {
namespace {

namespace fs = std::filesystem;
using verup::test::Child;
using verup::test::Finished;

using namespace state;

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    return files;
}

struct UnfinishedUpdate : ::testing::Test {
    verup::test::TempDir dir{"journal_state"};
    fs::path data = dir.path() / "data";
    fs::path journals = data / "ta-verup" / "journal";
    fs::path state = dir.path() / "adapter.state";
    fs::path userSettings = dir.path() / "user.txt";
    // Adapter A's port, a name that stays across restarts of ta-sim; B's state and settings.
    fs::path portA = dir.path() / "ttyA";
    fs::path stateB = dir.path() / "b.state";
    fs::path settingsB = dir.path() / "b.txt";
    std::string image;
    int sims = 0;

    UnfinishedUpdate() {
        std::ofstream(userSettings) << ListingOf(kUser);
        std::ofstream(settingsB) << ListingOf(kOther);
        image = verup::test::WriteImageAt(dir.path() / "RV230_211.bin", "2.11 RV230", "0000A000",
                                          verup::test::MakePayload(20000));
    }
    struct Sim {
        Child child;
        std::string device;
        fs::path log;
    };
    // Adapter A on its port, or (with `adapterB`) adapter B, on A's port or a port of its own.
    Sim StartSim(bool adapterB = false, const fs::path& link = {}) {
        Sim s;
        s.log = dir.path() / ("sim" + std::to_string(++sims) + ".log");
        const fs::path port = link.empty() ? portA : link;
        s.child = verup::test::Spawn(
            TA_SIM_PATH, {"--state", (adapterB ? stateB : state).string(), "--settings",
                          (adapterB ? settingsB : userSettings).string(), "--link", port.string(), "--expect-payload",
                          image, "--log", s.log.string(), "--timeout", "150", "--restart-delay", "2000", "--erase-ms",
                          "600"});
        s.device = verup::test::FirstLine(s.child.out);
        return s;
    }
    Child StartCli(const std::vector<std::string>& args) {
        return verup::test::SpawnWith(CLI_PATH, args,
                                      verup::test::SpawnOptions{{"XDG_DATA_HOME=" + data.string()}, true});
    }
    Finished Cli(const std::vector<std::string>& args, int timeoutMs = 20000) {
        Child c = StartCli(args);
        return verup::test::ReadToEnd(c, timeoutMs);
    }
    Memory StateNow() {
        Memory m;
        const std::string e = ParseMemory(Slurp(state), m);
        EXPECT_EQ(e, "");
        return m;
    }
    // An update whose ta-sim is killed once the state file shows `firmware` (the line goes dead
    // under the run); the run ends on its own with a failure that names the backup and the next
    // run's offer, and leaves its journal.
    void CutShortAt(const std::string& firmware) {
        Sim first = StartSim();
        ASSERT_FALSE(first.device.empty());
        Child run = StartCli({"update", image, "--port", first.device, "--yes"});
        ASSERT_GT(run.pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Contains(Slurp(state), "firmware=" + firmware) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(first.child.pid, SIGKILL);
        EXPECT_EQ(verup::test::WaitExit(first.child, 5000), 128 + SIGKILL);
        const Finished cut = verup::test::ReadToEnd(run, 40000);
        EXPECT_NE(cut.status, 0) << cut.output;
        EXPECT_NE(cut.status, -1) << cut.output;
        EXPECT_TRUE(Contains(cut.output, "バージョンアップ前の設定値の保存先: ")) << cut.output;
        EXPECT_TRUE(Contains(cut.output, "この設定値を書き戻すかどうかを確認します。")) << cut.output;
        ASSERT_EQ(FilesIn(journals).size(), 1u) << cut.output;
        const std::string journal = Slurp(FilesIn(journals)[0]);
        EXPECT_TRUE(Contains(journal, "\nproduct=RV230\nversion_before=2.10\n")) << journal;
        EXPECT_TRUE(Contains(journal, "\nimage_version=2.11\n")) << journal;
        const Finished status = Cli({"status"});
        EXPECT_EQ(status.status, 0) << status.output;
        EXPECT_TRUE(Contains(status.output, "完了していないバージョンアップ: ")) << status.output;
        EXPECT_TRUE(Contains(status.output, "RV230 2.10 → 2.11")) << status.output;
    }
};

// Cut short in the transfer: the adapter comes back with its loader alone and its factory
// settings; the next update on its port puts back what the adapter had before the first
// (previous) or what it has now (adapter).
TEST_F(UnfinishedUpdate, CutShortInTheTransferTheNextUpdatePutsBackTheChosenSettings) {
    struct Case {
        std::string settings;
        std::vector<std::string> after;
        std::string said;
        int simExit;  // ta-sim judges the replay against the listing it gave this run
    };
    const std::vector<Case> cases = {
        {"previous", Replayed(kUser), "はい (--settings previous)", 1},
        {"adapter", Replayed(kFactory), "いいえ (--settings adapter)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        fs::remove(state);
        fs::remove_all(data);
        CutShortAt("partial");
        EXPECT_EQ(StateNow().settings, kUser);

        Sim sim = StartSim();
        ASSERT_FALSE(sim.device.empty());
        const Finished run = Cli({"update", image, "--port", sim.device, "--yes", "--settings", c.settings}, 120000);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
        EXPECT_TRUE(Contains(run.output, "RV230 2.10 → 2.11）が完了していません。")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.said)) << run.output;
        EXPECT_EQ(verup::test::WaitExit(sim.child, 10000), c.simExit) << Slurp(sim.log);
        const std::string log = Slurp(sim.log);
        EXPECT_TRUE(Contains(log, "payload: 20000 bytes")) << log;  // a whole load this time
        EXPECT_EQ(StateNow().version, "2.11");
        EXPECT_EQ(StateNow().settings, c.after);
        // Both journals closed; both backups kept.
        EXPECT_TRUE(FilesIn(journals).empty());
        EXPECT_EQ(FilesIn(data / "ta-verup" / "settings").size(), 2u);
    }
}

// Cut short after the load: the next run finds the new version in place. Without a terminal it
// takes the user's word: no --settings, a decision is needed (13); --settings previous without
// --yes, declined (7); with --yes the settings go back alone, no loader, no second erase, once
// what the adapter holds is saved. Nothing is written to the adapter before that.
TEST_F(UnfinishedUpdate, CutShortAfterTheLoadTheSettingsAloneGoBackOnTheUsersWord) {
    CutShortAt("loaded");
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{}, 13, "--settings previous"},
        {{"--settings", "previous"}, 7, "--settings previous と --yes を指定すると書き戻します。"},
        {{"--settings", "previous", "--yes"}, 0, "設定値を戻しました。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Sim sim = StartSim();
        ASSERT_FALSE(sim.device.empty());
        std::vector<std::string> args = {"update", image, "--port", sim.device};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Finished run = Cli(args, 60000);
        EXPECT_EQ(run.status, c.status) << run.output;
        // The question is shown where an option answers it; the decision names the port and run.
        if (!c.extra.empty()) {
            EXPECT_TRUE(Contains(run.output, "本機はすでにバージョン 2.11 です。そのときに保存した設定値を本機に書き戻しますか？"))
                << run.output;
        }
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.said)) << run.output;
        EXPECT_FALSE(Contains(run.output, "新しいバージョン: ")) << run.output;  // no version question
        kill(sim.child.pid, SIGTERM);
        verup::test::WaitExit(sim.child, 5000);
        const std::string log = Slurp(sim.log);
        EXPECT_FALSE(Contains(log, "AT&Vlup")) << log;
        EXPECT_EQ(StateNow().version, "2.11");
        if (c.status != 0) {
            EXPECT_EQ(StateNow().settings, kFactory);
            EXPECT_EQ(FilesIn(journals).size(), 1u);
            continue;
        }
        EXPECT_TRUE(Contains(run.output, "書き戻した設定値: ")) << run.output;
        EXPECT_TRUE(Contains(run.output, "書き戻す前の本機の設定値の保存先: ")) << run.output;
        EXPECT_EQ(StateNow().settings, Replayed(kUser));
        EXPECT_TRUE(FilesIn(journals).empty());
        // What the adapter held before the replay is kept beside the first run's backup.
        bool kept = false;
        for (const auto& f : FilesIn(data / "ta-verup" / "settings")) kept = kept || Slurp(f) == ListingOf(kFactory);
        EXPECT_TRUE(kept);
    }
}

// A's update was cut short. A healthy adapter B of the product on another port is updated with
// --yes and no terminal, alone and beside A: B keeps its own settings and A's journal is left
// for A's port, where A (its loader alone) gets its settings back without a question. B put on
// A's port instead stops before anything changes: a decision is needed.
TEST_F(UnfinishedUpdate, AnotherAdapterNeverGetsTheSettingsWithoutTheUsersWord) {
    CutShortAt("partial");
    const fs::path journal = FilesIn(journals).at(0);
    const fs::path portB = dir.path() / "ttyB";
    {
        SCOPED_TRACE("B alone on its port");
        Sim b = StartSim(true, portB);
        ASSERT_FALSE(b.device.empty());
        const Finished run = Cli({"update", image, "--port", b.device, "--yes"}, 120000);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "別のポートで完了していないバージョンアップの記録があります: " + portA.string()))
            << run.output;
        verup::test::WaitExit(b.child, 10000);
        Memory m;
        EXPECT_EQ(ParseMemory(Slurp(stateB), m), "");
        EXPECT_EQ(m.settings, Replayed(kOther));
        EXPECT_EQ(FilesIn(journals), std::vector<fs::path>{journal});
    }
    {
        SCOPED_TRACE("B on A's port");
        fs::remove(stateB);
        Sim b = StartSim(true, portA);
        ASSERT_FALSE(b.device.empty());
        const Finished run = Cli({"update", image, "--port", b.device, "--yes"}, 60000);
        EXPECT_EQ(run.status, 13) << run.output;
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
        EXPECT_TRUE(Contains(run.output, "--settings adapter")) << run.output;
        kill(b.child.pid, SIGTERM);
        verup::test::WaitExit(b.child, 5000);
        const std::string log = Slurp(b.log);
        EXPECT_FALSE(Contains(log, "AT&Vlup")) << log;
        Memory m;
        EXPECT_EQ(ParseMemory(Slurp(stateB), m), "");
        EXPECT_EQ(m.settings, kOther);
        EXPECT_EQ(FilesIn(journals), std::vector<fs::path>{journal});
    }
    {
        SCOPED_TRACE("B and A at once");
        fs::remove(stateB);
        Sim b = StartSim(true, portB);
        Sim a = StartSim();
        ASSERT_FALSE(b.device.empty());
        ASSERT_FALSE(a.device.empty());
        const Finished run = Cli({"update", image, "--port", b.device, "--port", a.device, "--yes"}, 180000);
        EXPECT_EQ(run.status, 0) << run.output;
        verup::test::WaitExit(b.child, 10000);
        verup::test::WaitExit(a.child, 10000);
        Memory mb;
        EXPECT_EQ(ParseMemory(Slurp(stateB), mb), "");
        EXPECT_EQ(mb.settings, Replayed(kOther));
        EXPECT_EQ(StateNow().settings, Replayed(kUser));
        EXPECT_TRUE(FilesIn(journals).empty());
    }
}

}  // namespace
}  // namespace tasim::test
