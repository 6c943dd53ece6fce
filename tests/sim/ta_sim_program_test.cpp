// The ta-sim program as a process: it serves a pseudo-terminal, answers on it in real time and
// ends with the right exit status. A small raw termios client stands in for the utility. Every
// wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimSupport.h"
#include "process/ChildProcess.h"
#include "support/TempDir.h"

namespace tasim::test {
namespace {

using Clock = std::chrono::steady_clock;

using verup::test::Child;
using verup::test::FirstLine;
using verup::test::ReadUntil;
using verup::test::WaitExit;

Child Spawn(const std::vector<std::string>& args) { return verup::test::Spawn(TA_SIM_PATH, args); }

int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void Send(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

std::string TempPath(const std::string& name) {
    static verup::test::TempDir dir("tasim_prog");  // one per process, removed at its end
    return (dir / name).string();
}

TEST(TaSimProgram, PrintsTheDeviceAndAnswersTheStartCommand) {
    const std::string log = TempPath("smoke.log");
    Child c = Spawn({"--timeout", "30", "--log", log});
    ASSERT_GT(c.pid, 0);
    const std::string dev = FirstLine(c.out);
    ASSERT_EQ(dev.rfind("/dev/", 0), 0u) << dev;
    const int fd = OpenRaw(dev);
    ASSERT_GE(fd, 0) << dev;
    Send(fd, "ATE0Q0V1\\Q3\r");
    EXPECT_EQ(ReadUntil(fd, "\r\nOK\r\n", 3000), "\r\nOK\r\n");
    close(fd);
    kill(c.pid, SIGTERM);
    // Stopped before any update: not a complete update.
    EXPECT_EQ(WaitExit(c, 5000), 1);
    const std::string text = Slurp(log);
    EXPECT_NE(text.find("< ATE0Q0V1\\Q3<CR>"), std::string::npos) << text;
    EXPECT_NE(text.find("verdict: update NOT complete"), std::string::npos) << text;
}

TEST(TaSimProgram, UsageErrorsAndHelp) {
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--fault", "bogus"},
                                                 std::vector<std::string>{"--restart-delay", "soon"},
                                                 std::vector<std::string>{"--nonsense"},
                                                 std::vector<std::string>{"--page-header", "HEADER"},
                                                 std::vector<std::string>{"--page-header", "0:HEADER"},
                                                 std::vector<std::string>{"extra"}}) {
        Child c = Spawn(bad);
        EXPECT_EQ(WaitExit(c, 5000), 2) << bad[0];
    }
    Child help = Spawn({"--help"});
    const std::string text = ReadUntil(help.out, "Exit status", 5000);
    EXPECT_NE(text.find("--expect-payload"), std::string::npos);
    EXPECT_NE(text.find("--page-header N:TEXT"), std::string::npos);
    EXPECT_EQ(WaitExit(help, 5000), 0);
}

// --fault stale-reply: the text is in the line before anyone opens it, and the device's path
// is still the first line of stdout (the log comes after it).
TEST(TaSimProgram, StaleReplyWaitsInTheLineBeforeTheFirstOpen) {
    Child c = Spawn({"--timeout", "30", "--fault", "stale-reply=\\r\\nLATE 9.99\\r\\nOK\\r\\n"});
    ASSERT_GT(c.pid, 0);
    const std::string out = ReadUntil(c.out, "<CR><LF>\n", 3000);
    const std::string dev = out.substr(0, out.find('\n'));
    ASSERT_EQ(dev.rfind("/dev/", 0), 0u) << out;
    EXPECT_EQ(out.substr(dev.size() + 1), "t=0 stale reply waiting in the line: <CR><LF>LATE 9.99<CR><LF>OK<CR><LF>\n");
    const int fd = OpenRaw(dev);
    ASSERT_GE(fd, 0) << dev;
    EXPECT_EQ(ReadUntil(fd, "OK\r\n", 3000), "\r\nLATE 9.99\r\nOK\r\n");
    close(fd);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(WaitExit(c, 5000), 1);
}

// A whole update spoken by hand over the pty, with the port closed and reopened across the
// restart as the utility does: ta-sim ends on its own and reports success.
TEST(TaSimProgram, WholeUpdateOverThePtyEndsWithExitStatusZero) {
    const TestImage img = MakeImage("prog.bin", "2.12", "RV230", "0000A000", 300, 5);
    const std::string log = TempPath("update.log");
    Child c = Spawn({"--timeout", "30", "--log", log, "--expect-payload", img.path, "--restart-delay", "300",
                     "--erase-ms", "400", "--erase-stars", "4", "--reply-delay", "5"});
    ASSERT_GT(c.pid, 0);
    const std::string dev = FirstLine(c.out);
    int fd = OpenRaw(dev);
    ASSERT_GE(fd, 0) << dev;

    auto ask = [&](const std::string& cmd, const std::string& until) {
        Send(fd, cmd);
        const std::string got = ReadUntil(fd, until, 3000);
        EXPECT_NE(got.find(until), std::string::npos) << cmd << " got " << got;
        return got;
    };
    ask("ATE0Q0V1\\Q3\r", "OK\r\n");
    EXPECT_NE(ask("ATI3\\I1\r", "OK\r\n").find("Product RV230 "), std::string::npos);
    EXPECT_EQ(ask("AT\\I\r", "OK\r\n").substr(0, 6), "\r\n2.10");
    const std::string listing = ask("AT&Vset\r", "\r\nOK\r\n");
    ask("\rAT&Vlup\r", "Version up? Y/N");
    ask("Y", "RV230");
    ask("Y", "COM");
    Send(fd, img.StartRecord());
    const std::string payload = img.PayloadString();
    for (std::size_t i = 0; i < payload.size(); i += 50) {
        Send(fd, payload.substr(i, 50));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(ReadUntil(fd, "LOADCOMP", 3000).find("LOADCOMP"), std::string::npos);
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fd = OpenRaw(dev);  // the pty is still there
    ASSERT_GE(fd, 0);
    tcflush(fd, TCIOFLUSH);
    ask("ATE0Q0V1\r", "OK\r\n");
    EXPECT_EQ(ask("AT\\I\r", "OK\r\n").substr(0, 6), "\r\n2.12");
    const std::string stored = listing.substr(0, listing.size() - 6);
    for (const auto& line : TaSim::ExpectedReplay(stored)) ask(line, "OK\r\n");
    close(fd);
    EXPECT_EQ(WaitExit(c, 5000), 0) << Slurp(log);
    EXPECT_NE(Slurp(log).find("verdict: update complete"), std::string::npos);
}

// --- --state: what the adapter keeps across a power cycle ----------------------------------------

std::string StateOf(const std::string& firmware, const std::string& version, const std::vector<std::string>& settings) {
    std::string s = "firmware=" + firmware + "\nversion=" + version + "\n";
    for (const auto& l : settings) s += "settings=" + l + "\n";
    return s + "end\n";
}

// The state file as ta-sim wrote it, less its comment lines.
std::string StateIn(const std::string& path) {
    std::string out;
    std::istringstream in(Slurp(path));
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#') out += line + "\n";
    return out;
}

const std::vector<std::string> kUser = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2"};
const std::vector<std::string> kFactory = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"};

std::string ListingOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// A state file that is not one whole state is refused with exit status 2, naming the file and
// what is wrong, and is left as it is. ta-sim is a developer's tool: starting afresh from the
// configuration would hide a damaged file, and with it what an interrupted test left behind.
TEST(TaSimProgram, DamagedStateFileIsRefusedNamingItAndLeftAlone) {
    const std::string whole = StateOf("partial", "0.00", {"ATS0=0"});
    struct Case {
        std::string name;
        std::string bytes;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"empty", "", "no \"end\" line: the file is incomplete"},
        {"cut-inside-a-line", whole.substr(0, 32), "line 3: not key=value: se"},
        {"cut-inside-end", whole.substr(0, whole.size() - 2), "line 4: not key=value: en"},
        {"cut-behind-a-line", whole.substr(0, whole.find("end")), "no \"end\" line: the file is incomplete"},
        {"unknown-firmware", StateOf("flashing", "2.10", {}), "line 1: unknown firmware state 'flashing' (present, erased, partial, loaded)"},
        {"no-version", "firmware=present\nend\n", "no version line"},
        {"unknown-key", "firmware=present\nversion=2.10\ncolour=blue\nend\n", "line 3: unknown key 'colour'"},
        {"nul-byte", std::string("firmware=present\nversion=2.1\0\nend\n", 33), "line 2: a byte that is not printable ASCII"},
        {"text-behind-end", whole + "settings=ATS0=1\n", "line 5: text behind \"end\""},
        {"twice", "firmware=present\nversion=2.10\nversion=2.11\nend\n", "line 3: version given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("damaged-" + c.name + ".state");
        std::ofstream(path, std::ios::binary) << c.bytes;
        Child child = verup::test::SpawnWith(TA_SIM_PATH, {"--state", path, "--timeout", "5"},
                                             verup::test::SpawnOptions{{}, true});
        const verup::test::Finished f = verup::test::ReadToEnd(child, 5000);
        EXPECT_EQ(f.status, 2) << f.output;
        EXPECT_EQ(f.output, "ta-sim: state file " + path + " refused: " + c.why +
                                "\n(remove it to start from the configuration)\n");
        EXPECT_EQ(Slurp(path), c.bytes);  // not replaced
        EXPECT_FALSE(std::ifstream(path + ".tmp").good());
    }
    // A folder where the file should be.
    const std::string folder = TempPath("folder.state");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    Child child = verup::test::SpawnWith(TA_SIM_PATH, {"--state", folder}, verup::test::SpawnOptions{{}, true});
    const verup::test::Finished f = verup::test::ReadToEnd(child, 5000);
    EXPECT_EQ(f.status, 2);
    EXPECT_NE(f.output.find("state file " + folder + " refused: not a regular file"), std::string::npos) << f.output;
    // A configuration whose settings no state file could hold back is refused before any file is
    // written.
    const std::string settings = TempPath("non-ascii-settings.txt");
    std::ofstream(settings) << "ATE1M1Q1V0X4\r\nAT%B1=\xE3\x81\x82\r\n";
    const std::string state = TempPath("never-written.state");
    Child nonAscii = verup::test::SpawnWith(TA_SIM_PATH, {"--state", state, "--settings", settings},
                                            verup::test::SpawnOptions{{}, true});
    const verup::test::Finished n = verup::test::ReadToEnd(nonAscii, 5000);
    EXPECT_EQ(n.status, 2);
    EXPECT_NE(n.output.find("--state: a state file cannot keep the settings line 'AT%B1=<E3><81><82>'"),
              std::string::npos)
        << n.output;
    EXPECT_FALSE(std::ifstream(state).good());
}

// At power-on the adapter is what its memory held: a whole firmware with its settings; one just
// loaded, never started, with its factory settings; a flash erased or partly written with the
// version stored for that case and its factory settings. The file is created from the
// configuration when there is none, and rewritten as the power-on left the adapter.
TEST(TaSimProgram, PowerOnFromTheStateFile) {
    struct Case {
        std::string name;
        std::string before;  // the state file, empty: none
        std::string version;                 // what the adapter then reports
        std::vector<std::string> settings;   // and lists
        std::string after;   // the state file once it runs
    };
    const std::vector<std::string> mine = {"ATE0M1Q0V1X4", "ATS0=7"};
    const std::vector<Case> cases = {
        {"none", "", "2.10", kUser, StateOf("present", "2.10", kUser)},
        {"present", StateOf("present", "2.12", mine), "2.12", mine, StateOf("present", "2.12", mine)},
        {"loaded", StateOf("loaded", "2.12", mine), "2.12", kFactory, StateOf("present", "2.12", kFactory)},
        {"erased", StateOf("erased", "2.10", mine), "2.10", kFactory, StateOf("erased", "2.10", kFactory)},
        {"partial", StateOf("partial", "0.00", mine), "0.00", kFactory, StateOf("partial", "0.00", kFactory)},
        {"empty-listing", StateOf("present", "2.12", {}), "2.12", {}, StateOf("present", "2.12", {})},
        // Written by hand: comments, empty lines, no line end behind "end" or an empty line.
        {"no-last-line-end", "# by hand\nfirmware=present\n\nversion=2.12\nsettings=ATS0=7\nend", "2.12", {"ATS0=7"},
         StateOf("present", "2.12", {"ATS0=7"})},
        {"empty-line-behind-end", "firmware=present\nversion=2.12\nend\n\n", "2.12", {}, StateOf("present", "2.12", {})},
    };
    const std::string settings = TempPath("user-settings.txt");
    std::ofstream(settings) << ListingOf(kUser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = TempPath("power-on-" + c.name + ".state");
        if (!c.before.empty()) std::ofstream(state, std::ios::binary) << c.before;
        const std::string log = TempPath("power-on-" + c.name + ".log");
        Child sim = Spawn({"--state", state, "--settings", settings, "--version", "2.10", "--timeout", "30", "--log", log,
                           "--reply-delay", "5"});
        ASSERT_GT(sim.pid, 0);
        const std::string dev = FirstLine(sim.out);
        ASSERT_EQ(dev.rfind("/dev/", 0), 0u) << dev;
        EXPECT_EQ(StateIn(state), c.after);  // written before the device was named
        const int fd = OpenRaw(dev);
        ASSERT_GE(fd, 0);
        Send(fd, "AT\\I\r");
        EXPECT_EQ(ReadUntil(fd, "OK\r\n", 3000), "\r\n" + c.version + " RV230 2004/03/15\r\n\r\nOK\r\n");
        Send(fd, "AT&Vset\r");
        EXPECT_EQ(ReadUntil(fd, "\r\nOK\r\n", 3000), ListingOf(c.settings) + "\r\nOK\r\n");
        close(fd);
        kill(sim.pid, SIGTERM);
        EXPECT_EQ(WaitExit(sim, 5000), 1);
        EXPECT_EQ(StateIn(state), c.after);
        EXPECT_FALSE(std::ifstream(state + ".tmp").good());
        // The verdict says what the adapter holds at the end.
        std::string held = "state in " + state + ": firmware ";
        held += c.after.substr(9, c.after.find('\n') - 9) + ", version " + c.version + ", settings: ";
        for (std::size_t i = 0; i < c.settings.size(); ++i) held += (i ? " | " : "") + c.settings[i];
        EXPECT_NE(Slurp(log).find(held + "\n"), std::string::npos) << Slurp(log);
    }
}

// What runs after a power cycle in the middle of a load is chosen per configuration: the other
// firmware area (with the version that ran before the erase) for an adapter with two, the loader
// alone ("0.00") otherwise, or as --broken-flash says. ta-sim is killed once payload has arrived.
TEST(TaSimProgram, KilledDuringTheLoadTheStateSaysWhatRunsNext) {
    const TestImage img = MakeImage("broken.bin", "2.12", "RV230", "0000A000", 300, 7);
    struct Case {
        std::vector<std::string> args;
        std::string version;
    };
    const std::vector<Case> cases = {
        {{}, "0.00"},
        {{"--firm-area"}, "2.10"},
        {{"--firm-area", "--broken-flash", "loader"}, "0.00"},
        {{"--broken-flash", "other-area"}, "2.10"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string state = TempPath("broken-" + std::to_string(++n) + ".state");
        std::vector<std::string> args = {"--state", state, "--timeout", "30", "--erase-ms", "200", "--erase-stars", "2",
                                         "--reply-delay", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child sim = Spawn(args);
        ASSERT_GT(sim.pid, 0);
        const int fd = OpenRaw(FirstLine(sim.out));
        ASSERT_GE(fd, 0);
        Send(fd, "AT&Vlup\r");
        EXPECT_NE(ReadUntil(fd, "Version up? Y/N", 3000).find("Version up? Y/N"), std::string::npos);
        Send(fd, "Y");
        EXPECT_NE(ReadUntil(fd, "RV230", 3000).find("RV230"), std::string::npos);
        EXPECT_EQ(StateIn(state), StateOf("present", "2.10", {"ATE1M1Q1V0X4", "ATS0=1", "AT&D2"}));  // nothing erased yet
        Send(fd, "Y");
        EXPECT_NE(ReadUntil(fd, "COM", 3000).find("COM"), std::string::npos);
        EXPECT_EQ(StateIn(state), StateOf("erased", c.version, {"ATE1M1Q1V0X4", "ATS0=1", "AT&D2"}));
        Send(fd, img.StartRecord() + img.PayloadString().substr(0, 100));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (StateIn(state).rfind("firmware=partial", 0) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(sim.pid, SIGKILL);
        EXPECT_EQ(WaitExit(sim, 5000), 128 + SIGKILL);
        close(fd);
        // The settings it had are still in its memory; the factory ones come at the next power-on.
        EXPECT_EQ(StateIn(state), StateOf("partial", c.version, {"ATE1M1Q1V0X4", "ATS0=1", "AT&D2"}));
        EXPECT_FALSE(std::ifstream(state + ".tmp").good());
    }
}

}  // namespace
}  // namespace tasim::test
