// Port binding, receive accumulation and the 10 ms line poll, driven tick by tick on a fake port.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/EngineHarness.h"

namespace verup::test {
namespace {

// Tests the lowest layer of the engine: opening and closing the port, gathering received bytes,
// and the line poll that decides when the next block may be sent. Each call of Timer1Timer is one
// tick, which reads input first, then looks at the line signals, and runs the pump if the transmit
// flag is set and the output queue is empty. The tests set engine fields directly to reach a
// state, run single ticks, and compare buffers, flags and the fake port's records. Patterned text
// makes a lost or shifted byte visible.
std::string Numbered(std::size_t n, char base = 'a') {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(base + static_cast<char>(i % 26));
    return s;
}

// A harness whose port is open, as in the middle of a run.
struct OpenHarness : Harness {
    // Port name and speed must be set before Comm1Open, which reads them. EXPECT is used because
    // gtest's fatal assertions cannot be used in a constructor; a failed open is reported, but the
    // test body still runs.
    OpenHarness() {
        engine.Comm1_Port = "/dev/ttyS9";
        engine.Comm1_BaudRate = 115200;
        engine.Comm1Open();
        EXPECT_TRUE(Inspect(engine).Comm1_Open_flag());
    }
    // Returns a copy, so a value taken before a tick does not change with the buffer.
    std::string Buffer() const { return std::string(Inspect(engine).RecvText()); }
};

// ---------------------------------------------------------------------------------------------
// Receive accumulation

TEST(Receive, ThreeHundredBytesIntoBufKeepTheFirst256) {
    OpenHarness h;
    const std::string in = Numbered(300);
    h.port.Feed(in);
    h.engine.Timer1Timer();
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 256);
    EXPECT_EQ(h.Buffer(), in.substr(0, 256));
    // The terminating zero sits at index 256, behind the last kept byte, so Buf needs one element
    // more than its limit.
    EXPECT_EQ(Inspect(h.engine).Buf()[256], 0);
    EXPECT_EQ(h.port.Pending(), 0u);  // the other 44 are gone from the port too
    EXPECT_EQ(h.view.recvCount, 256);
}

TEST(Receive, FullBufferDropsLaterBytesAfterReadingThem) {
    OpenHarness h;
    const std::string first = Numbered(256);
    h.port.Feed(first);
    h.engine.Timer1Timer();
    ASSERT_EQ(Inspect(h.engine).Recv_cnt(), 256);
    const auto before = Inspect(h.engine).Buf();

    // The bytes must be read even though there is no room. Left in the port, they would turn up as
    // the start of the next reply once the buffer is cleared.
    h.port.Feed("0123456789");
    h.engine.Timer1Timer();
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 256);
    EXPECT_EQ(Inspect(h.engine).Buf(), before);
    EXPECT_EQ(h.port.Pending(), 0u);
}

TEST(Receive, AccumulatesAcrossTicksAndKeepsTheNulBehindTheText) {
    OpenHarness h;
    h.port.Feed("AB");
    h.engine.Timer1Timer();
    EXPECT_EQ(h.Buffer(), "AB");
    EXPECT_EQ(Inspect(h.engine).Buf()[2], 0);
    // The explicit length is needed because a string built from the bare literal would end at the
    // NUL and lose the D. Three bytes go in and two arrive, which brings the count from 2 to 4.
    h.port.Feed(std::string("C\0D", 3));  // the driver drops NUL bytes
    h.engine.Timer1Timer();
    EXPECT_EQ(h.Buffer(), "ABCD");
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 4);
    EXPECT_EQ(Inspect(h.engine).Buf()[4], 0);
    EXPECT_EQ(h.view.recvCount, 4);

    h.engine.CommRbufClear();
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 0);
    // Clearing puts a zero at the start, so code that reads the buffer as text sees it empty as
    // well.
    EXPECT_EQ(Inspect(h.engine).Buf()[0], 0);
}

