// The Win32 serial backend on real COM ports of Wine, each a pseudo-terminal of ta-sim on the
// Linux side. Run by run_win32_port_test.sh, which starts the simulators and names the ports in
// the environment:
//   VERUP_TEST_COM_SIM      ta-sim answering as an adapter
//   VERUP_TEST_COM_STALLED  ta-sim stopped (SIGSTOP): it never reads, so the line backs up
//   VERUP_TEST_COM_VANISH   ta-sim that hangs up its line on the first command
//   VERUP_TEST_COM_ABSENT   a port with no device behind it
//   VERUP_TEST_COM_STALE    ta-sim with a late reply of an earlier run waiting in its line

#include "platform/WindowsApi.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serial/PortList.h"
#include "serial/PortHints.h"
#include "serial/Win32Port.h"

namespace verup {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Fails the test (instead of skipping it) when the port was not named: the suite is meant to run
// only through its script.
#define REQUIRE_PORT(var, env)                                                                  \
    const std::string var = Env(env);                                                          \
    ASSERT_FALSE(var.empty()) << env " is not set: run this program through run_win32_port_test.sh"

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

long long MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
}

// Reads what arrives within timeout, until it contains want (or the time is up).
std::string ReadUntil(Win32Port& port, const std::string& want, milliseconds timeout) {
    std::string got;
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < timeout && got.find(want) == std::string::npos) {
        const int n = port.InputCount();
        if (n > 0) {
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(n));
            const int r = port.Read(buf.data(), n);
            got.append(buf.begin(), buf.begin() + r);
        } else {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    return got;
}

// Hands a whole command over the way the engine does: what Write does not take now goes on a
// later tick.
void SendAll(Win32Port& port, const std::string& s) {
    std::size_t sent = 0;
    const auto t0 = Clock::now();
    while (sent < s.size()) {
        ASSERT_LT(MsSince(t0), 3000) << "the line never took " << s;
        sent += static_cast<std::size_t>(
            port.Write(reinterpret_cast<const std::uint8_t*>(s.data()) + sent, static_cast<int>(s.size() - sent)));
        if (sent < s.size()) std::this_thread::sleep_for(milliseconds(10));
    }
}

void ExpectSettingsApplied(Win32Port& port, int baud) {
    HANDLE h = static_cast<HANDLE>(port.NativeHandle());
    ASSERT_NE(h, nullptr);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(h, &dcb)) << Win32SystemMessage(GetLastError());
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(baud));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    // Wine keeps the RTS handshake as the tty's CRTSCTS and reads it back as "RTS on".
    if (UnderWine()) {
        EXPECT_TRUE(dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_ENABLE);
    } else {
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    }

    COMMTIMEOUTS to{};
    ASSERT_TRUE(GetCommTimeouts(h, &to)) << Win32SystemMessage(GetLastError());
    EXPECT_EQ(to.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(to.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(to.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(to.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(to.WriteTotalTimeoutConstant, 1000u);
}

TEST(Win32PortWine, OpensWithTheLineSettingsAtBothSpeeds) {
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");
    for (int baud : {38400, 115200}) {
        SCOPED_TRACE(baud);
        Win32Port port;
        ASSERT_NO_THROW(port.Open(com, baud));
        EXPECT_TRUE(port.IsOpen());
        ExpectSettingsApplied(port, baud);
        port.Close();
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.NativeHandle(), nullptr);
    }
}

TEST(Win32PortWine, CommandAndReplyBothWaysAcrossReopens) {
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");
    Win32Port port;
    // The restart supervision closes and reopens the same port again and again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_THROW(port.Open(com, 115200));

        // Nothing has been asked for: a read returns at once with nothing.
        std::uint8_t buf[64];
        const auto t0 = Clock::now();
        EXPECT_EQ(port.Read(buf, sizeof buf), 0);
        EXPECT_LT(MsSince(t0), 200);
        EXPECT_EQ(port.InputCount(), 0);

        const std::string cmd = "ATE0Q0V1\\Q3\r";
        EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(cmd.data()), static_cast<int>(cmd.size())),
                  static_cast<int>(cmd.size()));
        EXPECT_EQ(ReadUntil(port, "OK\r\n", milliseconds(3000)), "\r\nOK\r\n");

        // Everything handed over has left the queue.
        const auto t1 = Clock::now();
        while (port.OutputCount() != 0 && MsSince(t1) < 2000) std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(port.OutputCount(), 0);

        // A second command on the same open port, sent the engine's way.
        SendAll(port, "AT\\I\r");
        const std::string version = ReadUntil(port, "OK\r\n", milliseconds(3000));
        EXPECT_NE(version.find("2.10"), std::string::npos) << version;
        port.Close();
    }
}

