// An update cut short and the runs that follow: ta-verup-cli against ta-sim with --state, the
// first ta-sim killed (the line unplugged) in the middle of the update, later ta-sims from the
// same state file on the same port name (--link), or another adapter with a state of its own on
// another port or on that one. The run journal left by the first run makes a later run on that
// port put back the settings the adapter had before the first, or the adapter's own when told
// so; another adapter never gets them without the user's word. Real time; every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    return files;
}


// The program on a pseudo-terminal of its own, driven as a person types: its output read as it
// comes, keys written when a prompt shows. Every wait is bounded.
struct Typist {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
    std::size_t mark = 0;  // where the next prompt is looked for

    Typist(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const std::string slave = ptsname(master);
        std::vector<std::string> argvText = {program};
        argvText.insert(argvText.end(), args.begin(), args.end());
        pid = fork();
        if (pid == 0) {
            setsid();
            const int fd = open(slave.c_str(), O_RDWR);
            if (fd < 0) _exit(126);
            ioctl(fd, TIOCSCTTY, 0);
            winsize ws{};
            ws.ws_row = 40;
            ws.ws_col = 120;
            ioctl(fd, TIOCSWINSZ, &ws);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
            close(master);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (auto& a : argvText) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Typist() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads what the program writes until `text` shows after the last prompt found, or the time
    // is up, or the program has closed the terminal (false).
    bool WaitFor(const std::string& text, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto at = seen.find(text, mark); at != std::string::npos) {
                mark = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
    }
    void Type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // Reads to the end and returns the exit status (-1: it did not end in time).
    int Finish(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (!ReadSome(static_cast<int>(std::max<long long>(1, left.count())))) break;
        }
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, std::min(timeoutMs, 500)) < 0) return false;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;  // nothing yet
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;  // the program ended: the terminal is closed
        seen.append(buf, static_cast<std::size_t>(n));
        return true;
    }
};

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
    using Sim = verup::test::TaSimProcess;
    // Adapter A on its port, or (with `adapterB`) adapter B, on A's port or a port of its own.
    Sim StartSim(bool adapterB = false, const fs::path& link = {}) {
        const fs::path port = link.empty() ? portA : link;
        return Sim(TA_SIM_PATH,
                   {"--state", (adapterB ? stateB : state).string(), "--settings",
                    (adapterB ? settingsB : userSettings).string(), "--link", port.string(), "--expect-payload", image,
                    "--timeout", "150", "--restart-delay", "2000", "--erase-ms", "600"},
                   dir.path() / ("sim" + std::to_string(++sims) + ".log"));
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
    // Adapter A on its port and B on portB updated at once, both ta-sims killed once both state
    // files show the load begun: both run their loaders alone, each port leaves its journal.
    void CutBothShort() {
        Sim a = StartSim();
        Sim b = StartSim(true, portB);
        ASSERT_FALSE(a.Device().empty());
        ASSERT_FALSE(b.Device().empty());
        Child run = StartCli({"update", image, "--port", a.Device(), "--port", b.Device(), "--yes"});
        ASSERT_GT(run.pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto partial = [](const fs::path& f) { return Contains(Slurp(f), "firmware=partial"); };
        while (!(partial(state) && partial(stateB)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        a.Signal(SIGKILL);
        b.Signal(SIGKILL);
        a.Wait(5000);
        b.Wait(5000);
        const Finished cut = verup::test::ReadToEnd(run, 60000);
        EXPECT_NE(cut.status, 0) << cut.output;
        ASSERT_EQ(FilesIn(journals).size(), 2u) << cut.output;
    }
    fs::path portB = dir.path() / "ttyB";
    // An update whose ta-sim is killed once the state file shows `firmware` (the line goes dead
    // under the run); the run ends on its own with a failure that names the backup and the next
    // run's offer, and leaves its journal.
    void CutShortAt(const std::string& firmware) {
        Sim first = StartSim();
        ASSERT_FALSE(first.Device().empty());
        Child run = StartCli({"update", image, "--port", first.Device(), "--yes"});
        ASSERT_GT(run.pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Contains(Slurp(state), "firmware=" + firmware) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        first.Signal(SIGKILL);
        EXPECT_EQ(first.Wait(5000), 128 + SIGKILL);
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
        ASSERT_FALSE(sim.Device().empty());
        const Finished run = Cli({"update", image, "--port", sim.Device(), "--yes", "--settings", c.settings}, 120000);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
        EXPECT_TRUE(Contains(run.output, "RV230 2.10 → 2.11）が完了していません。")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.said)) << run.output;
        EXPECT_EQ(sim.Wait(10000), c.simExit) << sim.Log();
        const std::string log = sim.Log();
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
        ASSERT_FALSE(sim.Device().empty());
        std::vector<std::string> args = {"update", image, "--port", sim.Device()};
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
        sim.Signal(SIGTERM);
        sim.Wait(5000);
        const std::string log = sim.Log();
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
// for A's port, where A (its loader alone) gets its settings back with the user's word
// (--settings previous; without it, see TwoCutShortAtOnceBothAtTheLoaderNeedTheUsersWord). B put
// on A's port instead stops before anything changes: a decision is needed.
TEST_F(UnfinishedUpdate, AnotherAdapterNeverGetsTheSettingsWithoutTheUsersWord) {
    CutShortAt("partial");
    const fs::path journal = FilesIn(journals).at(0);
    {
        SCOPED_TRACE("B alone on its port");
        Sim b = StartSim(true, portB);
        ASSERT_FALSE(b.Device().empty());
        const Finished run = Cli({"update", image, "--port", b.Device(), "--yes"}, 120000);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "別のポートで完了していないバージョンアップの記録があります: " + portA.string()))
            << run.output;
        b.Wait(10000);
        Memory m;
        EXPECT_EQ(ParseMemory(Slurp(stateB), m), "");
        EXPECT_EQ(m.settings, Replayed(kOther));
        EXPECT_EQ(FilesIn(journals), std::vector<fs::path>{journal});
    }
    {
        SCOPED_TRACE("B on A's port");
        fs::remove(stateB);
        Sim b = StartSim(true, portA);
        ASSERT_FALSE(b.Device().empty());
        const Finished run = Cli({"update", image, "--port", b.Device(), "--yes"}, 60000);
        EXPECT_EQ(run.status, 13) << run.output;
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
        EXPECT_TRUE(Contains(run.output, "--settings adapter")) << run.output;
        b.Signal(SIGTERM);
        b.Wait(5000);
        const std::string log = b.Log();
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
        ASSERT_FALSE(b.Device().empty());
        ASSERT_FALSE(a.Device().empty());
        const Finished run =
            Cli({"update", image, "--port", b.Device(), "--port", a.Device(), "--yes", "--settings", "previous"}, 180000);
        EXPECT_EQ(run.status, 0) << run.output;
        b.Wait(10000);
        a.Wait(10000);
        Memory mb;
        EXPECT_EQ(ParseMemory(Slurp(stateB), mb), "");
        EXPECT_EQ(mb.settings, Replayed(kOther));
        EXPECT_EQ(StateNow().settings, Replayed(kUser));
        EXPECT_TRUE(FilesIn(journals).empty());
    }
}


// What ta-sim's log says the program sent: the lines it received.
std::vector<std::string> Received(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("< "); at != std::string::npos) lines.push_back(line.substr(at + 2));
    return lines;
}
// Did the program send the loader or a settings line?
bool AnythingChanged(const std::string& log) {
    for (const auto& l : Received(log))
        if (Contains(l, "AT&Vlup") || Contains(l, "ATS0=") || Contains(l, "AT&D") || Contains(l, "ATE0M1")) return true;
    return false;
}

// Cut short in the transfer, the adapter back with its loader alone: without a terminal and
// without --settings the next update stops before anything changes (13), the journal stays.
TEST_F(UnfinishedUpdate, TheLoaderAloneWithoutATerminalTakesNoSavedSettings) {
    CutShortAt("partial");
    Sim sim = StartSim();
    ASSERT_FALSE(sim.Device().empty());
    const Finished run = Cli({"update", image, "--port", sim.Device(), "--yes"}, 60000);
    EXPECT_EQ(run.status, 13) << run.output;
    EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
    EXPECT_TRUE(Contains(run.output, "--settings previous")) << run.output;
    sim.Signal(SIGTERM);
    sim.Wait(5000);
    EXPECT_FALSE(AnythingChanged(sim.Log())) << sim.Log();
    EXPECT_EQ(StateNow().settings, kFactory);
    EXPECT_EQ(FilesIn(journals).size(), 1u);
}

// Two adapters cut short at once, both back with their loaders alone: without a terminal each
// port ends 13 and neither gets a settings line; with --settings previous each port takes its
// own journal, and both journals close.
TEST_F(UnfinishedUpdate, TwoCutShortAtOnceBothAtTheLoaderNeedTheUsersWord) {
    CutBothShort();
    for (const bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "--settings previous" : "no --settings");
        Sim a = StartSim();
        Sim b = StartSim(true, portB);
        ASSERT_FALSE(a.Device().empty());
        ASSERT_FALSE(b.Device().empty());
        std::vector<std::string> args = {"--json", "update", image, "--port", a.Device(), "--port", b.Device(), "--yes"};
        if (previous) args.insert(args.end(), {"--settings", "previous"});
        const Finished run = Cli(args, 180000);
        EXPECT_EQ(run.status, previous ? 0 : 12) << run.output;
        // Each port's question names its own port's journal.
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + " で前回のバージョンアップ（")) << run.output;
        EXPECT_TRUE(Contains(run.output, "ポート " + portB.string() + " で前回のバージョンアップ（")) << run.output;
        std::size_t decisions = 0;
        for (std::size_t at = run.output.find("\"decision-needed\""); at != std::string::npos;
             at = run.output.find("\"decision-needed\"", at + 1))
            ++decisions;
        if (!previous) {
            EXPECT_GE(decisions, 2u) << run.output;
            a.Signal(SIGTERM);
            b.Signal(SIGTERM);
        }
        a.Wait(10000);
        b.Wait(10000);
        Memory mb;
        EXPECT_EQ(ParseMemory(Slurp(stateB), mb), "");
        if (!previous) {
            EXPECT_FALSE(AnythingChanged(a.Log())) << a.Log();
            EXPECT_FALSE(AnythingChanged(b.Log())) << b.Log();
            EXPECT_EQ(StateNow().settings, kFactory);
            EXPECT_EQ(mb.settings, kFactory);
            EXPECT_EQ(FilesIn(journals).size(), 2u);
        } else {
            EXPECT_EQ(StateNow().version, "2.11");
            EXPECT_EQ(mb.version, "2.11");
            EXPECT_EQ(StateNow().settings, Replayed(kUser));
            EXPECT_EQ(mb.settings, Replayed(kOther));
            EXPECT_TRUE(FilesIn(journals).empty());
        }
    }
}

