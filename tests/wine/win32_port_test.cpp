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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serial/PortList.h"
#include "serial/PortHints.h"
#include "serial/Win32Port.h"
#include "support/PortContract.h"

namespace verup {
namespace {

using test::PortContract;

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

TEST(Win32PortWine, PseudoTerminalHasNoModemStatus) {
    // A pseudo-terminal has no modem lines: GetCommModemStatus answers "not supported" (the port
    // then reports CTS and DSR on: a case of the port contract).
    REQUIRE_PORT(com, "VERUP_TEST_COM_SIM");
    Win32Port port;
    ASSERT_NO_THROW(port.Open(com, 38400));
    HANDLE h = static_cast<HANDLE>(port.NativeHandle());
    DWORD raw = 0;
    if (!GetCommModemStatus(h, &raw)) {
        const DWORD err = GetLastError();
        EXPECT_TRUE(err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) << err;
    }
    EXPECT_EQ(port.Signals(), kSigCTS | kSigDSR);
}

// --- the port contract (support/PortContract.h) on Wine's COM ports ----------------------------

class Win32Backend : public test::PortBackend {
public:
    Win32Backend() : com_(Env("VERUP_TEST_COM_SIM")), stale_(Env("VERUP_TEST_COM_STALE")) {
        // The other end is ta-sim, an adapter that answers commands; what it heard is checked
        // from its log by run_win32_port_test.sh.
        rawPeer = false;
        seesWrites = false;
        exclusive = true;
        busyWords = Win32SystemMessage(ERROR_ACCESS_DENIED);
        // The port's named object keeps other opens out while a run holds it (Lock).
        lockRefusesOpen = true;
        absentDevice = Env("VERUP_TEST_COM_ABSENT");
        if (!absentDevice.empty()) {
            // What the system itself says about opening the absent port.
            const std::wstring wpath = L"\\\\.\\" + std::wstring(absentDevice.begin(), absentDevice.end());
            HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            else absentWords = Win32SystemMessage(GetLastError());
        }
        // ta-sim has its late reply in the line once, from its start (VERUP_TEST_COM_STALE).
        lateReplyRounds = 1;
        atOnceMs = 200;
    }
    std::string Unavailable() const override {
        if (com_.empty() || stale_.empty() || absentDevice.empty())
            return "VERUP_TEST_COM_SIM, VERUP_TEST_COM_STALE or VERUP_TEST_COM_ABSENT is not set: run this "
                   "program through run_win32_port_test.sh";
        if (absentWords.empty()) return absentDevice + " opened: it was to have no device behind it";
        return {};
    }
    std::unique_ptr<Port> NewPort() override { return std::make_unique<Win32Port>(); }
    std::string Device() const override { return com_; }
    void Wait(int ms) override { std::this_thread::sleep_for(milliseconds(ms)); }
    std::string LateReplyBeforeOpen(Port& port, int round) override {
        (void)port;
        (void)round;
        return stale_;
    }
    // The same port by other spellings of its name.
    std::vector<std::string> SameDeviceNames() const override {
        std::string lower = com_;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return {com_, lower, "\\\\.\\" + com_};
    }

private:
    std::string com_;
    std::string stale_;
};

INSTANTIATE_TEST_SUITE_P(Win32, PortContract,
                         ::testing::ValuesIn(test::ContractCases([] { return std::make_unique<Win32Backend>(); })),
                         test::ContractCaseName);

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