TEST(Win32PortWine, PortWithoutModemLinesReportsCtsAndDsr) {
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");
    Win32Port port;
    ASSERT_NO_THROW(port.Open(com, 38400));
    // A pseudo-terminal has no modem lines: GetCommModemStatus answers "not supported".
    HANDLE h = static_cast<HANDLE>(port.NativeHandle());
    DWORD raw = 0;
    if (!GetCommModemStatus(h, &raw)) {
        const DWORD err = GetLastError();
        EXPECT_TRUE(err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) << err;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(port.Signals(), kSigCTS | kSigDSR);
}

TEST(Win32PortWine, SecondOpenOfTheSamePortIsRefused) {
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");
    Win32Port first;
    ASSERT_NO_THROW(first.Open(com, 115200));

    const std::string denied = Win32SystemMessage(ERROR_ACCESS_DENIED);
    std::string lower = com;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const std::string& name : {com, lower, "\\\\.\\" + com}) {
        SCOPED_TRACE(name);
        Win32Port second;
        try {
            second.Open(name, 115200);
            ADD_FAILURE() << "a second open succeeded";
        } catch (const PortError& e) {
            EXPECT_EQ(std::string(e.what()), "open " + name + ": " + denied);
            // The box under "指定されたポートは使用できません。" says what to do about it.
            EXPECT_EQ(e.kind(), PortError::Kind::Busy);
            EXPECT_EQ(e.hint(), hint::kPortBusy);
        }
        EXPECT_FALSE(second.IsOpen());
    }

    // The first one is untouched.
    EXPECT_EQ(first.Signals(), kSigCTS | kSigDSR);
    SendAll(first, "ATE0Q0V1\\Q3\r");
    EXPECT_EQ(ReadUntil(first, "OK\r\n", milliseconds(3000)), "\r\nOK\r\n");

    // Once it is closed the port is free again.
    first.Close();
    Win32Port third;
    EXPECT_NO_THROW(third.Open(com, 115200));
    EXPECT_TRUE(third.IsOpen());
}

TEST(Win32PortWine, PortLockedForARunIsRefusedToOthersWhileClosed) {
    // The adapter's restarts close and reopen the port: in between, a second open (another
    // copy's run) is refused as while it is open, and another run's lock too; the run's own
    // reopens go on. Once the run lets go, the port is free.
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");
    const std::string denied = "open " + com + ": " + Win32SystemMessage(ERROR_ACCESS_DENIED);
    Win32Port run;
    ASSERT_NO_THROW(run.Lock(com));
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        ASSERT_NO_THROW(run.Open(com, 115200));
        run.Close();
        Win32Port other;
        for (const auto& attempt : {std::function<void()>([&] { other.Open(com, 115200); }),
                                    std::function<void()>([&] { other.Lock(com); })}) {
            try {
                attempt();
                ADD_FAILURE() << "the port was taken while the run held it";
            } catch (const PortError& e) {
                EXPECT_EQ(std::string(e.what()), denied);
                EXPECT_EQ(e.kind(), PortError::Kind::Busy);
                EXPECT_EQ(e.hint(), hint::kPortBusy);
            }
        }
        EXPECT_FALSE(other.IsOpen());
    }
    run.Unlock();
    Win32Port next;
    EXPECT_NO_THROW(next.Lock(com));
    EXPECT_NO_THROW(next.Open(com, 115200));
    next.Close();
    next.Unlock();
}

TEST(Win32PortWine, BytesThatArrivedBeforeTheOpenAreNeverRead) {
    // Another adapter's identification, sent to an earlier run too late, waits in the line.
    REQUIRE_PORT(com, "VERUP_TEST_COM_STALE");
    Win32Port port;
    ASSERT_NO_THROW(port.Open(com, 115200));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(port.InputCount(), 0);
    std::uint8_t buf[128];
    EXPECT_EQ(port.Read(buf, sizeof buf), 0);
    SendAll(port, "ATE0Q0V1\\Q3\r");
    EXPECT_EQ(ReadUntil(port, "OK\r\n", milliseconds(3000)), "\r\nOK\r\n");
}

TEST(Win32PortWine, OpenFailuresCarryTheSystemsWords) {
    REQUIRE_PORT(absent, "VERUP_TEST_COM_ABSENT");
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");

    // What the system itself says about opening the absent port.
    const std::wstring wpath = L"\\\\.\\" + std::wstring(absent.begin(), absent.end());
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE);
    const std::string words = Win32SystemMessage(GetLastError());

    Win32Port port;
    try {
        port.Open(absent, 115200);
        ADD_FAILURE() << "opened " << absent;
    } catch (const PortError& e) {
        EXPECT_EQ(std::string(e.what()), "open " + absent + ": " + words);
        EXPECT_TRUE(e.hint().empty());
    }
    EXPECT_FALSE(port.IsOpen());

    // A speed the line does not run at is refused before the device is touched, and leaves
    // nothing behind: the port opens right after.
    try {
        port.Open(com, 9600);
        ADD_FAILURE() << "opened at 9600 bit/s";
    } catch (const PortError& e) {
        EXPECT_EQ(std::string(e.what()), "open " + com + ": 9600 bit/s は使用できません");
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NO_THROW(port.Open(com, 38400));
}

