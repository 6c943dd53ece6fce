#include "support/PortContract.h"

#include <chrono>
#include <cstdint>

#include "serial/PortHints.h"

namespace verup::test {

const ContractExchange kContractHello{"ATE0Q0V1\\Q3\r", "\r\nOK\r\n"};
const ContractExchange kContractVersion{"AT\\I\r", "\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n"};

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::string ReadSome(Port& port, int count) {
    std::string s(static_cast<std::size_t>(count > 0 ? count : 1), '\0');
    const int got = port.Read(reinterpret_cast<std::uint8_t*>(s.data()), count);
    s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return s;
}

// Reads what arrives until want bytes are there or ms of the backend's time have passed.
std::string ReadUntil(PortBackend& b, Port& port, std::size_t want, int ms = 3000) {
    std::string got;
    for (int waited = 0; got.size() < want && waited <= ms;) {
        const int n = port.InputCount();
        if (n > 0) {
            got += ReadSome(port, n);
        } else {
            b.Wait(5);
            waited += 5;
        }
    }
    return got;
}

// Waits (bounded) until the port reports at least n bytes waiting; returns its last count.
int WaitInput(PortBackend& b, Port& port, int n, int ms = 3000) {
    int have = port.InputCount();
    for (int waited = 0; have < n && waited <= ms; waited += 2) {
        b.Wait(2);
        have = port.InputCount();
    }
    return have;
}

// Waits (bounded) until everything handed over has left the output queue.
int WaitOutputGone(PortBackend& b, Port& port, int ms = 2000) {
    int left = port.OutputCount();
    for (int waited = 0; left != 0 && waited <= ms; waited += 10) {
        b.Wait(10);
        left = port.OutputCount();
    }
    return left;
}

// Hands a whole command over the way the engine does: what Write does not take now goes on a
// later tick.
void SendAll(PortBackend& b, Port& port, const std::string& s) {
    std::size_t sent = 0;
    for (int waited = 0; sent < s.size(); waited += 10) {
        ASSERT_LT(waited, 3000) << "the line never took " << s;
        const int n = port.Write(reinterpret_cast<const std::uint8_t*>(s.data()) + sent, static_cast<int>(s.size() - sent));
        ASSERT_GE(n, 0);
        sent += static_cast<std::size_t>(n);
        if (sent < s.size()) b.Wait(10);
    }
}

// What the other end received since it was last asked, where the test can see it.
void ExpectReceived(PortBackend& b, const std::string& sent) {
    if (!b.seesWrites) return;
    EXPECT_EQ(b.Received(sent.size()), sent);
}

// The port sends the command; the other end receives it and answers. Returns what the port read.
std::string Exchange(PortBackend& b, Port& port, const ContractExchange& ex) {
    SendAll(b, port, ex.command);
    ExpectReceived(b, ex.command);
    if (b.rawPeer) b.Send(ex.reply);
    return ReadUntil(b, port, ex.reply.size());
}

// Nothing has arrived: a read returns at once with nothing.
void ExpectNothingWaiting(PortBackend& b, Port& port) {
    std::uint8_t buf[64];
    const auto t0 = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf), 0);
    EXPECT_LT(MsSince(t0), b.atOnceMs);
    EXPECT_EQ(port.InputCount(), 0);
}

// --- the cases ---------------------------------------------------------------------------------

void ClosedPortRefusesEveryOperation(PortBackend& b) {
    auto port = b.NewPort();
    EXPECT_FALSE(port->IsOpen());
    EXPECT_NO_THROW(port->Close());  // closed: nothing happens
    std::uint8_t buf[4] = {'A', 'T', '\r', 0};
    EXPECT_THROW(port->Write(buf, 3), PortError);
    EXPECT_THROW(port->Read(buf, 3), PortError);
    EXPECT_THROW(port->InputCount(), PortError);
    EXPECT_THROW(port->OutputCount(), PortError);
    EXPECT_THROW(port->Signals(), PortError);
    EXPECT_THROW(port->ClearBuffer(true, true), PortError);
    EXPECT_NO_THROW(port->Close());
    EXPECT_FALSE(port->IsOpen());
}