TEST(Receive, ValbufHoldsTenThousandBytes) {
    OpenHarness h;
    // Pointer and limit are a pair. Raising the limit while Rbuf still pointed to Buf would let a
    // tick write past the end of Buf.
    h.engine.Rbuf = h.engine.Valbuf.data();
    h.engine.Rbuf_maxlen = kValbufLimit;
    const std::string in = Numbered(10050, 'A');
    // In pieces, as a listing arrives.
    for (std::size_t at = 0; at < in.size(); at += 1000) h.port.Feed(in.substr(at, 1000));
    h.engine.Timer1Timer();
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 10000);
    EXPECT_EQ(h.Buffer(), in.substr(0, 10000));
    EXPECT_EQ(Inspect(h.engine).Valbuf()[10000], 0);
    // Everything behind the terminating zero must still be zero, which shows that the 50 surplus
    // bytes were not written past the limit.
    for (std::size_t i = 10001; i < Inspect(h.engine).Valbuf().size(); ++i) EXPECT_EQ(Inspect(h.engine).Valbuf()[i], 0) << i;
    EXPECT_EQ(h.port.Pending(), 0u);
    EXPECT_EQ(h.view.recvCount, 10000);
    // Buf is not the current buffer and stays untouched.
    EXPECT_EQ(Inspect(h.engine).Buf()[0], 0);
}

TEST(Receive, TraceStaysBoundedAndCountersShowTheLatestValues) {
    OpenHarness h;
    // Buf would be full after the third step; the larger buffer lets the count and the trace text
    // keep growing through all 100.
    h.engine.Rbuf = h.engine.Valbuf.data();
    h.engine.Rbuf_maxlen = kValbufLimit;
    // Every receive step adds the whole buffer to the trace: 100 steps of 100 bytes add about
    // half a megabyte.
    for (int i = 0; i < 100; ++i) {
        h.port.Feed(Numbered(100));
        h.engine.Timer1Timer();
        ASSERT_LE(h.view.trace.size(), RecordingView::kTraceLimit);
        EXPECT_EQ(h.view.recvCount, (i + 1) * 100);
    }
    const std::string text(Inspect(h.engine).RecvText());
    // Guards the subtraction in the next check: the sizes are unsigned, so a trace shorter than
    // the text would wrap around and make substr throw.
    ASSERT_GE(h.view.trace.size(), text.size());
    EXPECT_EQ(h.view.trace.substr(h.view.trace.size() - text.size()), text);

    h.engine.SendString("AT\r");
    EXPECT_EQ(h.view.sendLength, 3);
    // A sent text is traced with a line feed added, so "AT\r" shows up as four characters, while
    // the length shown stays at the three bytes sent.
    EXPECT_EQ(h.view.trace.substr(h.view.trace.size() - 4), "AT\r\n");
}

// ---------------------------------------------------------------------------------------------
// Line poll: CTS and the transmit flag

TEST(LinePoll, CtsFollowsTheLinesOnlyWithDsrOnAndRingOff) {
    struct Case {
        int signals;
        bool ctsBefore;
        bool ctsAfter;
        bool txAfter;  // transmit flag, clear before the tick and not consumed (queue busy)
    };
    // The low three bits decide. The value 3 switches the flag on and 2 switches it off; every
    // other combination leaves it as it was. Adding 8 changes nothing, so 11 acts like 3 and 10
    // like 2. The transmit flag is set only on the change from off to on: 3 with the flag already
    // on leaves it clear.
    const std::vector<Case> cases = {
        {3, false, true, true},    {3, true, true, false},
        {11, false, true, true},   {11, true, true, false},
        {2, false, false, false},  {2, true, false, false},
        {10, false, false, false}, {10, true, false, false},
        {0, false, false, false},  {0, true, true, false},
        {1, false, false, false},  {1, true, true, false},
        {7, false, false, false},  {7, true, true, false},
        {6, false, false, false},  {6, true, true, false},
        {9, false, false, false},  {9, true, true, false},
        {15, false, false, false}, {15, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "signals " << c.signals << ", CTS flag before " << c.ctsBefore);
        OpenHarness h;
        h.port.signals = c.signals;
        // A byte in the output queue keeps the tick from consuming the transmit flag, so it can
        // still be seen afterwards.
        h.port.outputCount = 1;
        h.engine.Comm1_CTS_flag = c.ctsBefore;
        h.engine.Comm1_TX_flag = 0;
        h.engine.Timer1Timer();
        EXPECT_EQ(Inspect(h.engine).Comm1_CTS_flag() != 0, c.ctsAfter);
        EXPECT_EQ(Inspect(h.engine).Comm1_TX_flag() != 0, c.txAfter);
    }
}

