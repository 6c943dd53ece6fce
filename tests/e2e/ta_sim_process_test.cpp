// The suites' ta-sim beside a test (support/TaSimProcess.h): the device it gives answers, its log
// and verdict are read back, a stop, a kill and its destructor each end the process, and an end
// is waited for once; a simulator serving through --link takes the name along when it ends. The
// pseudo-terminal is opened here only while its simulator runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/TaSimProcess.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace verup::test {
namespace {

// The simulator's first answer to the run's first command, on the device it gave.
std::string FirstAnswer(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return "cannot open " + device;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const std::string command = "ATE0Q0V1\\Q3\r";
    const bool sent = ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
    const std::string got = sent ? ReadUntil(fd, "\r\nOK\r\n", 3000) : "write failed";
    ::close(fd);
    return got;
}

TEST(TaSimProcess, StartsOnADeviceThatAnswersAndStopsWithItsVerdict) {
    TempDir dir{"tasimprocess"};
    TaSimProcess sim(TA_SIM_PATH, {"--timeout", "30"}, dir.path() / "sim.log");
    ASSERT_EQ(sim.Device().rfind("/dev/", 0), 0u) << sim.Device();
    EXPECT_FALSE(sim.Ended());
    EXPECT_EQ(FirstAnswer(sim.Device()), "\r\nOK\r\n");
    EXPECT_EQ(sim.Verdict(), "");  // no verdict while it runs
    const std::string log = sim.Stop();
    EXPECT_TRUE(sim.Ended());
    // The log is the one it was given, with what the adapter received and its verdict.
    EXPECT_EQ(log, Slurp(dir.path() / "sim.log"));
    EXPECT_TRUE(Contains(log, "< ATE0Q0V1\\Q3<CR>")) << log;
    EXPECT_EQ(sim.Verdict(), "update NOT complete") << log;
    // Stopped before any update: status 1, the same however often it is asked.
    EXPECT_EQ(sim.Wait(0), 1);
    EXPECT_EQ(sim.Kill(SIGKILL), 1);
}

TEST(TaSimProcess, AKillEndsItAndTheDestructorStopsOneStillRunning) {
    TempDir dir{"tasimprocess"};
    {
        TaSimProcess sim(TA_SIM_PATH, {"--timeout", "30"}, dir.path() / "killed.log");
        ASSERT_FALSE(sim.Device().empty());
        EXPECT_EQ(sim.Kill(SIGKILL), 128 + SIGKILL);
        EXPECT_TRUE(sim.Ended());
        EXPECT_EQ(sim.Verdict(), "");  // killed: it wrote none
    }
    std::string device;
    {
        TaSimProcess sim(TA_SIM_PATH, {"--timeout", "30"}, dir.path() / "left.log");
        device = sim.Device();
        ASSERT_FALSE(device.empty());
        // Moved: the new owner ends it, the old one owns nothing.
        TaSimProcess owner = std::move(sim);
        EXPECT_TRUE(sim.Ended());
        EXPECT_EQ(owner.Device(), device);
        EXPECT_FALSE(owner.Ended());
    }
    // Gone with its owner: ended as a user would end it (SIGTERM), so its verdict is written.
    EXPECT_TRUE(Contains(Slurp(dir.path() / "left.log"), "verdict: update NOT complete"));
}

// Where a link leads now; empty when there is no link.
std::string LinkTarget(const std::filesystem::path& link) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// What an open of the port's name finds, as the program's reopen during a restart does it (the
// open, then "ATE0Q0V1"): "opened <device>" or the error.
std::string OpenByName(const std::filesystem::path& name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::string("open failed: ") + std::strerror(errno);
    char real[PATH_MAX];
    const std::string shown = ::realpath(name.c_str(), real) ? real : "?";
    const std::string reopen = "ATE0Q0V1\r";
    const bool sent = ::write(fd, reopen.data(), reopen.size()) == static_cast<ssize_t>(reopen.size());
    ::close(fd);
    return (sent ? "opened " : "opened, write failed: ") + shown;
}

// Whether the line on fd hangs up (the device gone under its holder) within timeoutMs.
bool HangsUp(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    if (p.revents & POLLHUP) return true;
    char c;
    return ::read(fd, &c, 1) < 0 && errno == EIO;
}

// A simulator serving through --link and ended while a program holds its line, by each way a
// line can end: the holder sees the line hang up, and by then the name leads nowhere. Other
// simulators started at once (as the other tests' would be, taking the freed pseudo-terminal
// numbers) are never reached through it.
TEST(TaSimProcess, ALinkedSimulatorTakesItsNameAlongWhateverEndsIt) {
    struct Case {
        std::string how;
        std::vector<std::string> args;
        int signal;  // 0: it ends the line itself
        int status;
    };
    const std::vector<Case> cases = {
        {"SIGKILL", {}, SIGKILL, 128 + SIGKILL},
        {"SIGTERM", {}, SIGTERM, 1},
        {"unplugged", {"--fault", "unplug-at=version"}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir{"tasimlink"};
        const std::filesystem::path port = dir.path() / "ttyA";
        std::vector<std::string> args = {"--timeout", "30", "--link", port.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        TaSimProcess sim(TA_SIM_PATH, args, dir.path() / "sim.log");
        ASSERT_EQ(sim.Device(), port.string());
        const std::string pty = LinkTarget(port);
        ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
        EXPECT_EQ(OpenByName(port), "opened " + pty);

        const int held = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(held, 0) << std::strerror(errno);
        if (c.signal != 0) {
            sim.Signal(c.signal);
        } else {
            const std::string ask = "AT\\I\r";
            ASSERT_EQ(::write(held, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
        }
        EXPECT_TRUE(HangsUp(held, 5000));
        ::close(held);  // the dead line's number is free from here on
        EXPECT_EQ(sim.Wait(5000), c.status) << sim.Log();

        std::vector<TaSimProcess> others;
        for (int i = 0; i < 3; ++i) {
            others.emplace_back(TA_SIM_PATH, std::vector<std::string>{"--timeout", "30"},
                                dir.path() / ("other" + std::to_string(i) + ".log"));
            ASSERT_FALSE(others.back().Device().empty());
        }
        struct stat st {};
        EXPECT_NE(::lstat(port.c_str(), &st), 0) << "the link is still there, to " << LinkTarget(port);
        EXPECT_EQ(OpenByName(port), std::string("open failed: ") + std::strerror(ENOENT));
        for (auto& o : others) {
            const std::string log = o.Stop();
            EXPECT_FALSE(Contains(log, "< ")) << "another simulator was reached: " << log;
        }
    }
}

// A later simulator given the same --link has put its own link there: the earlier one's end,
// even a SIGKILL, leaves it, and the name leads to the later simulator, which answers.
TEST(TaSimProcess, ALinkALaterSimulatorTookOverStaysWithIt) {
    TempDir dir{"tasimlink"};
    const std::filesystem::path port = dir.path() / "ttyA";
    TaSimProcess first(TA_SIM_PATH, {"--timeout", "30", "--link", port.string()}, dir.path() / "first.log");
    ASSERT_EQ(first.Device(), port.string());
    const std::string firstPty = LinkTarget(port);
    TaSimProcess later(TA_SIM_PATH, {"--timeout", "30", "--link", port.string()}, dir.path() / "later.log");
    ASSERT_EQ(later.Device(), port.string());
    const std::string laterPty = LinkTarget(port);
    ASSERT_NE(laterPty, firstPty);
    EXPECT_EQ(first.Kill(SIGKILL), 128 + SIGKILL);
    EXPECT_EQ(LinkTarget(port), laterPty);
    EXPECT_EQ(FirstAnswer(port.string()), "\r\nOK\r\n");
    EXPECT_EQ(later.Kill(SIGTERM), 1);
    EXPECT_EQ(LinkTarget(port), "");
}

TEST(TaSimProcess, AProgramThatCannotStartGivesNoDevice) {
    TempDir dir{"tasimprocess"};
    TaSimProcess sim((dir.path() / "no-such-program").string(), {}, dir.path() / "none.log");
    EXPECT_EQ(sim.Device(), "");
    EXPECT_EQ(sim.Verdict(), "");
    EXPECT_EQ(sim.Stop(), "");
}

}  // namespace
}  // namespace verup::test
