// A line that takes fewer bytes than it is handed (a driver buffer full while CTS holds the line,
// a slow USB adapter): not one payload byte is lost or sent twice, the gauge and the time-out
// follow what the line took, and commands go whole or the run ends with its message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptedRun.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

// The payload bytes the adapter received: everything after the 10-byte start record.
std::string PayloadReceived(const ScriptedRun& r, std::size_t writesBefore) {
    std::string all;
    for (auto i = writesBefore; i < r.port.written.size(); ++i) all += r.port.written[i].bytes;
    return all.size() >= 10 ? all.substr(10) : std::string();
}

TEST(PartialWrites, EveryPayloadByteArrivesOnceInOrder) {
    // Write by write, how much the line takes: the start record whole, then a cut block, a line
    // that takes nothing for a while, single bytes, and blocks cut at odd places.
    struct Case {
        const char* name;
        std::vector<int> takes;  // per Write call after the start record; then everything
    };
    const std::vector<Case> cases = {
        {"12 then nothing", {12, 0, 0, 0, 0}},
        {"cut blocks", {49, 1, 30, 7, 13, 0, 50, 25}},
        {"a byte at a time", std::vector<int>(120, 1)},
        {"nothing for 50 s", [] {
             std::vector<int> v(5001, 0);
             v[0] = 20;
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun r;
        r.payload = MakePayload(300);
        r.RunTo(10);
        const auto before = r.port.written.size();
        const auto gaugesBefore = r.view.Gauges().size();
        std::size_t call = 0;
        bool recordSent = false;
        r.port.takes = [&](int count) {
            if (!recordSent) {
                recordSent = true;
                return count;
            }
            return call < c.takes.size() ? c.takes[call++] : count;
        };
        r.Feed("\r\nCOM\r\n");
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return Inspect(r.engine).Comm_phase() == 12; }, 70000));
        EXPECT_EQ(PayloadReceived(r, before), r.payload);
        EXPECT_EQ(Inspect(r.engine).Send_cnt(), 0);
        EXPECT_TRUE(r.view.Boxes().empty());
        // The transfer's gauge only moves forward and ends at 100.
        const auto all = r.view.Gauges();
        const std::vector<int> g(all.begin() + static_cast<long>(gaugesBefore), all.end());
        for (std::size_t i = 1; i < g.size(); ++i) EXPECT_LE(g[i - 1], g[i]) << i;
        EXPECT_EQ(g.back(), 100);
    }
}

TEST(PartialWrites, GaugeFollowsTheBytesTheLineTook) {
    ScriptedRun r;
    r.payload = MakePayload(200);
    r.RunTo(10);
    int call = 0;
    r.port.takes = [&](int count) {
        ++call;
        if (call == 1) return count;  // start record
        if (call == 2) return 10;     // first block: 10 of 50
        return 0;                     // then the line holds
    };
    const auto gaugesBefore = r.view.Gauges().size();
    r.Feed("\r\nCOM\r\n");
    r.clock.Advance(1000);
    const auto g = r.view.Gauges();
    // 0 at the start of the transfer, then 100 - 190 * 100 / 200 = 5 for the 10 bytes taken.
    EXPECT_EQ(std::vector<int>(g.begin() + static_cast<long>(gaugesBefore), g.end()), (std::vector<int>{0, 5}));
    EXPECT_EQ(Inspect(r.engine).Send_cnt(), 190);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 11);
}

TEST(PartialWrites, LineHeldLongerThanTheTransferTimeOutEndsTheRun) {
    ScriptedRun r;
    r.payload = MakePayload(200);
    r.RunTo(10);
    int call = 0;
    std::int64_t lastTaken = 0;
    r.port.takes = [&](int count) {
        ++call;
        if (call <= 2) {
            lastTaken = r.clock.Now();
            return call == 1 ? count : 20;
        }
        return 0;
    };
    r.Feed("\r\nCOM\r\n");
    // The time-out counts from the last byte the line took, not from the last attempt.
    r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 120000);
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, r.AfterErase(text::kUpdateFailed));
    EXPECT_EQ(r.clock.Now() - lastTaken, 60000);
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    EXPECT_FALSE(r.port.IsOpen());
    EXPECT_TRUE(r.view.mainEnabled);
}

TEST(PartialWrites, CommandsGoWholeOrTheRunEndsWithTheStagesMessage) {
    struct Case {
        const char* name;
        std::vector<int> takes;   // for the first command's writes
        bool runGoesOn;
    };
    const std::vector<Case> cases = {
        {"taken in two pieces", {5, 100}, true},
        {"taken a byte at a time", std::vector<int>(12, 1), true},
        {"half, then nothing", {5, 0}, false},
        {"nothing at all", {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun r;
        std::size_t call = 0;
        r.port.takes = [&](int count) { return call < c.takes.size() ? c.takes[call++] : count; };
        r.image = WriteImageFile("RVcmd.bin", "2.11 RV230", "0000A000", r.payload);
        const bool started = r.engine.Bt_jikkouClick(r.image, "/dev/fake", 115200);
        EXPECT_EQ(started, c.runGoesOn);
        if (c.runGoesOn) {
            EXPECT_EQ(r.port.AllWritten(), cmd::kStart);
            EXPECT_EQ(Inspect(r.engine).Comm_phase(), 1);
            EXPECT_TRUE(r.view.Boxes().empty());
        } else {
            ASSERT_EQ(r.view.Boxes().size(), 1u);
            EXPECT_EQ(r.view.Boxes()[0].text, std::string(text::kNoResponse) + "\r\n" + text::kCommandNotTaken);
            EXPECT_EQ(r.view.Boxes()[0].caption, text::kCapError);
            EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
            EXPECT_FALSE(r.port.IsOpen());
            EXPECT_TRUE(r.view.mainEnabled);
        }
    }
}

TEST(PartialWrites, StartRecordNotTakenEndsTheRunWithTheUpdateFailure) {
    ScriptedRun r;
    r.RunTo(10);
    r.port.takes = [](int count) { return count == 10 ? 4 : 0; };
    r.Feed("\r\nCOM\r\n");
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, r.AfterErase(std::string(text::kUpdateFailed) + "\r\n" + text::kCommandNotTaken));
    EXPECT_EQ(Inspect(r.engine).Comm_phase(), 0);
    EXPECT_FALSE(r.port.IsOpen());
}

}  // namespace
}  // namespace verup::test
