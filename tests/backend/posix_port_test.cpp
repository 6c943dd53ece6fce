// The POSIX backend against real pseudo-terminals: the test holds the master side (the
// "adapter"), the port opens the slave device as it would open /dev/ttyUSB0.

#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <utime.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <vector>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serial/PortHints.h"
#include "serial/PortHolders.h"
#include "serial/PortLock.h"
#include "serial/PosixPort.h"
#include "support/EngineHarness.h"
#include "support/PortContract.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "support/VirtualClock.h"
#include "update/Engine.h"

namespace verup {
namespace {

using test::Slurp;

using test::PortContract;
using test::UncheckedImages;

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A pseudo-terminal pair; the test is the master.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) < 0 || ::unlockpt(master_) < 0) std::abort();
        const char* name = ::ptsname(master_);
        if (name == nullptr) std::abort();
        slave_ = name;
    }
    ~Pty() {
        if (held_ >= 0) ::close(held_);
        CloseMaster();
    }
    const std::string& slave() const { return slave_; }
    // Keeps the slave open from the test's side, as the adapter's line stays open, and as a
    // shell holds its terminal; raw as ta-sim sets its line, or with the terminal's settings.
    int HoldSlave(bool raw) {
        held_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (held_ < 0) std::abort();
        termios tio{};
        if (raw && (::tcgetattr(held_, &tio) != 0 || (::cfmakeraw(&tio), ::tcsetattr(held_, TCSANOW, &tio)) != 0))
            std::abort();
        return held_;
    }
    int master() const { return master_; }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the port sent that arrives within ms, stopping once `want` bytes are there.
    std::string Receive(std::size_t want, int ms = 2000) const {
        std::string got;
        const auto t0 = Clock::now();
        while (got.size() < want && MsSince(t0) < ms) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int held_ = -1;
    std::string slave_;
};

// Waits (bounded) until the port reports at least n bytes waiting.
int WaitInput(PosixPort& port, int n, int ms = 2000) {
    const auto t0 = Clock::now();
    int have = port.InputCount();
    while (have < n && MsSince(t0) < ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        have = port.InputCount();
    }
    return have;
}