// The same adapter, its loader alone, now on another port (the port was renamed): the update
// offers the other port's journal by its port and date. Without a terminal it stops (13) and
// --settings previous does not take it; on a terminal "y" puts the settings back.
TEST_F(UnfinishedUpdate, TheLoaderAloneOnANewPortIsOfferedTheOtherPortsJournal) {
    CutShortAt("partial");
    const fs::path portC = dir.path() / "ttyC";
    for (const char* how : {"none", "previous"}) {
        SCOPED_TRACE(how);
        Sim sim = StartSim(false, portC);
        ASSERT_FALSE(sim.Device().empty());
        std::vector<std::string> args = {"update", image, "--port", sim.Device(), "--yes"};
        if (std::string(how) == "previous") args.insert(args.end(), {"--settings", "previous"});
        const Finished run = Cli(args, 60000);
        EXPECT_EQ(run.status, 13) << run.output;
        EXPECT_TRUE(Contains(run.output, "別のポートで完了していないバージョンアップの記録があります: " + portA.string()))
            << run.output;
        EXPECT_TRUE(Contains(run.output, "ポート " + portA.string() + "（")) << run.output;
        EXPECT_TRUE(Contains(run.output, "--settings previous では書き戻しません")) << run.output;
        sim.Signal(SIGTERM);
        sim.Wait(5000);
        EXPECT_FALSE(AnythingChanged(sim.Log())) << sim.Log();
        EXPECT_EQ(StateNow().settings, kFactory);
        EXPECT_EQ(FilesIn(journals).size(), 1u);
    }
    Sim sim = StartSim(false, portC);
    ASSERT_FALSE(sim.Device().empty());
    Typist t(CLI_PATH, {"update", image, "--port", sim.Device()}, {"XDG_DATA_HOME=" + data.string()});
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(t.WaitFor("ポート " + portA.string() + " で前回のバージョンアップ（", 30000)) << t.seen;
    ASSERT_TRUE(t.WaitFor("[Y/n] ", 5000)) << t.seen;  // one journal: はい the default
    t.Type("y\r");
    ASSERT_TRUE(t.WaitFor("プログラムを転送しますか？ [y/N] ", 30000)) << t.seen;
    t.Type("y\r");
    EXPECT_EQ(t.Finish(120000), 0) << t.seen;
    EXPECT_TRUE(Contains(t.seen, "本機のバージョンアップが完了しました。")) << t.seen;
    EXPECT_TRUE(Contains(t.seen, "書き戻した設定値: ")) << t.seen;
    sim.Wait(10000);
    EXPECT_EQ(StateNow().version, "2.11");
    EXPECT_EQ(StateNow().settings, Replayed(kUser));
    EXPECT_TRUE(FilesIn(journals).empty());
}

