// ta-sim --state across restarts of the simulator, with whole updates of ta-verup-cli against it:
// what one ta-sim leaves in the file is what the next one starts from, after a whole update and
// after ta-sim was killed in the middle of the load. Real time (the adapter's restart waits are
// real). Every wait is bounded.

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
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
#include "support/TaSimProcess.h"
#include "support/TempDir.h"

namespace tasim::test {
namespace {

namespace fs = std::filesystem;
using verup::test::Child;
using verup::test::Finished;

using namespace state;

// Reads the state file over and over while it is being written: every version read must be a
// whole state; the firmware states are noted in the order they were seen.
class StateSampler {
public:
    explicit StateSampler(fs::path path) : path_(std::move(path)), thread_([this] { Loop(); }) {}
    ~StateSampler() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int samples = 0;
    std::vector<std::string> broken;     // what was wrong with a version read
    std::vector<std::string> firmware;   // firmware states seen, a change each

private:
    void Loop() {
        while (!stop_) {
            std::ifstream f(path_, std::ios::binary);
            if (f) {
                std::stringstream ss;
                ss << f.rdbuf();
                Memory m;
                if (const std::string e = ParseMemory(ss.str(), m); !e.empty()) {
                    broken.push_back(e + " in: " + ss.str());
                } else {
                    ++samples;
                    const std::string fw = FirmwareName(m.firmware);
                    if (firmware.empty() || firmware.back() != fw) firmware.push_back(fw);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    fs::path path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct StateAcrossRestarts : ::testing::Test {
    verup::test::TempDir dir{"tasim_state"};
    fs::path data = dir.path() / "data";
    fs::path state = dir.path() / "adapter.state";
    fs::path userSettings = dir.path() / "user.txt";
    std::string image;
    int sims = 0;

    StateAcrossRestarts() {
        std::ofstream(userSettings) << ListingOf(kUser);
        image = verup::test::WriteImageAt(dir.path() / "RV230_211.bin", "2.11 RV230", "0000A000",
                                          verup::test::MakePayload(20000));
    }
    // A ta-sim on the state file, configured with the user's settings: where the file exists,
    // the file wins.
    using Sim = verup::test::TaSimProcess;
    Sim StartSim(const std::vector<std::string>& config) {
        std::vector<std::string> args = {"--state", state.string(), "--settings", userSettings.string(),
                                         "--expect-payload", image, "--timeout", "150", "--restart-delay", "2000",
                                         "--erase-ms", "600"};
        args.insert(args.end(), config.begin(), config.end());
        return Sim(TA_SIM_PATH, args, dir.path() / ("sim" + std::to_string(++sims) + ".log"));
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
};

// (1) Optionally: an update whose ta-sim is killed (SIGKILL) once the first payload bytes are in
// the flash. (2) A whole update against a new ta-sim from the same file, its state file sampled
// throughout. (3) A third ta-sim from the file: the new version and the replayed settings.
TEST_F(StateAcrossRestarts, WholeUpdateAndUpdateCutShortCarryOverToTheNextSimulator) {
    struct Case {
        std::string name;
        std::vector<std::string> config;
        bool killDuringLoad;
        std::string versionAfterKill;  // what the adapter runs after the cut-short load
    };
    const std::vector<Case> cases = {
        {"one area, whole update", {}, false, ""},
        {"one area, killed during the load: the loader alone", {}, true, "0.00"},
        {"two areas, killed during the load: the other area", {"--firm-area"}, true, "2.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(state);
        fs::remove_all(data);
        std::vector<std::string> listed = kUser;  // what the update finds in the adapter
        std::string versionBefore = "2.10";

        if (c.killDuringLoad) {
            Sim first = StartSim(c.config);
            ASSERT_FALSE(first.Device().empty());
            Child run = StartCli({"update", image, "--port", first.Device(), "--yes"});
            ASSERT_GT(run.pid, 0);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
            while (Slurp(state).find("firmware=partial") == std::string::npos && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            first.Signal(SIGKILL);
            EXPECT_EQ(first.Wait(5000), 128 + SIGKILL);
            const Finished cut = verup::test::ReadToEnd(run, 20000);
            EXPECT_NE(cut.status, 0) << cut.output;
            EXPECT_NE(cut.status, -1) << cut.output;  // it ended on its own
            // In the flash: part of the image; in the settings memory: what the adapter had.
            const Memory m = StateNow();
            EXPECT_EQ(m.firmware, Memory::Firmware::Partial);
            EXPECT_EQ(m.version, c.versionAfterKill);
            EXPECT_EQ(m.settings, kUser);
            EXPECT_FALSE(fs::exists(state.string() + ".tmp"));
            listed = kFactory;
            versionBefore = c.versionAfterKill;
        }

        // The whole update, against the adapter as the file left it.
        fs::remove_all(data);
        Sim sim = StartSim(c.config);
        ASSERT_FALSE(sim.Device().empty());
        StateSampler sampler(state);
        const Finished run = Cli({"update", image, "--port", sim.Device(), "--yes"}, 120000);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "現在のバージョン: " + versionBefore + "\n新しいバージョン: 2.11\n")) << run.output;
        EXPECT_EQ(sim.Wait(10000), 0) << sim.Log();  // complete and correct
        sampler.Stop();
        // The listing the update found and saved: the factory settings after a load cut short.
        std::vector<fs::path> backups;
        for (const auto& e : fs::directory_iterator(data / "ta-verup" / "settings")) backups.push_back(e.path());
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(Slurp(backups[0]), ListingOf(listed));
        const std::string log = sim.Log();
        std::string held = "state in " + state.string() + ": firmware present, version 2.11, settings: ";
        for (std::size_t i = 0; i < listed.size(); ++i) held += (i ? " | " : "") + Replayed(listed)[i];
        EXPECT_TRUE(Contains(log, held + "\n")) << log;
        // Never part of a state, and a new state at every change of the memory.
        EXPECT_TRUE(sampler.broken.empty()) << sampler.broken.front();
        EXPECT_GT(sampler.samples, 100);
        const std::vector<std::string> seen = {c.killDuringLoad ? "partial" : "present", "erased", "partial", "loaded",
                                               "present"};
        EXPECT_EQ(sampler.firmware, seen);
        EXPECT_FALSE(fs::exists(state.string() + ".tmp"));

        // The next ta-sim starts from it: the new version, the settings the update put back.
        Sim next = StartSim(c.config);
        ASSERT_FALSE(next.Device().empty());
        const Finished ident = Cli({"identify", "--port", next.Device()});
        EXPECT_EQ(ident.status, 0) << ident.output;
        EXPECT_TRUE(Contains(ident.output, "ファームウェアバージョン: 2.11\n")) << ident.output;
        const fs::path out = dir.path() / ("after-" + std::to_string(sims) + ".txt");
        const Finished backup = Cli({"backup-settings", "--port", next.Device(), "-o", out.string()});
        EXPECT_EQ(backup.status, 0) << backup.output;
        EXPECT_EQ(Slurp(out), ListingOf(Replayed(listed)));
        next.Signal(SIGTERM);
        EXPECT_EQ(next.Wait(5000), 1);  // no update this time
    }
}

}  // namespace
}  // namespace tasim::test