void OpensAtBothSpeedsClosesAndReopens(PortBackend& b) {
    auto port = b.NewPort();
    // The restart supervision closes and reopens the same device over and over.
    for (int baud : {38400, 115200, 38400}) {
        SCOPED_TRACE(baud);
        ASSERT_NO_THROW(port->Open(b.Device(), baud));
        EXPECT_TRUE(port->IsOpen());
        ExpectNothingWaiting(b, *port);

        EXPECT_EQ(Exchange(b, *port, kContractHello), kContractHello.reply);
        EXPECT_EQ(WaitOutputGone(b, *port), 0);  // everything handed over has left the queue
        // A second command on the same open port.
        EXPECT_EQ(Exchange(b, *port, kContractVersion), kContractVersion.reply);

        port->Close();
        EXPECT_FALSE(port->IsOpen());
        EXPECT_NO_THROW(port->Close());
        EXPECT_FALSE(port->IsOpen());
    }
}

void BytesTravelBothWaysUnchanged(PortBackend& b) {
    auto port = b.NewPort();
    ASSERT_NO_THROW(port->Open(b.Device(), 115200));
    const std::string& cmd = kContractHello.command;
    // A short command is taken whole, at once.
    EXPECT_EQ(port->Write(reinterpret_cast<const std::uint8_t*>(cmd.data()), static_cast<int>(cmd.size())),
              static_cast<int>(cmd.size()));
    ExpectReceived(b, cmd);
    if (b.rawPeer) {
        b.Send(kContractHello.reply);
        // Every byte value but NUL comes through unchanged: no CR/LF translation, no echo, no
        // signals, no software flow control.
        std::string all;
        for (int v = 1; v < 256; ++v) all.push_back(static_cast<char>(v));
        EXPECT_EQ(port->Write(reinterpret_cast<const std::uint8_t*>(all.data()), 255), 255);
        ExpectReceived(b, all);
        EXPECT_EQ(ReadUntil(b, *port, kContractHello.reply.size()), kContractHello.reply);
        b.Send(all);
        EXPECT_EQ(ReadUntil(b, *port, 255), all);
    } else {
        EXPECT_EQ(ReadUntil(b, *port, kContractHello.reply.size()), kContractHello.reply);
    }
    EXPECT_EQ(WaitOutputGone(b, *port), 0);
    ExpectNothingWaiting(b, *port);
}

void ReadReturnsWhatIsThereUpToCount(PortBackend& b) {
    auto port = b.NewPort();
    ASSERT_NO_THROW(port->Open(b.Device(), 38400));
    const std::string reply = kContractVersion.reply;
    const int size = static_cast<int>(reply.size());
    SendAll(b, *port, kContractVersion.command);
    ExpectReceived(b, kContractVersion.command);
    if (b.rawPeer) b.Send(reply);
    ASSERT_EQ(WaitInput(b, *port, size), size);
    EXPECT_EQ(ReadSome(*port, 4), reply.substr(0, 4));
    EXPECT_EQ(port->InputCount(), size - 4);
    EXPECT_EQ(ReadSome(*port, 100), reply.substr(4));
    ExpectNothingWaiting(b, *port);
}

void NulBytesAreNeverRead(PortBackend& b) {
    if (!b.rawPeer) GTEST_SKIP() << "the other end is an adapter that sends no NUL bytes";
    auto port = b.NewPort();
    ASSERT_NO_THROW(port->Open(b.Device(), 115200));
    const std::string noisy("\0O\0K\0\0\r\n\0", 9);
    b.Send(noisy);
    // The driver's count may include the NUL bytes; Read gives only the others.
    const int counted = b.countsNul ? 9 : 4;
    EXPECT_EQ(WaitInput(b, *port, counted), counted);
    EXPECT_EQ(ReadSome(*port, 9), "OK\r\n");
    EXPECT_EQ(port->InputCount(), 0);

    // Only NUL bytes: nothing to return.
    b.Send(std::string(3, '\0'));
    if (b.countsNul) {
        EXPECT_EQ(WaitInput(b, *port, 3), 3);
    } else {
        b.Wait(50);
    }
    EXPECT_EQ(ReadSome(*port, 3), "");
    EXPECT_EQ(port->InputCount(), 0);
}

void LineWithoutModemLinesReportsCtsAndDsr(PortBackend& b) {
    // The line poll lets the transfer run on CTS; a line without modem lines reports CTS and DSR
    // on, on every call.
    auto port = b.NewPort();
    ASSERT_NO_THROW(port->Open(b.Device(), 38400));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(port->Signals(), kSigCTS | kSigDSR);
}