int WriteText(PosixPort& port, const std::string& s) {
    return port.Write(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
}

// Runs fn in a child process and returns its exit code (-1 when it did not exit normally). With
// asUser, the child gives up root first (when it has it) so that TIOCEXCL applies to it; the
// slave device is handed to that user so that it may open it at all.
int InChild(const std::function<int()>& fn, bool asUser = false, const std::string& device = {}) {
    const uid_t nobody = 65534;
    if (asUser && ::geteuid() == 0 && !device.empty()) {
        if (::chown(device.c_str(), nobody, nobody) != 0) return -2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return -3;
    if (pid == 0) {
        if (asUser && ::geteuid() == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(90);
        }
        int rc = 91;
        try {
            rc = fn();
        } catch (...) {
            rc = 92;
        }
        ::_exit(rc);
    }
    // Bounded wait: a child that hangs is killed and reported as such.
    const auto t0 = Clock::now();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (MsSince(t0) > 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Child exit codes of the open attempts below.
constexpr int kOpened = 10;
constexpr int kRefused = 11;

int TryOpen(const std::string& device) {
    PosixPort p;
    try {
        p.Open(device, 115200);
    } catch (const PortError&) {
        return p.IsOpen() ? 12 : kRefused;
    }
    return p.IsOpen() ? kOpened : 13;
}

// --- the port contract (support/PortContract.h) on a pseudo-terminal ----------------------------

class PosixBackend : public test::PortBackend {
public:
    PosixBackend() {
        rawPeer = true;    // the test holds the master side
        seesWrites = true;
        countsNul = true;  // InputCount is the driver's count (FIONREAD)
        exclusive = true;
        busyWords = "Device or resource busy";
        // The run's lock files keep out other runs and programs that honour them; the closed tty
        // itself stays free for any program (lock files are advisory on POSIX).
        lockRefusesOpen = false;
        absentDevice = "/dev/verup-no-such-device";
        absentWords = "No such file or directory";
        lateReplyRounds = 3;
    }
    std::unique_ptr<Port> NewPort() override { return std::make_unique<PosixPort>(); }
    std::string Device() const override { return pty_.slave(); }
    void Wait(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Send(const std::string& bytes) override { pty_.Send(bytes); }
    std::string Received(std::size_t want) override { return pty_.Receive(want); }
    // The slave kept open raw from the test's side, as the adapter's line stays open: the late
    // reply waits in its input queue before the port's open.
    std::string LateReplyBeforeOpen(Port& port, int round) override {
        (void)port;
        (void)round;
        if (line_ < 0) line_ = pty_.HoldSlave(true);
        const std::string late = "\r\nISDN TA\r\n\r\nModel RV999 Ver\r\n\r\nOK\r\n";
        pty_.Send(late);
        int queued = 0;
        const auto t0 = Clock::now();
        while ((::ioctl(line_, FIONREAD, &queued) != 0 || queued < static_cast<int>(late.size())) && MsSince(t0) < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(queued, static_cast<int>(late.size())) << "the late reply is not in the line before the open";
        return pty_.slave();
    }
    // The same device by another path.
    std::vector<std::string> SameDeviceNames() const override {
        const std::string& slave = pty_.slave();
        return {slave, "/dev/pts/../pts/" + slave.substr(slave.rfind('/') + 1)};
    }

private:
    Pty pty_;
    int line_ = -1;
};

INSTANTIATE_TEST_SUITE_P(Posix, PortContract,
                         ::testing::ValuesIn(test::ContractCases([] { return std::make_unique<PosixBackend>(); })),
                         test::ContractCaseName);

TEST(PosixPort, CloseGivesTheLineBackWithItsSettings) {
    // A terminal given as the port (--port /dev/tty): cooked, echoing, at its own speed before;
    // raw at the run's speed while open; as before once closed, the reopens of a run included.
    Pty pty;
    const int line = pty.HoldSlave(false);
    termios before{};
    ASSERT_EQ(::tcgetattr(line, &before), 0);
    ASSERT_EQ(::cfsetispeed(&before, B9600), 0);
    ASSERT_EQ(::cfsetospeed(&before, B9600), 0);
    before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(line, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    PosixPort port;
    for (int baud : {115200, 38400}) {
        SCOPED_TRACE(baud);
        port.Open(pty.slave(), baud);
        termios during{};
        ASSERT_EQ(::tcgetattr(line, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(::cfgetospeed(&during), baud == 38400 ? static_cast<speed_t>(B38400) : static_cast<speed_t>(B115200));
        port.Close();
        termios after{};
        ASSERT_EQ(::tcgetattr(line, &after), 0);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    }
}

// A second open in this process is a case of the port contract; here, other processes.
TEST(PosixPort, OtherProcessesCannotOpenTheDeviceWhileItIsOpen) {
    Pty pty;
    PosixPort first;
    first.Open(pty.slave(), 115200);

    // Privileged or not.
    EXPECT_EQ(InChild([&] { return TryOpen(pty.slave()); }), kRefused);
    EXPECT_EQ(InChild([&] { return TryOpen(pty.slave()); }, true, pty.slave()), kRefused);

    // The refused attempts took nothing away from the owner.
    EXPECT_EQ(WriteText(first, "AT\r"), 3);
    EXPECT_EQ(pty.Receive(3), "AT\r");
    pty.Send("OK\r\n");
    EXPECT_EQ(WaitInput(first, 4), 4);

    // Once closed, anyone may open it again, also an unprivileged process (the tty's exclusive
    // flag must not outlive our close while the master stays open).
    first.Close();
    EXPECT_EQ(InChild([&] { return TryOpen(pty.slave()); }, true, pty.slave()), kOpened);
    EXPECT_EQ(InChild([&] { return TryOpen(pty.slave()); }), kOpened);
}

// The absent device and the refused speeds are cases of the port contract; here, a file that is
// not a serial device, and a refused speed seen from another process.
TEST(PosixPort, RefusedOpensLeaveThePortClosed) {
    Pty pty;
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("verup_not_a_tty_" + std::to_string(::getpid()))).string();
    { std::ofstream(file) << "x"; }
    {
        PosixPort port;
        try {
            port.Open(file, 115200);
            ADD_FAILURE() << "opened";
        } catch (const PortError& e) {
            EXPECT_EQ(std::string(e.what()), "open " + file + ": Inappropriate ioctl for device");
        }
        EXPECT_FALSE(port.IsOpen());
        port.Close();
    }
    std::filesystem::remove(file);

    // A refused speed does not lock the device: it opens at once afterwards, in another
    // process too.
    PosixPort port;
    EXPECT_THROW(port.Open(pty.slave(), 9600), PortError);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(InChild([&] { return TryOpen(pty.slave()); }, true, pty.slave()), kOpened);
}

TEST(PosixPort, EngineOpenOfAMissingDeviceLeavesTheFlagFalse) {
    test::VirtualClock clock;
    test::RecordingView view;
    PosixPort port;
    Engine engine(port, clock, view);
    engine.SetImageTrust(UncheckedImages());
    engine.Comm1_Port = "/dev/verup-no-such-device";
    engine.Comm1_BaudRate = 38400;
    EXPECT_NO_THROW(engine.Comm1Open());
    EXPECT_FALSE(engine.Comm1_Open_flag);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(engine.Comm1_BaudRate, 38400);
    EXPECT_TRUE(view.Boxes().empty());

    // And the same engine opens a device that is there.
    Pty pty;
    engine.Comm1_Port = pty.slave();
    engine.Comm1Open();
    EXPECT_TRUE(engine.Comm1_Open_flag);
    EXPECT_TRUE(port.IsOpen());
    engine.Comm1Close();
    EXPECT_FALSE(engine.Comm1_Open_flag);
    EXPECT_FALSE(port.IsOpen());
}

TEST(PosixPort, WriteReturnsAtOnceWithWhatTheLineTook) {
    Pty pty;
    PosixPort port;
    port.Open(pty.slave(), 115200);
    // The master reads nothing, so the pseudo-terminal's buffer fills up. Blocks of 50 bytes, as
    // the transfer sends them: the write that finds the buffer (nearly) full takes what fits and
    // returns at once, and so do the ones after it, with 0.
    std::uint8_t block[50];
    std::memset(block, 'x', sizeof block);
    long long total = 0;
    long long slowestMs = 0;
    int zeros = 0;
    for (int i = 0; i < 1 << 16 && zeros < 3; ++i) {
        const auto t0 = Clock::now();
        const int n = port.Write(block, 50);
        slowestMs = std::max(slowestMs, MsSince(t0));
        total += n;
        if (n == 0) ++zeros;
    }
    EXPECT_EQ(zeros, 3);
    EXPECT_GT(total, 0);
    EXPECT_LT(slowestMs, 200);  // never waits for room

    // Once the other side reads, the line moves again and nothing taken was lost.
    EXPECT_EQ(pty.Receive(static_cast<std::size_t>(total), 5000).size(), static_cast<std::size_t>(total));
    EXPECT_EQ(WriteText(port, "Y"), 1);
}

TEST(PosixPort, HangUpMakesEveryOperationFailAtOnce) {
    // What an unplugged USB adapter does to an open tty, a pseudo-terminal does when its master
    // closes: the kernel hangs the line up. Every operation then fails with the system's words
    // instead of blocking or pretending.
    Pty pty;
    PosixPort port;
    port.Open(pty.slave(), 115200);
    pty.CloseMaster();

    std::uint8_t b[64] = {'A'};
    const std::function<void()> ops[] = {
        [&] { port.InputCount(); },
        [&] { port.OutputCount(); },
        [&] { port.Signals(); },
        [&] { port.Read(b, 64); },
        [&] { port.Write(b, 50); },
        [&] { port.ClearBuffer(true, true); },
    };
    for (const auto& op : ops) {
        const auto t0 = Clock::now();
        try {
            op();
            ADD_FAILURE() << "no failure reported";
        } catch (const PortError& e) {
            EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
        }
        EXPECT_LT(MsSince(t0), 500);
    }
    EXPECT_TRUE(port.IsOpen());
    const auto t0 = Clock::now();
    port.Close();
    EXPECT_LT(MsSince(t0), 500);
    EXPECT_FALSE(port.IsOpen());
}

TEST(PosixPort, HangUpDuringARunEndsItWithTheSystemsReason) {
    Pty pty;
    test::VirtualClock clock;
    test::RecordingView view;
    PosixPort port;
    Engine engine(port, clock, view);
    engine.SetImageTrust(UncheckedImages());
    clock.SetHandler([&](TimerId id) { engine.OnTimer(id); });
    engine.Comm1_Port = pty.slave();
    engine.Comm1Open();
    ASSERT_TRUE(engine.Comm1_Open_flag);
    clock.SetInterval(TimerId::Timer1, 10);

    pty.Send("OK\r\n");
    ASSERT_EQ(WaitInput(port, 4), 4);
    clock.Advance(10);
    EXPECT_EQ(engine.Recv_cnt, 4);

    pty.CloseMaster();
    EXPECT_NO_THROW(clock.Advance(50));
    const auto boxes = view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "エラー");
    EXPECT_NE(boxes[0].text.find("Input/output error"), std::string::npos) << boxes[0].text;
    EXPECT_FALSE(engine.Comm1_Open_flag);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(clock.Interval(TimerId::Timer1), 0);
}

// --- "実行" on a port that cannot be opened: the box says why -----------------------------------

// An image for the start button, in a folder of its own.
std::string StartImage() {
    static test::TempDir dir("verup_open");  // removed at the end of the process
    static const std::string path = [] {
        // Readable by the unprivileged user of the permission test.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
        const auto p = dir / "RVopen.bin";
        std::ofstream f(p, std::ios::binary);
        f << std::string("2.11 RV230\0\0\0\0\0\0", 16) << "0000A000" << std::string(100, 'p');
        f.close();
        std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        return p.string();
    }();
    return path;
}

// Presses "実行" on device; returns the one box's text ("" when no box or not exactly one).
std::string StartBoxText(const std::string& device) {
    test::VirtualClock clock;
    test::RecordingView view;
    PosixPort port;
    Engine engine(port, clock, view);
    engine.SetImageTrust(UncheckedImages());
    clock.SetHandler([&](TimerId id) { engine.OnTimer(id); });
    engine.FormCreate();
    if (engine.Bt_jikkouClick(StartImage(), device, 115200)) return "(run started)";
    const auto boxes = view.Boxes();
    if (boxes.size() != 1 || boxes[0].caption != "エラー" || port.IsOpen() || !view.mainEnabled) return "";
    return boxes[0].text;
}

std::string GroupOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "?";
    const struct group* g = ::getgrgid(st.st_gid);
    return g != nullptr ? g->gr_name : std::to_string(st.st_gid);
}

TEST(OpenFailure, MissingDeviceSaysSo) {
    EXPECT_EQ(StartBoxText("/dev/verup-no-such-device"),
              "指定されたポートは使用できません。\r\n"
              "ポート /dev/verup-no-such-device が見つかりません (open /dev/verup-no-such-device: No such file or directory)\r\n" +
                  std::string(hint::kPortNotFound));
}

TEST(OpenFailure, DeviceHeldByAnotherProgramSaysSo) {
    Pty pty;
    PosixPort other;  // another program holds the port
    other.Open(pty.slave(), 115200);
    EXPECT_EQ(StartBoxText(pty.slave()),
              "指定されたポートは使用できません。\r\nポート " + pty.slave() + " はほかのプログラムが使用中です (open " +
                  pty.slave() +
                  ": Device or resource busy)\r\n"
                  "ほかのプログラムがこのポートを使用しています。そのプログラムを終了してから、再度実行して下さい。");
}

// --- a device another program opened first: refused before the first byte --------------------

// A child process named `name` that keeps the slave open until it is killed. keepMaster: it
// keeps the master it inherits from the test (the line's other end, as ta-sim holds it);
// otherPty: it also holds the master of a pseudo-terminal of its own (a terminal window).
class Holder {
public:
    Holder(const Pty& pty, const char* name, bool keepMaster, bool otherPty) {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, name);
            if (!keepMaster) ::close(pty.master());
            if (otherPty && ::posix_openpt(O_RDWR | O_NOCTTY) < 0) ::_exit(1);
            if (::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        if (::read(ready[0], &c, 1) != 1) std::abort();
        ::close(ready[0]);
    }
    ~Holder() { End(); }
    void End() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A program that has the slave open is named and the open refused, the line left as it was; the
// maker of the pseudo-terminal (its master beside the slave) is the line's other end and not in
// the way; a master of another terminal does not make a program that. Once the holder is gone
// the port opens.
TEST(HeldPort, AnotherProgramWithTheDeviceOpenIsNamedAndRefused) {
    struct Case {
        const char* name;
        bool keepMaster;
        bool otherPty;
        bool refused;
    };
    for (const Case& c : {Case{"minicom", false, false, true}, Case{"screen", false, true, true},
                          Case{"ta-sim", true, false, false}}) {
        SCOPED_TRACE(c.name);
        Pty pty;
        const int line = pty.HoldSlave(false);  // this process's own hold never counts
        termios before{};
        ASSERT_EQ(::tcgetattr(line, &before), 0);
        Holder holder(pty, c.name, c.keepMaster, c.otherPty);
        PosixPort port;
        if (!c.refused) {
            EXPECT_NO_THROW(port.Open(pty.slave(), 115200));
            EXPECT_TRUE(port.IsOpen());
            continue;
        }
        try {
            port.Open(pty.slave(), 115200);
            ADD_FAILURE() << "opened";
        } catch (const PortError& e) {
            EXPECT_EQ(e.kind(), PortError::Kind::Busy);
            EXPECT_EQ(std::string(e.what()), "open " + pty.slave() + ": Device or resource busy");
            EXPECT_EQ(e.hint(), "ほかのプログラムがこのポートを使用しています: " + std::string(c.name) + " (PID " +
                                    std::to_string(holder.pid()) + ")。そのプログラムを終了してから、再度実行して下さい。");
        }
        EXPECT_FALSE(port.IsOpen());
        // Nothing was sent and the line kept its settings (not raw, not 115200 bit/s), nor stays
        // exclusive: the holder's program goes on as before.
        EXPECT_EQ(pty.Receive(1, 200), "");
        termios after{};
        ASSERT_EQ(::tcgetattr(line, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
        // Not left exclusive: a user who cannot see root's open files (so finds no holder)
        // opens it.
        if (::geteuid() == 0) {
            EXPECT_EQ(InChild([&] { return TryOpen(pty.slave()); }, true, pty.slave()), kOpened);
        }
        holder.End();
        EXPECT_NO_THROW(port.Open(pty.slave(), 115200));
        EXPECT_TRUE(port.IsOpen());
    }
}

// The box of a start on such a port names the program.
TEST(OpenFailure, DeviceOpenedFirstByAnotherProgramNamesIt) {
    Pty pty;
    Holder holder(pty, "minicom", false, false);
    EXPECT_EQ(StartBoxText(pty.slave()),
              "指定されたポートは使用できません。\r\nポート " + pty.slave() + " はほかのプログラムが使用中です (open " +
                  pty.slave() + ": Device or resource busy)\r\n" +
                  hint::HeldBy("minicom (PID " + std::to_string(holder.pid()) + ")"));
}

// The search the open adds, on this machine: well under 100 ms (the figure is printed).
TEST(HeldPort, TheSearchTakesWellUnder100Ms) {
    Pty pty;
    char* real = ::realpath(pty.slave().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string path(real);
    std::free(real);
    std::size_t processes = 0, files = 0;
    for (const auto& d : std::filesystem::directory_iterator("/proc")) {
        const std::string n = d.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        ++processes;
        std::error_code ec;
        for (std::filesystem::directory_iterator f(d.path() / "fd", ec), end; !ec && f != end; f.increment(ec)) ++files;
    }
    std::vector<long long> us;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = Clock::now();
        const PortHolders found = FindPortHolders(path, "/proc", "/run/lock", static_cast<long>(::getpid()));
        us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
        EXPECT_TRUE(found.holders.empty());
    }
    std::sort(us.begin(), us.end());
    std::printf("holder search: median %lld us, slowest %lld us, over %zu processes and %zu open files\n", us[10],
                us.back(), processes, files);
    EXPECT_LT(us[10], 100000);
    // And the open with it, a holder-free device.
    const auto t0 = Clock::now();
    PosixPort port;
    port.Open(pty.slave(), 115200);
    const long long openUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    std::printf("open with the search: %lld us\n", openUs);
    EXPECT_LT(openUs, 100000);
}

TEST(OpenFailure, NotASerialDeviceGivesTheSystemsWords) {
    EXPECT_EQ(StartBoxText("/dev/null"),
              "指定されたポートは使用できません。\r\n"
              "ポート /dev/null はシリアルポートではありません (open /dev/null: Inappropriate ioctl for device)\r\n" +
                  std::string(hint::kNotSerial));
}

TEST(OpenFailure, PermissionDeniedNamesTheGroupThatOwnsTheDevice) {
    // An unprivileged user (nobody) on a pseudo-terminal with mode 0600 that belongs to root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    Pty pty;
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0600), 0);
    const std::string image = StartImage();  // made before the child drops its rights
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string text = StartBoxText(pty.slave());
        const ssize_t w = ::write(fds[1], text.data(), text.size());
        ::_exit(w == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot switch to user nobody here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "指定されたポートは使用できません。\r\nポート " + pty.slave() + " を開く権限がありません (open " +
                        pty.slave() +
                        ": Permission denied)\r\n"
                        "このポートを使用するには、グループ「" + GroupOf(pty.slave()) +
                        "」に参加してから、ログインし直して下さい。");
}

// --- the port is the run's: the lock held from the run's start to its end -------------------------

std::string HdbPid(long pid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10ld\n", pid);
    return buf;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Folders of the test's own for both kinds of lock file.
struct LockPlaces {
    test::TempDir dir{"verup_lock"};
    std::string user = (dir / "user").string();
    std::string uucp = (dir / "uucp").string();
    LockPlaces() {
        std::filesystem::create_directory(user);
        std::filesystem::permissions(user, std::filesystem::perms::owner_all);
        std::filesystem::create_directory(uucp);
    }
    PortLock::Places places() const { return {user, uucp}; }
};

// Acquire's refusal as the message shows it: empty when the lock was taken.
std::string Refusal(PortLock& lock, const std::string& device) {
    try {
        lock.Acquire(device);
    } catch (const PortError& e) {
        EXPECT_EQ(e.kind(), PortError::Kind::Busy);
        EXPECT_EQ(e.hint(), hint::kPortBusy);
        EXPECT_FALSE(lock.Held());
        return e.what();
    }
    EXPECT_TRUE(lock.Held());
    return {};
}

TEST(PortLock, SecondLockOfTheSameDeviceIsRefusedUntilTheFirstGoes) {
    Pty pty;
    LockPlaces at;
    PortLock first(at.places());
    ASSERT_EQ(Refusal(first, pty.slave()), "");
    // The UUCP lock file: HDB format, readable by all, named after the device's base name.
    const std::string lck = at.uucp + "/LCK.." + BaseName(pty.slave());
    EXPECT_EQ(first.UucpFile(), lck);
    EXPECT_EQ(Slurp(lck), HdbPid(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(lck.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(std::filesystem::exists(at.user + "/" + PortLockFileName(pty.slave())));

    // The same device however it is named: a link to it, a path through "..".
    const std::string link = (at.dir / "ttyADAPTER").string();
    std::filesystem::create_symlink(pty.slave(), link);
    const std::string dotted = "/dev/pts/../pts/" + BaseName(pty.slave());
    for (const std::string& name : {pty.slave(), link, dotted}) {
        SCOPED_TRACE(name);
        PortLock second(at.places());
        EXPECT_EQ(Refusal(second, name), "open " + name + ": Device or resource busy");
    }
    // Another process of this user (another copy of the program): refused by the lock file in
    // the user's folder; another user's process would meet the UUCP file.
    EXPECT_EQ(InChild([&] {
                  PortLock other(at.places());
                  return Refusal(other, link).empty() ? kOpened : kRefused;
              }),
              kRefused);
    PortLock uucpOnly({(at.dir / "elsewhere").string(), at.uucp});
    std::filesystem::create_directory(at.dir / "elsewhere");
    EXPECT_NE(Refusal(uucpOnly, link).find("open " + link + ": Device or resource busy (" + lck), std::string::npos);

    // Gone: the UUCP file with it, and the next run takes the device.
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_FALSE(std::filesystem::exists(lck));
    PortLock next(at.places());
    EXPECT_EQ(Refusal(next, link), "");
    EXPECT_EQ(Slurp(lck), HdbPid(::getpid()));
}

TEST(PortLock, UucpLockFileOfAnotherProcessRefusesOnlyWhileItLives) {
    // A process that lives until the test ends it, and one that has ended.
    const pid_t living = ::fork();
    ASSERT_GE(living, 0);
    if (living == 0) {
        for (;;) ::pause();
    }
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);

    struct Case {
        const char* what;
        std::string content;
        int ageS;
        long refusedBy;  // the PID the refusal names; 0 taken over, -1 refused without a PID
    };
    const Case cases[] = {
        {"a living process", HdbPid(living), 0, living},
        {"a living process, with the program's name on a second line", HdbPid(living) + "cu\n", 0, living},
        {"a living process, zero-padded", "0000" + std::to_string(living) + "\n", 0, living},
        {"a process that has ended", HdbPid(ended), 0, 0},
        {"an earlier process with this program's ID", HdbPid(::getpid()), 0, 0},
        {"no process, being written this moment", "", 0, -1},
        {"no process, broken", "garbage\n", 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        LockPlaces at;
        const std::string lck = at.uucp + "/LCK.." + BaseName(pty.slave());
        std::ofstream(lck) << c.content;
        if (c.ageS > 0) {
            const utimbuf old{std::time(nullptr) - c.ageS, std::time(nullptr) - c.ageS};
            ASSERT_EQ(::utime(lck.c_str(), &old), 0);
        }
        PortLock lock(at.places());
        const std::string refused = Refusal(lock, pty.slave());
        if (c.refusedBy == 0) {
            EXPECT_EQ(refused, "");
            EXPECT_EQ(Slurp(lck), HdbPid(::getpid()));  // taken over
            lock.Release();
            EXPECT_FALSE(std::filesystem::exists(lck));
        } else {
            const std::string named = c.refusedBy > 0 ? ", PID " + std::to_string(c.refusedBy) : std::string();
            EXPECT_EQ(refused, "open " + pty.slave() + ": Device or resource busy (" + lck + named + ")");
            EXPECT_EQ(Slurp(lck), c.content);  // left as it was
            // Nothing else held either: the user's lock file was let go.
            PortLock mine({at.user, (at.dir / "no-uucp").string()});
            EXPECT_EQ(Refusal(mine, pty.slave()), "");
        }
    }
    ::kill(living, SIGKILL);
    ::waitpid(living, &status, 0);
}

TEST(PortLock, WithoutALockFolderTheUsersLockStillHolds) {
    // No /run/lock to write (a missing folder here): the lock file in the user's folder alone
    // keeps a second run out. A device that does not exist is not locked (its open says why).
    Pty pty;
    LockPlaces at;
    const PortLock::Places places{at.user, (at.dir / "missing").string()};
    PortLock first(places);
    EXPECT_EQ(Refusal(first, pty.slave()), "");
    EXPECT_EQ(first.UucpFile(), "");
    PortLock second(places);
    EXPECT_EQ(Refusal(second, pty.slave()), "open " + pty.slave() + ": Device or resource busy");
    PortLock missing(places);
    EXPECT_NO_THROW(missing.Acquire("/dev/verup-no-such-device"));
    EXPECT_FALSE(missing.Held());
}

TEST(PortLock, TheUsersLockFolderIsPrivate) {
    // The folder as the single-instance guard chooses its own: $XDG_RUNTIME_DIR when it is a
    // folder of this user that no one else can write, else ${TMPDIR}/runtime-<user>, else the
    // cache folder; "ta-verup" inside, mode 0700.
    test::TempDir dir("verup_lockdir");
    const std::string runtime = (dir / "runtime").string();
    const std::string shared = (dir / "shared").string();
    const std::string linked = (dir / "linked").string();
    const std::string tmp = (dir / "tmp").string();
    const std::string cache = (dir / "cache").string();
    for (const auto& d : {runtime, shared, tmp, cache}) std::filesystem::create_directory(d);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tmp.c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(runtime, linked);
    const struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string user = pw->pw_name;

    struct Env {
        const char* name;
        std::string value;
        std::string saved;
        bool had;
    };
    std::vector<Env> env = {{"XDG_RUNTIME_DIR", "", "", false}, {"TMPDIR", tmp, "", false}, {"XDG_CACHE_HOME", cache, "", false}};
    for (auto& e : env) {
        if (const char* v = std::getenv(e.name)) e.saved = v, e.had = true;
        ::setenv(e.name, e.value.c_str(), 1);
    }
    struct Case {
        std::string runtimeDir;
        std::string expected;
    };
    const Case cases[] = {
        {runtime, runtime + "/ta-verup"},
        {runtime + "/", runtime + "/ta-verup"},
        {shared, tmp + "/runtime-" + user + "/ta-verup"},  // others may write it
        {linked, tmp + "/runtime-" + user + "/ta-verup"},  // a link
        {"", tmp + "/runtime-" + user + "/ta-verup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("XDG_RUNTIME_DIR=" + c.runtimeDir);
        ::setenv("XDG_RUNTIME_DIR", c.runtimeDir.c_str(), 1);
        EXPECT_EQ(PortLockFolder(), c.expected);
        struct stat st {};
        ASSERT_EQ(::lstat(c.expected.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A runtime-<user> folder that someone else could write is not used: the cache folder is.
    std::filesystem::remove_all(tmp + "/runtime-" + user);
    std::filesystem::create_directory(tmp + "/runtime-" + user);
    ASSERT_EQ(::chmod((tmp + "/runtime-" + user).c_str(), 0777), 0);
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(PortLockFolder(), cache + "/ta-verup");
    for (auto& e : env) {
        if (e.had) ::setenv(e.name, e.saved.c_str(), 1);
        else ::unsetenv(e.name);
    }

    // Names of the lock files: one per device, no two devices alike.
    EXPECT_EQ(PortLockFileName("/dev/ttyUSB0"), "dev-ttyUSB0.lock");
    EXPECT_EQ(PortLockFileName("/dev/pts/3"), "dev-pts-3.lock");
    EXPECT_EQ(PortLockFileName("/dev/tty-x/y"), "dev-tty\\x2dx-y.lock");
    EXPECT_NE(PortLockFileName("/dev/a-b"), PortLockFileName("/dev/a/b"));
}

// The engine takes the lock as a run starts and lets it go at its end; while the port is closed
// for a restart, another run (the window's, another copy's) is refused with the busy message.
TEST(PortLock, RunHoldsThePortFromItsStartToItsEnd) {
    Pty pty;
    test::VirtualClock clock;
    test::RecordingView view;
    PosixPort port;
    Engine engine(port, clock, view);
    engine.SetImageTrust(UncheckedImages());
    clock.SetHandler([&](TimerId id) { engine.OnTimer(id); });
    engine.FormCreate();
    ASSERT_TRUE(engine.StartIdentify(pty.slave(), 115200));
    EXPECT_EQ(pty.Receive(12), "ATE0Q0V1\\Q3\r");

    const std::string busy = "指定されたポートは使用できません。\r\nポート " + pty.slave() +
                             " はほかのプログラムが使用中です (open " + pty.slave() + ": Device or resource busy)\r\n" +
                             hint::kPortBusy;
    engine.Comm1Close();  // as the adapter's restart does
    ASSERT_FALSE(port.IsOpen());
    PortLock other;
    EXPECT_EQ(Refusal(other, pty.slave()), "open " + pty.slave() + ": Device or resource busy");
    EXPECT_EQ(StartBoxText(pty.slave()), busy);  // the window of another run says why

    // The run ends (Ctrl-C before the erase, say): the port is free again.
    clock.Advance(1000);
    ASSERT_TRUE(engine.RunActive());
    engine.CancelConfirmed();
    ASSERT_EQ(engine.Run_outcome, RunOutcome::Cancelled);
    EXPECT_EQ(Refusal(other, pty.slave()), "");
    other.Release();
    EXPECT_EQ(StartBoxText(pty.slave()), "(run started)");
}

}  // namespace
}  // namespace verup