// On a terminal, typed as a person types: the unfinished-run question and then the version
// question, each answer read once, and the update completes; Ctrl-C at either question ends the
// run before the erase, the journal left as it was, and so does the end of input (Ctrl-D), which
// is no answer.
TEST_F(UnfinishedUpdate, OnATerminalBothQuestionsAreAnsweredInTurn) {
    CutShortAt("partial");
    struct Case {
        const char* name;
        std::string first;   // typed at the unfinished-run question
        std::string second;  // typed at the version question (empty: never reached)
        int status;
    };
    for (const Case& c : {Case{"Ctrl-C at the unfinished-run question", "\x03", "", 130},
                          Case{"Ctrl-D (the end of input) at the unfinished-run question: no answer", "\x04", "", 7},
                          Case{"Ctrl-C at the version question", "y\r", "\x03", 130},
                          Case{"はい, はい", "y\r", "y\r", 0}}) {
        SCOPED_TRACE(c.name);
        Sim sim = StartSim();
        ASSERT_FALSE(sim.Device().empty());
        Typist t(CLI_PATH, {"update", image, "--port", sim.Device()}, {"XDG_DATA_HOME=" + data.string()});
        ASSERT_GT(t.pid, 0);
        ASSERT_TRUE(t.WaitFor("ポート " + portA.string() + " で前回のバージョンアップ（", 30000)) << t.seen;
        ASSERT_TRUE(t.WaitFor("[Y/n] ", 5000)) << t.seen;
        t.Type(c.first);
        if (!c.second.empty()) {
            ASSERT_TRUE(t.WaitFor("プログラムを転送しますか？ [y/N] ", 30000)) << t.seen;
            t.Type(c.second);
        }
        EXPECT_EQ(t.Finish(120000), c.status) << t.seen;
        if (c.status != 0) {
            sim.Signal(SIGTERM);
            sim.Wait(5000);
            const std::string log = sim.Log();
            EXPECT_FALSE(AnythingChanged(log)) << log;
            EXPECT_EQ(StateNow().settings, kFactory);
            EXPECT_EQ(FilesIn(journals).size(), 1u);
            continue;
        }
        EXPECT_TRUE(Contains(t.seen, "本機のバージョンアップが完了しました。")) << t.seen;
        sim.Wait(10000);
        EXPECT_EQ(StateNow().version, "2.11");
        EXPECT_EQ(StateNow().settings, Replayed(kUser));
        EXPECT_TRUE(FilesIn(journals).empty());
    }
}