void ClearBufferDiscardsWhatWasAskedFor(PortBackend& b) {
    auto port = b.NewPort();
    ASSERT_NO_THROW(port->Open(b.Device(), 115200));
    const int size = static_cast<int>(kContractVersion.reply.size());
    SendAll(b, *port, kContractVersion.command);
    ExpectReceived(b, kContractVersion.command);
    if (b.rawPeer) b.Send(kContractVersion.reply);
    ASSERT_EQ(WaitInput(b, *port, size), size);
    port->ClearBuffer(false, true);
    EXPECT_EQ(port->InputCount(), size);  // only the output side was cleared
    port->ClearBuffer(true, true);
    EXPECT_EQ(port->InputCount(), 0);
    port->ClearBuffer(false, false);

    SendAll(b, *port, kContractHello.command);
    ExpectReceived(b, kContractHello.command);
    if (b.rawPeer) b.Send(kContractHello.reply);
    const int hello = static_cast<int>(kContractHello.reply.size());
    ASSERT_EQ(WaitInput(b, *port, hello), hello);
    port->ClearBuffer(true, false);
    EXPECT_EQ(port->InputCount(), 0);
    std::uint8_t buf[8];
    EXPECT_EQ(port->Read(buf, 8), 0);
    // The line goes on working.
    EXPECT_EQ(Exchange(b, *port, kContractHello), kContractHello.reply);
}

void BytesThatArrivedBeforeTheOpenAreNeverRead(PortBackend& b) {
    if (b.lateReplyRounds == 0) GTEST_SKIP() << "this backend cannot leave a late reply in the line";
    // An adapter that answered an earlier run too late: its reply waits in the line when the port
    // is opened for the next run, and at each reopen of a restart wait.
    auto port = b.NewPort();
    const int bauds[] = {115200, 38400, 115200};
    for (int round = 0; round < b.lateReplyRounds; ++round) {
        const int baud = bauds[round % 3];
        SCOPED_TRACE(baud);
        const std::string device = b.LateReplyBeforeOpen(*port, round);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_NO_THROW(port->Open(device, baud));
        b.Wait(100);
        ExpectNothingWaiting(b, *port);
        // What comes after the open is read as it came.
        EXPECT_EQ(Exchange(b, *port, kContractHello), kContractHello.reply);
        port->Close();
    }
}

void SecondOpenOfTheSameDeviceIsRefused(PortBackend& b) {
    if (!b.exclusive) GTEST_SKIP() << "every port of this backend is a line of its own";
    auto first = b.NewPort();
    ASSERT_NO_THROW(first->Open(b.Device(), 115200));
    std::unique_ptr<Port> second;
    for (const std::string& name : b.SameDeviceNames()) {
        SCOPED_TRACE(name);
        second = b.NewPort();
        try {
            second->Open(name, 115200);
            ADD_FAILURE() << "a second open succeeded";
        } catch (const PortError& e) {
            EXPECT_EQ(std::string(e.what()), "open " + name + ": " + b.busyWords);
            // The box under "指定されたポートは使用できません。" says what to do about it.
            EXPECT_EQ(e.kind(), PortError::Kind::Busy);
            EXPECT_EQ(e.hint(), hint::kPortBusy);
        }
        EXPECT_FALSE(second->IsOpen());
    }

    // The refused attempts took nothing away from the first.
    EXPECT_EQ(first->Signals(), kSigCTS | kSigDSR);
    EXPECT_EQ(Exchange(b, *first, kContractHello), kContractHello.reply);

    // Once it is closed the device is free again, for a port refused before too.
    first->Close();
    EXPECT_NO_THROW(second->Open(b.Device(), 115200));
    EXPECT_TRUE(second->IsOpen());
}

