// Settings capture (phase 4) and replay (phase 15).

#include <gtest/gtest.h>

#include <cstring>

#include "support/ScriptedRun.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

std::string Stored(const Engine& e) {
    return std::string(reinterpret_cast<const char*>(e.Valbuf.data()), static_cast<std::size_t>(e.Val_recvcnt));
}

struct EditCase {
    std::string listing;
    std::string stored;
};

TEST(Capture, FirstLineDigitsAndClosingCommands) {
    const EditCase cases[] = {
        {"ATE1M1Q1V0\r\n", "ATE0M1Q0V1\r\nAT&W\rAT\\T99\r"},
        {"ATE0M1Q0V1\r\n", "ATE0M1Q0V1\r\nAT&W\rAT\\T99\r"},
        {"ATE1M1Q1V2\r\n", "ATE0M1Q0V2\r\nAT&W\rAT\\T99\r"},  // a 2 at offset 9 stays
        {"ATE1M1Q1V0\r\nAT&S0=1\r\n", "ATE0M1Q0V1\r\nAT&S0=1\r\nAT&W\rAT\\T99\r"},
        // Shorter than 10 bytes: the tests see the closing commands' bytes (and leave them).
        {"ATZ\r\n", "ATZ\r\nAT&W\rAT\\T99\r"},
    };
    for (const auto& c : cases) {
        ScriptedRun r;
        r.listing = c.listing;
        r.RunTo(7);
        EXPECT_EQ(Stored(r.engine), c.stored) << c.listing;
        EXPECT_EQ(r.engine.Val_recvcnt, static_cast<int>(c.listing.size()) + 12);
        EXPECT_FALSE(r.engine.RbufIsValbuf());
        EXPECT_EQ(r.engine.Rbuf_maxlen, 256);
    }
}

TEST(Capture, EmptyListing) {
    ScriptedRun r;
    r.listing = "";
    r.RunTo(7);
    EXPECT_EQ(r.engine.Val_recvcnt, 0);
    EXPECT_EQ(r.port.written.back().bytes, "\rAT&Vlup\r");
}

TEST(Capture, LoaderEntryFormsAndTheRestartCommand) {
    struct Case {
        std::string ver;
        bool firm;
        std::string sent;
        int phase;
    };
    const Case cases[] = {
        {"0.05", false, "AT&Vlup\r", 7},
        {"1.05", false, "\rAT&Vlup\r", 7},
        {"10.0", false, "AT&Vlup\r", 7},
        {"0.05", true, "AT%MLR\r", 5},
    };
    for (const auto& c : cases) {
        ScriptedRun r;
        r.adapterVer = c.ver;
        r.imageVer = c.ver;
        r.firmArea = c.firm;
        r.RunTo(4);
        r.Feed(r.listing + "\r\nOK\r\n");
        EXPECT_EQ(r.engine.Comm_phase, c.phase) << c.ver;
        EXPECT_EQ(r.port.written.back().bytes, c.sent) << c.ver;
        EXPECT_FALSE(r.view.message2Visible);
        EXPECT_TRUE(r.view.gaugeVisible);
    }
}

TEST(Capture, ChunksWithShortGapsAreCapturedWhole) {
    ScriptedRun r;
    r.RunTo(4);
    const auto t = r.clock.Now();
    r.port.FeedAt(t + 1000, "ATE1M1Q1V0\r\n");
    r.port.FeedAt(t + 3900, "AT&S0=1\r\n");
    r.port.FeedAt(t + 6800, "ATS1=2\r\n\r\nOK\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return r.engine.Comm_phase == 7; }, 10000));
    EXPECT_EQ(Stored(r.engine), "ATE0M1Q0V1\r\nAT&S0=1\r\nATS1=2\r\nAT&W\rAT\\T99\r");
}

TEST(Capture, PausesAndShortRepliesEndTheRun) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> arrivals;
        std::int64_t endsAt;  // after "AT&Vset" CR
        const char* text;
    };
    const Case cases[] = {
        {"silence", {}, 6000, text::kNoResponse},
        {"five bytes then silence", {{100, "ATE1Q"}}, 6000, text::kBadResponse},
        {"a gap of 3 s inside the listing", {{100, "ATE1Q0V1\r\n"}, {3300, "AT&S0\r\n\r\nOK\r\n"}}, 3200, text::kBadResponse},
        {"ERROR", {{100, "\r\nERROR\r\n"}}, 3200, text::kBadResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun r;
        r.RunTo(4);
        const auto t = r.port.written.back().at;
        for (const auto& [at, bytes] : c.arrivals) r.port.FeedAt(t + at, bytes);
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 20000));
        EXPECT_NEAR(static_cast<double>(r.clock.Now() - t), static_cast<double>(c.endsAt), 110.0);
        EXPECT_EQ(r.view.Boxes()[0].text, c.text);
        // The run ended during the capture: the listing buffer stays current...
        EXPECT_TRUE(r.engine.RbufIsValbuf());
        // ...and the next run still works, its first replies landing there.
        r.view.events.clear();
        ScriptedRun& again = r;
        again.image.clear();
        again.RunTo(7);
        EXPECT_EQ(again.engine.Comm_phase, 7);
    }
}