// Two adapters cut short at once, on a terminal: each port's question comes in turn behind the
// port's name and names that port's journal, each answer read once ("y" for A, "n" for B), then
// the one version question for both: A gets its saved settings back, B keeps what it holds.
TEST_F(UnfinishedUpdate, OnATerminalSeveralPortsAreAskedOneAtATime) {
    CutBothShort();
    Sim a = StartSim();
    Sim b = StartSim(true, portB);
    ASSERT_FALSE(a.Device().empty());
    ASSERT_FALSE(b.Device().empty());
    Typist t(CLI_PATH, {"update", image, "--port", a.Device(), "--port", b.Device()}, {"XDG_DATA_HOME=" + data.string()});
    ASSERT_GT(t.pid, 0);
    auto lastAt = [&](const std::string& text) {
        const auto at = t.seen.rfind(text);
        return at == std::string::npos ? -1 : static_cast<long long>(at);
    };
    std::vector<std::string> asked;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(t.WaitFor("[Y/n] ", 60000)) << t.seen;
        const long long atA = lastAt(a.Device() + ":\r\nポート " + portA.string() + " で前回のバージョンアップ（");
        const long long atB = lastAt(b.Device() + ":\r\nポート " + portB.string() + " で前回のバージョンアップ（");
        ASSERT_TRUE(atA >= 0 || atB >= 0) << t.seen;
        const bool forA = atA > atB;
        asked.push_back(forA ? "A" : "B");
        t.Type(forA ? "y\r" : "n\r");
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(t.WaitFor("プログラムを転送しますか？ [y/N] ", 30000)) << t.seen;
    t.Type("y\r");
    EXPECT_EQ(t.Finish(180000), 0) << t.seen;
    a.Wait(10000);
    b.Wait(10000);
    Memory mb;
    EXPECT_EQ(ParseMemory(Slurp(stateB), mb), "");
    EXPECT_EQ(StateNow().version, "2.11");
    EXPECT_EQ(mb.version, "2.11");
    EXPECT_EQ(StateNow().settings, Replayed(kUser));
    EXPECT_EQ(mb.settings, Replayed(kFactory));
    EXPECT_TRUE(FilesIn(journals).empty());
}

}  // namespace
}  // namespace tasim::test