// A transfer in progress: phase 11 with a payload, so every call of the pump writes a block.
void StartTransfer(OpenHarness& h, std::size_t payload) {
    std::vector<std::uint8_t> bytes(payload);
    // Repeating the alphabet makes each block's content predictable, so a test can tell which part
    // of the payload was sent.
    for (std::size_t i = 0; i < payload; ++i) bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
    h.engine.Bpg_file.Assign(bytes);
    h.engine.Bpg_file.Open();
    // Send_cnt counts the bytes still to go and falls with each block, so it starts at the full
    // size.
    h.engine.Send_cnt = static_cast<std::int32_t>(payload);
    h.engine.Bpg_size = static_cast<std::int32_t>(payload);
    h.engine.Comm_phase = 11;
}

TEST(LinePoll, CtsReturningCallsThePumpInTheSameTick) {
    {
        SCOPED_TRACE("no transfer: the pump is called and does nothing");
        OpenHarness h;
        // This first tick switches the flag off for certain, so that the next one sees a real
        // return of CTS.
        h.port.signals = 2;
        h.engine.Timer1Timer();
        EXPECT_FALSE(Inspect(h.engine).Comm1_CTS_flag());
        h.port.signals = 3;
        h.engine.Timer1Timer();
        EXPECT_TRUE(Inspect(h.engine).Comm1_CTS_flag());
        EXPECT_FALSE(Inspect(h.engine).Comm1_TX_flag());  // set by CTS and consumed in the same tick
        EXPECT_TRUE(h.port.written.empty());
    }
    {
        SCOPED_TRACE("transfer held by CTS: the tick that sees CTS back sends the next block");
        OpenHarness h;
        StartTransfer(h, 120);
        h.port.signals = 2;
        // The pump uses up this flag without sending anything. From then on only the return of CTS
        // can set it again; without that the transfer would stand still for good.
        h.engine.Comm1_TX_flag = 1;
        h.engine.Timer1Timer();  // pump runs with CTS off: sends nothing, flag stays clear
        EXPECT_TRUE(h.port.written.empty());
        EXPECT_FALSE(Inspect(h.engine).Comm1_TX_flag());
        h.engine.Timer1Timer();
        EXPECT_TRUE(h.port.written.empty());
        h.port.signals = 3;
        h.engine.Timer1Timer();
        ASSERT_EQ(h.port.written.size(), 1u);
        // One block is 50 bytes: the alphabet once (26) and then A to X (24). That leaves 120 - 50
        // = 70.
        EXPECT_EQ(h.port.written[0].bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX");
        EXPECT_EQ(Inspect(h.engine).Send_cnt(), 70);
    }
}

TEST(LinePoll, TransmitFlagIsConsumedOnlyWithAnEmptyOutputQueue) {
    OpenHarness h;
    StartTransfer(h, 120);
    h.engine.Comm1_CTS_flag = 1;
    h.engine.Comm1_TX_flag = 1;
    // With five bytes still queued the flag has to survive any number of ticks; consuming it here
    // would lose the request for the next block.
    h.port.outputCount = 5;
    for (int i = 0; i < 3; ++i) h.engine.Timer1Timer();
    EXPECT_TRUE(Inspect(h.engine).Comm1_TX_flag());
    EXPECT_TRUE(h.port.written.empty());

    h.port.outputCount = 0;
    h.engine.Timer1Timer();
    ASSERT_EQ(h.port.written.size(), 1u);  // one pump call per tick: one block
    EXPECT_EQ(h.port.written[0].bytes.size(), 50u);
    EXPECT_TRUE(Inspect(h.engine).Comm1_TX_flag());  // set again by the block's write
    // The write in the previous tick set the flag again, and that is what keeps the transfer going
    // from tick to tick. The 120 bytes go out as 50, 50 and 20.
    h.engine.Timer1Timer();
    EXPECT_EQ(h.port.written.size(), 2u);
    h.engine.Timer1Timer();
    ASSERT_EQ(h.port.written.size(), 3u);
    EXPECT_EQ(h.port.written[2].bytes.size(), 20u);
    EXPECT_EQ(Inspect(h.engine).Send_cnt(), 0);
}

TEST(LinePoll, ReceiveComesBeforeCtsAndThePump) {
    OpenHarness h;
    StartTransfer(h, 10);
    h.engine.Comm1_CTS_flag = 0;
    h.port.signals = 3;
    h.port.Feed("LOADERR");
    // Starts at -1, so the check for 7 also fails if the pump never writes.
    std::int32_t recvAtWrite = -1;
    h.port.onWrite = [&](const std::string&) { recvAtWrite = Inspect(h.engine).Recv_cnt(); };
    // In this one tick CTS comes back, sets the transmit flag and starts the pump. The order
    // matters because a message from the adapter that has already arrived is then in the buffer
    // before more data goes out.
    h.engine.Timer1Timer();
    EXPECT_EQ(recvAtWrite, 7);  // the bytes were in the buffer when the pump wrote
}

TEST(LinePoll, NothingHappensWhileThePortIsClosed) {
    Harness h;
    ASSERT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    // Every condition that would make an open port act is prepared here: a set flag, CTS about to
    // return, a transfer phase and waiting input. All of it must stay as it is.
    h.engine.Comm1_TX_flag = 1;
    h.engine.Comm1_CTS_flag = 0;
    h.engine.Comm_phase = 11;
    h.port.signals = 3;
    h.port.Feed("OK\r\n");
    const int queries = h.port.statusQueries;
    for (int i = 0; i < 5; ++i) h.engine.Timer1Timer();
    EXPECT_EQ(h.port.statusQueries, queries);
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 0);
    EXPECT_TRUE(Inspect(h.engine).Comm1_TX_flag());
    EXPECT_FALSE(Inspect(h.engine).Comm1_CTS_flag());
    EXPECT_EQ(h.port.Pending(), 4u);
    EXPECT_TRUE(h.port.written.empty());
}