TEST(Capture, TenThousandByteListingFitsWithItsClosingCommands) {
    // A reply of exactly 10,000 bytes, its "OK" included, is the longest the receive can hold.
    ScriptedRun r;
    std::string listing = "ATE1M1Q1V0\r\n";
    while (listing.size() < 10000 - 6 - 10) listing += "ATS99=123\r";
    listing += std::string(10000 - 6 - listing.size() - 2, 'X') + "\r\n";
    ASSERT_EQ(listing.size() + 6, 10000u);
    r.listing = listing;
    r.RunTo(7);
    EXPECT_EQ(r.engine.Val_recvcnt, 9994 + 12);
    const std::string stored = Stored(r.engine);
    EXPECT_EQ(stored.substr(stored.size() - 12), "AT&W\rAT\\T99\r");
    EXPECT_EQ(stored.substr(0, 12), "ATE0M1Q0V1\r\n");
}

TEST(Capture, LongerThanTheBufferEndsAsAnInvalidResponse) {
    ScriptedRun r;
    r.RunTo(4);
    r.port.FeedAt(r.clock.Now() + 10, std::string(10100, 'A') + "\r\nOK\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 10000));
    EXPECT_EQ(r.view.Boxes()[0].text, text::kBadResponse);
}

std::vector<std::string> ReplayedLines(const ScriptedRun& r, std::size_t from) {
    std::vector<std::string> out;
    for (auto i = from; i < r.port.written.size(); ++i) out.push_back(r.port.written[i].bytes);
    return out;
}

TEST(Replay, LinesGoBackOneByOneWithTheirLineEnds) {
    ScriptedRun r;
    r.listing = "ATE1M1Q1V0\r\nAT&S0=1\r\n";
    r.RunTo(14);
    const auto from = r.port.written.size() + 1;  // behind "AT\I" CR's answer
    r.Feed(VersionReply(r.imageVer));
    EXPECT_EQ(r.view.statusCaption, text::kCapRestoring);
    EXPECT_EQ(r.view.statusMessage, text::kMsgRestoring);
    for (int i = 0; i < 10 && r.engine.Comm_phase == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 30, "\r\nOK\r\n");
        r.clock.Advance(200);
    }
    EXPECT_EQ(ReplayedLines(r, from - 1),
              (std::vector<std::string>{"ATE0M1Q0V1\r", "\nAT&S0=1\r", "\nAT&W\r", "AT\\T99\r"}));
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kComplete);
    EXPECT_EQ(r.view.Boxes()[0].caption, text::kCapDone);
    EXPECT_EQ(r.view.Boxes()[0].icon, Icon::Information);
    EXPECT_TRUE(r.view.exitRequested);
    EXPECT_FALSE(r.view.statusVisible);
}

TEST(Replay, GaugeFollowsTheBytesSent) {
    ScriptedRun r;
    // 10-byte first line; 188 bytes of listing in all, 200 with the closing commands.
    std::string listing = "ATE0Q0V1\r\n";
    while (listing.size() < 188 - 9) listing += "ATS1=2\r\n";
    listing += std::string(188 - listing.size() - 2, 'Y') + "\r\n";
    ASSERT_EQ(listing.size(), 188u);
    r.listing = listing;
    r.RunTo(15);
    ASSERT_EQ(r.engine.Val_recvcnt, 200);
    const auto gauges0 = r.view.Gauges().size();
    r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
    r.clock.Advance(200);
    EXPECT_EQ(r.view.Gauges()[gauges0], 4);  // 9 bytes ("ATE0Q0V1" CR) of 200
    for (int i = 0; i < 100 && r.engine.Comm_phase == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
        r.clock.Advance(200);
    }
    const auto g = r.view.Gauges();
    EXPECT_EQ(g.back(), 100);
    EXPECT_LT(g[g.size() - 2], 100);  // 100 only after the reply to the last line
}

TEST(Replay, ReplyRecognition) {
    struct Case {
        const char* reply;
        bool moves;
        bool flagCleared;
    };
    const Case cases[] = {
        {"\r\nOK\r\n", true, false},
        {"\r\nERROR\r\n", true, true},
        {"\r\nERROR\r\n\r\nOK\r\n", true, false},  // OK is looked for first
        {"\r\nOK", false, false},                   // no CR LF: not recognised
        {"\r\nBUSY\r\n", false, false},
    };
    for (const auto& c : cases) {
        ScriptedRun r;
        r.RunTo(15);
        const auto sent = r.port.written.size();
        r.port.FeedAt(r.clock.Now() + 10, c.reply);
        r.clock.Advance(300);
        EXPECT_EQ(r.port.written.size() > sent, c.moves) << c.reply;
        EXPECT_EQ(r.engine.ConfRestor_flag == 0, c.flagCleared) << c.reply;
    }
}

}  // namespace
}  // namespace verup::test