void LockHoldsTheDeviceAcrossReopens(PortBackend& b) {
    // The adapter's restarts close and reopen the port: the run's own reopens go on, and in
    // between another run's lock (and, where the lock keeps opens out, its open) is refused as
    // while the port is open. Once the run lets go, the device is free.
    auto run = b.NewPort();
    EXPECT_NO_THROW(run->Unlock());  // none held: nothing happens
    ASSERT_NO_THROW(run->Lock(b.Device()));
    const std::string busy = "open " + b.Device() + ": " + b.busyWords;
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        ASSERT_NO_THROW(run->Open(b.Device(), 115200));
        EXPECT_EQ(Exchange(b, *run, kContractHello), kContractHello.reply);
        run->Close();
        if (!b.exclusive) continue;
        auto other = b.NewPort();
        std::vector<std::function<void()>> attempts = {[&] { other->Lock(b.Device()); }};
        if (b.lockRefusesOpen) attempts.push_back([&] { other->Open(b.Device(), 115200); });
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "the device was taken while the run held it";
            } catch (const PortError& e) {
                EXPECT_EQ(std::string(e.what()), busy);
                EXPECT_EQ(e.kind(), PortError::Kind::Busy);
                EXPECT_EQ(e.hint(), hint::kPortBusy);
            }
        }
        EXPECT_FALSE(other->IsOpen());
    }
    run->Unlock();
    EXPECT_NO_THROW(run->Unlock());
    auto next = b.NewPort();
    EXPECT_NO_THROW(next->Lock(b.Device()));
    EXPECT_NO_THROW(next->Open(b.Device(), 115200));
    next->Close();
    next->Unlock();
}

void RefusedOpensLeaveThePortClosed(PortBackend& b) {
    auto port = b.NewPort();
    if (!b.absentDevice.empty()) {
        try {
            port->Open(b.absentDevice, 115200);
            ADD_FAILURE() << "opened " << b.absentDevice;
        } catch (const PortError& e) {
            EXPECT_EQ(std::string(e.what()), "open " + b.absentDevice + ": " + b.absentWords);
            EXPECT_EQ(e.kind(), PortError::Kind::NotFound);
            // Said in the user's words, the device named, with where to look.
            EXPECT_NE(e.said().find(b.absentDevice), std::string::npos) << e.said();
            EXPECT_FALSE(e.hint().empty());
        }
        EXPECT_FALSE(port->IsOpen());
        EXPECT_NO_THROW(port->Close());
    }
    // A speed the line does not run at is refused before the device is touched.
    for (int baud : {9600, 57600, 0, -1}) {
        SCOPED_TRACE(baud);
        try {
            port->Open(b.Device(), baud);
            ADD_FAILURE() << "opened at " << baud << " bit/s";
        } catch (const PortError& e) {
            EXPECT_EQ(std::string(e.what()), "open " + b.Device() + ": " + std::to_string(baud) + " bit/s は使用できません");
        }
        EXPECT_FALSE(port->IsOpen());
        EXPECT_NO_THROW(port->Close());
    }
    // The refusals left nothing behind: the device opens right after.
    ASSERT_NO_THROW(port->Open(b.Device(), 38400));
    EXPECT_EQ(Exchange(b, *port, kContractHello), kContractHello.reply);
}

const ContractCase kCases[] = {
    {"ClosedPortRefusesEveryOperation", ClosedPortRefusesEveryOperation},
    {"OpensAtBothSpeedsClosesAndReopens", OpensAtBothSpeedsClosesAndReopens},
    {"BytesTravelBothWaysUnchanged", BytesTravelBothWaysUnchanged},
    {"ReadReturnsWhatIsThereUpToCount", ReadReturnsWhatIsThereUpToCount},
    {"NulBytesAreNeverRead", NulBytesAreNeverRead},
    {"LineWithoutModemLinesReportsCtsAndDsr", LineWithoutModemLinesReportsCtsAndDsr},
    {"ClearBufferDiscardsWhatWasAskedFor", ClearBufferDiscardsWhatWasAskedFor},
    {"BytesThatArrivedBeforeTheOpenAreNeverRead", BytesThatArrivedBeforeTheOpenAreNeverRead},
    {"SecondOpenOfTheSameDeviceIsRefused", SecondOpenOfTheSameDeviceIsRefused},
    {"LockHoldsTheDeviceAcrossReopens", LockHoldsTheDeviceAcrossReopens},
    {"RefusedOpensLeaveThePortClosed", RefusedOpensLeaveThePortClosed},
};

}  // namespace

std::vector<ContractParam> ContractCases(const BackendFactory& factory) {
    std::vector<ContractParam> params;
    for (const ContractCase& c : kCases) params.push_back({factory, &c});
    return params;
}

void PrintTo(const ContractParam& param, std::ostream* os) { *os << param.contractCase->name; }

std::string ContractCaseName(const ::testing::TestParamInfo<ContractParam>& info) {
    return info.param.contractCase->name;
}

TEST_P(PortContract, Holds) {
    std::unique_ptr<PortBackend> backend = GetParam().make();
    ASSERT_TRUE(backend->Unavailable().empty()) << backend->Unavailable();
    GetParam().contractCase->run(*backend);
}

}  // namespace verup::test