TEST(LinePoll, AtMostThreeStatusQueriesPerTick) {
    OpenHarness h;
    h.port.outputCount = 1;  // keeps the transmit flag set
    int q = h.port.statusQueries;
    // With CTS already on, the first tick cannot set the transmit flag, so the output queue is not
    // asked about and two queries remain.
    h.engine.Comm1_CTS_flag = 1;  // CTS already seen on: no return of CTS sets the flag
    h.engine.Comm1_TX_flag = 0;
    h.engine.Timer1Timer();
    EXPECT_EQ(h.port.statusQueries - q, 2);  // InputCount, Signals

    q = h.port.statusQueries;
    h.engine.Comm1_TX_flag = 1;
    h.port.Feed("xyz");
    h.engine.Timer1Timer();
    EXPECT_EQ(h.port.statusQueries - q, 3);  // and OutputCount while the flag is set

    // On the clock, through a run of ticks.
    h.engine.Comm1_TX_flag = 1;
    // Timer2 is stopped so that only line-poll ticks add to the count. The busy queue keeps the
    // flag set, so each of the 100 ticks costs exactly three queries, 300 in all.
    h.clock.SetInterval(TimerId::Timer2, 0);
    h.clock.SetInterval(TimerId::Timer1, 10);
    q = h.port.statusQueries;
    const auto fired = h.clock.Fired(TimerId::Timer1);
    h.clock.Advance(1000);
    const auto ticks = h.clock.Fired(TimerId::Timer1) - fired;
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(h.port.statusQueries - q, 3 * ticks);
}

// ---------------------------------------------------------------------------------------------
// SendString and CommRbufClear

