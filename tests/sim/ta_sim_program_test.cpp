// The ta-sim program as a process: it serves a pseudo-terminal, answers on it in real time and
// ends with the right exit status. A small raw termios client stands in for the utility. Every
// wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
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
                                                 std::vector<std::string>{"extra"}}) {
        Child c = Spawn(bad);
        EXPECT_EQ(WaitExit(c, 5000), 2) << bad[0];
    }
    Child help = Spawn({"--help"});
    const std::string text = ReadUntil(help.out, "Exit status", 5000);
    EXPECT_NE(text.find("--expect-payload"), std::string::npos);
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

}  // namespace
}  // namespace tasim::test