TEST(Win32PortWine, OperationsOnAClosedPortFail) {
    Win32Port port;
    std::uint8_t b = 'A';
    EXPECT_THROW(port.Write(&b, 1), PortError);
    EXPECT_THROW(port.Read(&b, 1), PortError);
    EXPECT_THROW(port.InputCount(), PortError);
    EXPECT_THROW(port.OutputCount(), PortError);
    EXPECT_THROW(port.Signals(), PortError);
    EXPECT_THROW(port.ClearBuffer(true, true), PortError);
    EXPECT_NO_THROW(port.Close());
}

TEST(Win32PortWine, JapaneseSystemWordsArriveAsUtf8) {
    const unsigned short ja = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    wchar_t probe[8];
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, ja,
                       probe, 8, nullptr) == 0 &&
        GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND) {
        GTEST_SKIP() << "this system has no Japanese message texts";
    }
    EXPECT_EQ(Win32SystemMessage(ERROR_ACCESS_DENIED, ja), "アクセスが拒否されました。");
}

TEST(Win32PortWine, WriteNeverWaitsForAPeerThatDoesNotRead) {
    REQUIRE_PORT(com, "VERUP_TEST_COM_STALLED");
    Win32Port port;
    ASSERT_NO_THROW(port.Open(com, 115200));

    const std::vector<std::uint8_t> block(4096, 'U');
    long long slowest = 0;
    auto timedWrite = [&] {
        const auto t0 = Clock::now();
        const int n = port.Write(block.data(), static_cast<int>(block.size()));
        slowest = std::max(slowest, MsSince(t0));
        return n;
    };

    // One output queue's worth at most is handed over per call.
    const int first = timedWrite();
    EXPECT_EQ(first, 1024);

    // The peer reads nothing; once its side is full the write stays with the driver, and every
    // further call hands over nothing and returns at once.
    long long total = first;
    int zeros = 0;
    const auto t0 = Clock::now();
    while (zeros < 20 && MsSince(t0) < 20000) {
        const int n = timedWrite();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 1024);
        if (n == 0) {
            ++zeros;
            std::this_thread::sleep_for(milliseconds(10));
        } else {
            zeros = 0;
            total += n;
        }
    }
    EXPECT_EQ(zeros, 20) << "the line never backed up (" << total << " bytes taken)";
    std::printf("stalled peer: %lld bytes taken before the line backed up, slowest write %lld ms\n", total, slowest);
    EXPECT_LT(total, 1024 * 1024);
    EXPECT_LT(slowest, 500) << "a write held the caller for " << slowest << " ms";
    EXPECT_GT(port.OutputCount(), 0);
    EXPECT_EQ(port.Signals(), kSigCTS | kSigDSR);

    // Clearing the output drops the held write: the next one is taken at once.
    auto t1 = Clock::now();
    EXPECT_NO_THROW(port.ClearBuffer(true, true));
    EXPECT_LT(MsSince(t1), 2500);
    EXPECT_GT(timedWrite(), 0);
    EXPECT_LT(slowest, 500);

    // Closing with a write in flight returns too.
    t1 = Clock::now();
    port.Close();
    EXPECT_LT(MsSince(t1), 2500);
    EXPECT_FALSE(port.IsOpen());
}

TEST(Win32PortWine, DeviceThatVanishesGivesAPortErrorNotAHang) {
    REQUIRE_PORT(com, "VERUP_TEST_COM_VANISH");
    Win32Port port;
    ASSERT_NO_THROW(port.Open(com, 115200));
    // ta-sim hangs its line up when this command arrives.
    SendAll(port, "ATE0Q0V1\\Q3\r");

    // The line poll's own calls, every 10 ms, until one of them fails.
    std::string error;
    long long slowest = 0;
    const auto t0 = Clock::now();
    while (error.empty() && MsSince(t0) < 10000) {
        const auto t1 = Clock::now();
        try {
            const int n = port.InputCount();
            if (n > 0) {
                std::vector<std::uint8_t> buf(static_cast<std::size_t>(n));
                port.Read(buf.data(), n);
            }
            port.Signals();
            port.OutputCount();
        } catch (const PortError& e) {
            error = e.what();
        }
        slowest = std::max(slowest, MsSince(t1));
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_FALSE(error.empty()) << "the port went on answering after its device was gone";
    EXPECT_NE(error.find(com + ": "), std::string::npos) << error;
    EXPECT_LT(slowest, 1000);
    std::printf("vanished device: %s\n", error.c_str());

    const auto t2 = Clock::now();
    EXPECT_NO_THROW(port.Close());
    EXPECT_LT(MsSince(t2), 2500);
    EXPECT_FALSE(port.IsOpen());

    // Its name leads nowhere now.
    EXPECT_THROW(port.Open(com, 115200), PortError);
    EXPECT_FALSE(port.IsOpen());
}

TEST(Win32PortList, OffersCom1ToCom20) {
    const std::vector<std::string> ports = ListSerialPorts();
    ASSERT_EQ(ports.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ports[static_cast<std::size_t>(i)], "COM" + std::to_string(i + 1));
}

}  // namespace
}  // namespace verup