TEST(SendString, EmptyTextWritesNothingButSetsTheFlag) {
    OpenHarness h;
    h.engine.SendString("AB");
    EXPECT_EQ(h.view.sendLength, 2);
    // The first text set the flag, so it is cleared to show that the empty one sets it again.
    h.engine.Comm1_TX_flag = 0;
    const auto traceBefore = h.view.trace;

    h.engine.SendString("");
    ASSERT_EQ(h.port.written.size(), 1u);  // only "AB"
    EXPECT_EQ(h.port.written[0].bytes, "AB");
    EXPECT_TRUE(Inspect(h.engine).Comm1_TX_flag());
    // Even an empty text adds its line feed to the trace and resets the length shown to 0.
    EXPECT_EQ(h.view.trace, traceBefore + "\n");
    EXPECT_EQ(h.view.sendLength, 0);
}

TEST(SendString, WritesTheBytesInOneWriteThenFlagsTracesAndCounts) {
    OpenHarness h;
    // Starts as true, so reading false later proves that the hook ran and that the flag was not
    // yet set during the write.
    bool flagAtWrite = true;
    h.port.onWrite = [&](const std::string&) { flagAtWrite = Inspect(h.engine).Comm1_TX_flag() != 0; };
    h.engine.SendString("ATE0Q0V1\\Q3\r");
    ASSERT_EQ(h.port.written.size(), 1u);
    EXPECT_EQ(h.port.written[0].bytes, "ATE0Q0V1\\Q3\r");
    EXPECT_FALSE(flagAtWrite);
    EXPECT_TRUE(Inspect(h.engine).Comm1_TX_flag());
    EXPECT_EQ(h.view.trace, "ATE0Q0V1\\Q3\r\n");
    // The escaped backslash is one byte, so the command counts 12 with its CR.
    EXPECT_EQ(h.view.sendLength, 12);
}

TEST(CommRbufClear, StopsTheTimeOutAndEmptiesTheCurrentBuffer) {
    OpenHarness h;
    h.clock.SetInterval(TimerId::Tm_timeout, 3000);
    h.port.Feed("ERROR\r\n");
    h.engine.Timer1Timer();
    ASSERT_EQ(Inspect(h.engine).Recv_cnt(), 7);
    h.engine.CommRbufClear();
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 0);
    EXPECT_EQ(Inspect(h.engine).Buf()[0], 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
    // An interval of 0 means the timer is stopped, and -1 that no firing is left pending. A
    // time-out surviving the clear could end a run whose reply had already been handled.
    EXPECT_EQ(h.clock.NextDue(TimerId::Tm_timeout), -1);
}

// ---------------------------------------------------------------------------------------------
// Comm1Open and Comm1Close

TEST(Comm1Open, OpensTheRunsPortAtItsSpeedAtEveryOpen) {
    for (const int baud : {38400, 115200}) {
        SCOPED_TRACE(baud);
        Harness h;
        h.engine.Comm1_Port = "COM7";
        h.engine.Comm1_BaudRate = baud;
        h.engine.Comm1Open();
        EXPECT_TRUE(Inspect(h.engine).Comm1_Open_flag());
        // A reopen (the restart waits) takes the same port and speed.
        h.engine.Comm1Close();
        h.engine.Comm1Open();
        // Closing must leave the port name and speed in place, since the reopen sets neither.
        EXPECT_EQ(h.port.opened, (std::vector<std::string>{"COM7@" + std::to_string(baud), "COM7@" + std::to_string(baud)}));
    }
}

TEST(Comm1Open, SecondOpenChangesNothing) {
    Harness h;
    h.engine.Comm1_Port = "/dev/ttyA";
    h.engine.Comm1_BaudRate = 38400;
    h.engine.Comm1Open();
    // Changing both fields first makes a wrongly repeated open visible: it would add a second
    // entry with the new name and speed.
    h.engine.Comm1_Port = "/dev/ttyB";
    h.engine.Comm1_BaudRate = 115200;
    EXPECT_NO_THROW(h.engine.Comm1Open());
    ASSERT_EQ(h.port.opened.size(), 1u);
    EXPECT_EQ(h.port.opened[0], "/dev/ttyA@38400");
    EXPECT_TRUE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_EQ(h.port.closeCount, 0);
}

