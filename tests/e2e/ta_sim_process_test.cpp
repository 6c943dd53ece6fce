// The suites' ta-sim beside a test (support/TaSimProcess.h): the device it gives answers, its log
// and verdict are read back, a stop, a kill and its destructor each end the process, and an end
// is waited for once. The pseudo-terminal is opened here only while its simulator runs.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

TEST(TaSimProcess, AProgramThatCannotStartGivesNoDevice) {
    TempDir dir{"tasimprocess"};
    TaSimProcess sim((dir.path() / "no-such-program").string(), {}, dir.path() / "none.log");
    EXPECT_EQ(sim.Device(), "");
    EXPECT_EQ(sim.Verdict(), "");
    EXPECT_EQ(sim.Stop(), "");
}

}  // namespace
}  // namespace verup::test