TEST(Comm1Open, RefusedOpenLeavesTheFlagFalseWithoutAnException) {
    Harness h;
    h.port.refuseOpen = true;
    h.engine.Comm1_Port = "/dev/nothing";
    EXPECT_NO_THROW(h.engine.Comm1Open());
    // The flag is the only sign of a refused open, since nothing is thrown and nothing is shown; a
    // caller has to check it after Comm1Open.
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_TRUE(h.port.opened.empty());
    EXPECT_FALSE(h.port.IsOpen());
    EXPECT_TRUE(h.view.events.empty());  // nothing is shown here
}

TEST(Comm1Close, OnAClosedPortChangesNothing) {
    Harness h;
    // Bytes kept from before the port was closed.
    const std::string kept = "HELLO";
    // The bytes are placed by hand, as a closed port delivers none. Recv_cnt has to match their
    // number.
    std::copy(kept.begin(), kept.end(), h.engine.Buf.begin());
    h.engine.Recv_cnt = 5;
    h.clock.SetInterval(TimerId::Tm_timeout, 3000);
    const int clears = h.port.clearCount;
    const int closes = h.port.closeCount;

    // On a closed port the call returns without any clean-up: received text and a running time-out
    // both survive, so it cannot be used as a way to reset them.
    h.engine.Comm1Close();
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 5);
    EXPECT_EQ(std::string(Inspect(h.engine).RecvText()), "HELLO");
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 3000);
    EXPECT_EQ(h.port.clearCount, clears);
    EXPECT_EQ(h.port.closeCount, closes);
}

TEST(Comm1Close, OnAnOpenPortClearsStopsTheTimeOutAndCloses) {
    OpenHarness h;
    h.port.Feed("HELLO");
    h.engine.Timer1Timer();
    // These four bytes are never read by a tick. Together with the nine in the output queue they
    // must be thrown away by the close and not reach the next session.
    h.port.Feed("late");
    h.port.outputCount = 9;
    h.clock.SetInterval(TimerId::Tm_timeout, 3000);

    h.engine.Comm1Close();
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 0);
    EXPECT_EQ(Inspect(h.engine).Buf()[0], 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
    EXPECT_EQ(h.port.clearCount, 1);
    EXPECT_EQ(h.port.Pending(), 0u);
    EXPECT_EQ(h.port.outputCount, 0);
    EXPECT_EQ(h.port.closeCount, 1);
    EXPECT_FALSE(h.port.IsOpen());
}

TEST(Comm1Close, FailingClearBufferIsSwallowed) {
    OpenHarness h;
    h.port.failing = true;
    EXPECT_NO_THROW(h.engine.Comm1Close());
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_FALSE(h.port.IsOpen());
    // The failure while clearing must not skip the close itself, or the device would stay occupied
    // although the flag says closed.
    EXPECT_EQ(h.port.closeCount, 1);
}

// A port whose first Close fails, as a driver may when the device vanished.
class StubbornPort : public FakePort {
public:
    // Counts every attempt, including the one that throws before the base class is reached.
    int closeCalls = 0;
    void Close() override {
        ++closeCalls;
        // Throwing before the base call leaves the fake port open, so only a second attempt can
        // really close it.
        if (closeCalls == 1) throw PortError("close failed");
        FakePort::Close();
    }
};

TEST(Comm1Close, FailingCloseIsSwallowedAndCloseIsCalledOnceMore) {
    BasicHarness<StubbornPort> h;
    h.engine.Comm1_Port = "/dev/ttyS1";
    h.engine.Comm1Open();
    ASSERT_TRUE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_NO_THROW(h.engine.Comm1Close());
    // Exactly two calls: the failing one and one repeat. Without the repeat IsOpen would still be
    // true here while the engine's flag is already false.
    EXPECT_EQ(h.port.closeCalls, 2);
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_FALSE(h.port.IsOpen());
}

}  // namespace
}  // namespace verup::test
