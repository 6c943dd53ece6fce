// Settings capture (phase 4) and replay (phase 15).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/Listing.h"
#include "support/ScriptedRun.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

// Takes the length from Val_recvcnt, not from a terminating zero, so a wrong count shows up as a
// text difference just as a wrong byte does. Valbuf can hold older bytes behind that count.
std::string Stored(const Engine& e) {
    return std::string(reinterpret_cast<const char*>(e.Valbuf.data()), static_cast<std::size_t>(e.Val_recvcnt));
}

// One capture: the listing the adapter sends and the exact bytes that must be in Valbuf
// afterwards, the closing commands included.
struct EditCase {
    std::string listing;
    std::string stored;
};

// The edit goes by fixed offsets in the first line. In ATE1M1Q1V0 the digits stand at 3 (E), 5
// (M), 7 (Q) and 9 (V): E and Q become 0, a V of 0 becomes 1, and M is left as it came. The second
// case shows that a line already in that form passes through unchanged.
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
        // The 12 is the length of the closing commands: AT&W with its CR is 5 bytes, AT\T99 with
        // its CR is 7. The edit swaps digits in place, so it adds nothing to the length.
        EXPECT_EQ(r.engine.Val_recvcnt, static_cast<int>(c.listing.size()) + 12);
        // By phase 7 the receive must have left the listing buffer and gone back to the 256-byte
        // one; otherwise the replies that follow would be written over the captured listing.
        EXPECT_FALSE(r.engine.RbufIsValbuf());
        EXPECT_EQ(r.engine.Rbuf_maxlen, 256);
    }
}

// With nothing captured there is nothing to save or restore, so the closing commands are not added
// either and the count stays 0, not 12. The run still goes on to the loader entry command.
TEST(Capture, EmptyListing) {
    ScriptedRun r;
    r.listing = "";
    r.RunTo(7);
    EXPECT_EQ(r.engine.Val_recvcnt, 0);
    EXPECT_EQ(r.port.written.back().bytes, "\rAT&Vlup\r");
}

// Adapter and image get the same version in each case, so what varies is the version text and
// firmArea. Of the three versions without firmArea only 1.05 puts a CR in front of the loader
// command. With firmArea set, a different command goes out and the run waits in phase 5 instead of
// 7.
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
        // Stopping at phase 4 leaves the listing request unanswered. The test then feeds the whole
        // reply itself, so the last write it looks at is the first command sent after the capture.
        r.RunTo(4);
        r.Feed(r.listing + "\r\nOK\r\n");
        EXPECT_EQ(r.engine.Comm_phase, c.phase) << c.ver;
        EXPECT_EQ(r.port.written.back().bytes, c.sent) << c.ver;
        EXPECT_FALSE(r.view.message2Visible);
        EXPECT_TRUE(r.view.gaugeVisible);
    }
}

// The pieces arrive 2900 ms apart, just under the 3 s gap that ends a capture, while the whole
// reply takes 6800 ms, more than the 6 s allowed for silence. This passes only if each arrival
// starts the wait anew.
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

// Two waits are at work. With no bytes, or only the five of ATE1Q, the run ends 6000 ms after the
// request. Once a longer piece has come, about 3 s without new bytes ends it: bytes at 100 ms give
// an end near 3200 ms. Complete silence has a message of its own; the other cases count as a bad
// response.
TEST(Capture, PausesAndShortRepliesEndTheRun) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> arrivals;
        std::int64_t endsAt;  // after "AT&Vset" CR
        const char* text;
    };
    // In the gap case the rest of the listing and its OK are due at 3300 ms, after the end
    // expected at 3200 ms, so a well-formed ending that comes too late does not rescue the run.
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
        // Counted from the moment the listing request was written, because endsAt is relative to
        // that request and not to wherever the clock stands when RunTo returns.
        const auto t = r.port.written.back().at;
        for (const auto& [at, bytes] : c.arrivals) r.port.FeedAt(t + at, bytes);
        ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 20000));
        EXPECT_NEAR(static_cast<double>(r.clock.Now() - t), static_cast<double>(c.endsAt), 110.0);
        EXPECT_EQ(r.view.Boxes()[0].text, c.text);
        // The run ended during the capture: the listing buffer stays current...
        EXPECT_TRUE(r.engine.RbufIsValbuf());
        // ...and the next run still works, its first replies landing there.
        r.view.events.clear();
        // A reference, not a copy: the second run uses the same engine with its receive still
        // pointing at the listing buffer, which is the state under test. A fresh ScriptedRun would
        // prove nothing here.
        ScriptedRun& again = r;
        again.image.clear();
        again.RunTo(7);
        EXPECT_EQ(again.engine.Comm_phase, 7);
    }
}

// The sums below use 6 for the bytes of CR LF OK CR LF, which end the reply but are not part of
// the listing. That leaves 9994 bytes for the listing itself.
TEST(Capture, TenThousandByteListingFitsWithItsClosingCommands) {
    // A reply of exactly 10,000 bytes, its "OK" included, is the longest the receive can hold.
    ScriptedRun r;
    std::string listing = "ATE1M1Q1V0\r\n";
    while (listing.size() < 10000 - 6 - 10) listing += "ATS99=123\r";
    listing += std::string(10000 - 6 - listing.size() - 2, 'X') + "\r\n";
    ASSERT_EQ(listing.size() + 6, 10000u);
    r.listing = listing;
    r.RunTo(7);
    // The stored text is 10006 bytes, longer than the largest reply, so the listing buffer needs
    // room beyond the receive limit for the closing commands.
    EXPECT_EQ(r.engine.Val_recvcnt, 9994 + 12);
    const std::string stored = Stored(r.engine);
    EXPECT_EQ(stored.substr(stored.size() - 12), "AT&W\rAT\\T99\r");
    EXPECT_EQ(stored.substr(0, 12), "ATE0M1Q0V1\r\n");
}

TEST(Capture, LongerThanTheBufferEndsAsAnInvalidResponse) {
    ScriptedRun r;
    r.RunTo(4);
    // The reply does end with a proper OK, so only its length, 10106 bytes against the limit of
    // 10000, can be the cause of the refusal.
    r.port.FeedAt(r.clock.Now() + 10, std::string(10100, 'A') + "\r\nOK\r\n");
    ASSERT_TRUE(r.clock.AdvanceUntil([&] { return !r.view.Boxes().empty(); }, 10000));
    EXPECT_EQ(r.view.Boxes()[0].text, text::kBadResponse);
}

// --- a listing damaged on the line ----------------------------------------------------------------

TEST(KeepListing, TakenFromItsFirstCommandAndRefusedWithBytesNoListingHolds) {
    // Noise is judged by where it stands. In front of the first command it is cut off, whatever
    // bytes it holds; after that a control byte, a tab, DEL or an 8-bit byte refuses the whole
    // listing, since a damaged setting must not be written back to the adapter.
    struct Case {
        const char* name;
        std::string listing;
        std::int32_t expected;  // stored length, or kInvalidListing
        std::string stored;
    };
    const std::string kClose = "AT&W\rAT\\T99\r";
    // The expected lengths are the kept bytes plus 12. For the clean CR LF case that is 14 + 8 +
    // 12 = 34; with CR alone it is 13 + 7 + 12 = 32, as the line ends are kept in the form they
    // came in.
    const Case cases[] = {
        {"clean, CR LF", "ATE1M1Q1V0X4\r\nATS0=1\r\n", 34, "ATE0M1Q0V1X4\r\nATS0=1\r\n" + kClose},
        {"clean, CR", "ATE1M1Q1V0X4\rATS0=1\r", 32, "ATE0M1Q0V1X4\rATS0=1\r" + kClose},
        {"noise stuck to the first line", "#~@%&!?ATE1M1Q1V0X4\r\nATS0=1\r\n", 34,
         "ATE0M1Q0V1X4\r\nATS0=1\r\n" + kClose},
        {"a line of noise in front", "#~@\r\nATE1M1Q1V0X4\r\n", 26, "ATE0M1Q0V1X4\r\n" + kClose},
        {"8-bit and control noise in front", "\x81\xFE\x1D\x11" "ATE1M1Q1V0X4\r\n", 26, "ATE0M1Q0V1X4\r\n" + kClose},
        {"line ends only: kept as they are", "\r\n", 14, "\r\n" + kClose},
        {"control and 8-bit bytes between the lines", "ATE1M1Q1V0X4\r\n\x1D\x81\x11" "AT&D2\r\n", settings::kInvalidListing, ""},
        {"an 8-bit byte inside a line", "ATE1M1Q1V0X4\r\nATS0=\xB1\r\n", settings::kInvalidListing, ""},
        {"a tab", "ATE1\tM1Q1V0X4\r\n", settings::kInvalidListing, ""},
        {"DEL", "ATE1M1Q1V0X4\x7F\r\n", settings::kInvalidListing, ""},
        {"text without any command", "#~@%&!?\r\n", settings::kInvalidListing, ""},
        {"empty", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill is an 8-bit value, which makes a listing invalid when it is found inside one.
        // If the scan ran past the length it is given, the clean cases would come back as refused.
        std::vector<std::uint8_t> buf(settings::kListingBufferSize, 0xEE);
        std::copy(c.listing.begin(), c.listing.end(), buf.begin());
        const auto n = settings::KeepListing(buf.data(), buf.size(), static_cast<std::int32_t>(c.listing.size()));
        EXPECT_EQ(n, c.expected);
        // An empty listing returns 0 and gets no closing commands, so there is no text to compare.
        if (n > 0) {
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), c.stored);
        }
    }
}

// The longest case together with the shift: two noise bytes are dropped, the rest moves to the
// front, and the 12 closing bytes go behind the new end. The result is 10 bytes longer than the
// input.
TEST(KeepListing, LongestListingWithNoiseInFrontStaysInsideTheBuffer) {
    std::vector<std::uint8_t> buf(settings::kListingBufferSize, 0);
    std::string listing = "\x80\x81" "ATE1M1Q1V0X4\r\n";
    while (listing.size() < static_cast<std::size_t>(settings::kListingLimit) - 6) listing += "ATS9=1\r";
    // The loop adds 7 bytes at a time and can overshoot by up to 6, so the text is cut to the
    // exact size. The last line may lose its end this way, which does not make the listing
    // invalid.
    listing.resize(static_cast<std::size_t>(settings::kListingLimit) - 6);
    std::copy(listing.begin(), listing.end(), buf.begin());
    const auto n = settings::KeepListing(buf.data(), buf.size(), static_cast<std::int32_t>(listing.size()));
    EXPECT_EQ(n, static_cast<std::int32_t>(listing.size()) - 2 + 12);
    EXPECT_EQ(std::string(buf.begin() + n - 12, buf.begin() + n), "AT&W\rAT\\T99\r");
}

TEST(KeepListing, EndsAtItsFirstOkLine) {
    // The late end of the version reply ("OK" CR LF) came right behind the listing's own end.
    const std::string reply = "ATE1M1Q1V0X4\r\nATS0=1\r\n\r\nOK\r\nOK\r\n";
    std::vector<std::uint8_t> buf(settings::kListingBufferSize, 0);
    std::copy(reply.begin(), reply.end(), buf.begin());
    ASSERT_TRUE(settings::EndsWithOk(buf.data(), static_cast<std::int32_t>(reply.size())));
    // Taking 6 bytes off, as for a normal ending, removes only the second OK and the line end
    // before it. The text passed in still ends with a blank line and a bare OK, and KeepListing
    // has to cut at that point, or OK would be stored and replayed as a line.
    const auto n = settings::KeepListing(buf.data(), buf.size(), static_cast<std::int32_t>(reply.size()) - 6);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), "ATE0M1Q0V1X4\r\nATS0=1\r\nAT&W\rAT\\T99\r");
}

// A listing read from a file: the line an editor shows for the first fault, whichever line ends
// the file uses, and the first-line edit only for the adapter's own mode line.
TEST(ListingFile, TheFirstFaultAndItsLine) {
    using K = settings::ListingProblem::Kind;
    // Lines are counted from 1, and 0 goes with a file that has no faulty line to point at. The
    // byte is filled in only for the two kinds that are about a single byte; for NotACommand it
    // stays 0.
    struct Case {
        std::string bytes;
        K kind;
        int line;
        std::uint8_t byte;
    };
    const std::vector<Case> cases = {
        {"ATE1M1Q1V0X4\r\nATS0=2\r\n", K::None, 0, 0},
        {"ATE1M1Q1V0X4\nATS0=2", K::None, 0, 0},  // LF alone, no end on the last line
        {"ATZ\r\n\r\n\r\nATS0=2\r\n", K::None, 0, 0},  // blank lines are left alone
        {"", K::Empty, 0, 0},
        {"\r\n\n\r", K::Empty, 0, 0},
        {"ATZ\rATS0=2\rAT\tS1\r", K::ControlByte, 3, '\t'},  // CR alone ends a line too
        {"ATZ\r\n\r\nATS0=\x7F\r\n", K::ControlByte, 3, 0x7F},
        {"ATZ\nAT%B1=\xE3\x81\x82\n", K::NonAscii, 2, 0xE3},
        {"ATZ\r\n ATS0=2\r\n", K::NotACommand, 2, 0},
        {"at&w\r\n", K::NotACommand, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(RunLog::Escape(c.bytes));
        const auto p = settings::CheckListingFile(c.bytes);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.byte, c.byte);
    }
    // The mode digits must all be in place before a line may be edited by offset. Without this
    // check a first line such as ATS10=255 could have digits of its value changed as if they were
    // modes.
    EXPECT_TRUE(settings::FirstLineHasModes("ATE1M1Q1V0X4\r\nATS0=2\r\n"));
    EXPECT_TRUE(settings::FirstLineHasModes("ATE0M1Q0V1"));
    EXPECT_FALSE(settings::FirstLineHasModes("ATS10=255\r\n"));
    EXPECT_FALSE(settings::FirstLineHasModes("ATE1M1\r\nQ1V0X4\r\n"));  // the digits must be on the first line
    EXPECT_FALSE(settings::FirstLineHasModes("ATE1M1QxV0X4"));
}

TEST(Capture, ListingDamagedOnTheLineEndsTheRunBeforeAnythingIsErased) {
    // One example for each way to be refused: control and 8-bit bytes between lines, an 8-bit byte
    // inside a line, and text that holds no command at all.
    const std::string damaged[] = {
        "ATE1M1Q1V0\r\n\x1D\x81\x11" "AT&S0=1\r\n",
        "ATE1M1Q1V0\r\nAT&S0=\xB1\r\n",
        "#~@%&!?\r\n",
    };
    for (const auto& listing : damaged) {
        SCOPED_TRACE(listing);
        ScriptedRun r;
        r.RunTo(4);
        // The reply is complete and ends with OK, so the run ends because of what the listing
        // holds and not through a timeout. No clock step is needed before the checks.
        r.Feed(listing + "\r\nOK\r\n");
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        EXPECT_EQ(r.view.Boxes()[0].text, text::kBadResponse);
        EXPECT_EQ(r.view.Boxes()[0].caption, text::kCapError);
        EXPECT_EQ(r.engine.Comm_phase, 0);
        EXPECT_FALSE(r.port.IsOpen());
        EXPECT_TRUE(r.view.mainEnabled);
        // All three timers must be stopped. One left running could fire after the message and act
        // on a run that has already ended and closed its port.
        EXPECT_EQ(r.clock.Interval(TimerId::Timer1), 0);
        EXPECT_EQ(r.clock.Interval(TimerId::Timer2), 0);
        EXPECT_EQ(r.clock.Interval(TimerId::Tm_timeout), 0);
        // The adapter heard the identification and the listing request, nothing of the loader.
        EXPECT_EQ(r.port.AllWritten(), std::string(cmd::kStart) + cmd::kIdent + cmd::kVersion + cmd::kListSettings);
        // The user can simply try again.
        r.view.events.clear();
        r.image.clear();
        r.listing = "ATE1M1Q1V0\r\nAT&S0=1\r\n";
        r.RunTo(7);
        EXPECT_EQ(Stored(r.engine), "ATE0M1Q0V1\r\nAT&S0=1\r\nAT&W\rAT\\T99\r");
    }
}

TEST(Capture, NoiseInFrontOfTheListingIsNotReplayed) {
    ScriptedRun r;
    r.listing = "#~@%&!?ATE1M1Q1V0\r\nAT&S0=1\r\n";
    r.RunTo(7);
    EXPECT_EQ(Stored(r.engine), "ATE0M1Q0V1\r\nAT&S0=1\r\nAT&W\rAT\\T99\r");
    // The two real lines are 12 and 9 bytes, which makes 21; the 7 noise bytes in front are not
    // counted.
    EXPECT_EQ(r.engine.Val_recvcnt, 21 + 12);
}

// Every write to the port is one entry, so the result shows how the text was divided into sends
// and not only its bytes.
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
    // Each pass answers one line and gives the engine time to send the next. The limit of 10 keeps
    // a replay that has stopped from hanging the test; the phase check after the loop then reports
    // it.
    for (int i = 0; i < 10 && r.engine.Comm_phase == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 30, "\r\nOK\r\n");
        r.clock.Advance(200);
    }
    // After the last line the listing is read back, as one more step of the replay.
    ASSERT_EQ(r.engine.Comm_phase, kPhaseCheckSettings);
    EXPECT_EQ(r.view.statusCaption, text::kCapRestoring);
    EXPECT_EQ(r.view.statusMessage, text::kMsgCheckingSettings);
    EXPECT_TRUE(r.view.Boxes().empty());
    r.Feed("ATE0M1Q0V1\r\nAT&S0=1\r\n\r\nOK\r\n");
    // Index from - 1 is the number of writes made before the version reply, so the list starts
    // with the first replayed line. A send ends at its CR, and the LF of a CR LF pair goes out at
    // the head of the next send. AT&W is stored with CR alone, so AT\T99 follows without an LF.
    EXPECT_EQ(ReplayedLines(r, from - 1),
              (std::vector<std::string>{"ATE0M1Q0V1\r", "\nAT&S0=1\r", "\nAT&W\r", "AT\\T99\r", "AT&Vset\r"}));
    // Counts the two lines of the listing itself. The closing commands were sent too, but they are
    // not settings the adapter lists.
    EXPECT_EQ(r.engine.Settings_verified, 2);
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kComplete);
    EXPECT_EQ(r.view.Boxes()[0].caption, text::kCapDone);
    EXPECT_EQ(r.view.Boxes()[0].icon, Icon::Information);
    EXPECT_TRUE(r.view.exitRequested);
    EXPECT_FALSE(r.view.statusVisible);
}

// A line of the listing that is not a command (a page header) and a blank line are not sent: the
// header is reported as not replayed, and the listing read back, which shows the header again, is
// compared without it.
TEST(Replay, LinesThatAreNotCommandsAreNotSent) {
    ScriptedRun r;
    r.listing = "ATE1M1Q1V0\r\n--- page 2 ---\r\n\r\nAT&S0=1\r\n";
    r.RunTo(14);
    const auto from = r.port.written.size() + 1;
    r.Feed(VersionReply(r.imageVer));
    for (int i = 0; i < 10 && r.engine.Comm_phase == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 30, "\r\nOK\r\n");
        r.clock.Advance(200);
    }
    ASSERT_EQ(r.engine.Comm_phase, kPhaseCheckSettings);
    // The gauge still reaches 100, so the bytes of the header and the blank line, which are not
    // sent, must not be left over in the sum.
    EXPECT_EQ(r.view.Gauges().back(), 100);
    r.Feed("ATE0M1Q0V1\r\n--- page 2 ---\r\nAT&S0=1\r\n\r\nOK\r\n");
    EXPECT_EQ(ReplayedLines(r, from - 1),
              (std::vector<std::string>{"ATE0M1Q0V1\r", "\nAT&S0=1\r", "\nAT&W\r", "AT\\T99\r", "AT&Vset\r"}));
    EXPECT_EQ(r.engine.Settings_verified, 2);
    ASSERT_EQ(r.view.settingsChecks.size(), 1u);
    // A line that was skipped is reported to the user but counts neither as a setting that was
    // lost nor, when the adapter shows it again, as one that was added.
    EXPECT_EQ(r.view.settingsChecks[0].notReplayed, std::vector<std::string>{"--- page 2 ---"});
    EXPECT_TRUE(r.view.settingsChecks[0].added.empty());
    EXPECT_EQ(r.engine.Snapshot().notReplayed, std::vector<std::string>{"--- page 2 ---"});
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kComplete);
    // The stored listing keeps the header, as the backup does.
    const std::string stored(reinterpret_cast<const char*>(r.engine.Valbuf.data()),
                             static_cast<std::size_t>(r.engine.Val_recvcnt));
    EXPECT_NE(stored.find("--- page 2 ---"), std::string::npos);
}

TEST(Replay, GaugeFollowsTheBytesSent) {
    ScriptedRun r;
    // 10-byte first line; 188 bytes of listing in all, 200 with the closing commands.
    std::string listing = "ATE0Q0V1\r\n";
    while (listing.size() < 188 - 9) listing += "ATS1=2\r\n";
    // The loop stops at 10 + 22 * 8 = 186 bytes, so no filler is needed and the CR LF makes 188.
    // The 12 closing bytes bring the total to 200, a round base for the percentages.
    listing += std::string(188 - listing.size() - 2, 'Y') + "\r\n";
    ASSERT_EQ(listing.size(), 188u);
    r.listing = listing;
    r.RunTo(15);
    ASSERT_EQ(r.engine.Val_recvcnt, 200);
    const auto gauges0 = r.view.Gauges().size();
    r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
    r.clock.Advance(200);
    // 9 * 100 / 200 is 4.5, which is cut to 4. The LF of the first line is not counted yet, as it
    // leaves with the second line.
    EXPECT_EQ(r.view.Gauges()[gauges0], 4);  // 9 bytes ("ATE0Q0V1" CR) of 200
    for (int i = 0; i < 100 && r.engine.Comm_phase == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
        r.clock.Advance(200);
    }
    const auto g = r.view.Gauges();
    EXPECT_EQ(g.back(), 100);
    EXPECT_LT(g[g.size() - 2], 100);  // 100 only after the reply to the last line
}

TEST(Replay, AResentLineIsJudgedByAllItsAnswersBeforeTheNextLineGoes) {
    // A slow adapter: the answer to the first send comes after the resend. The answer to the
    // resend belongs to the same line, not to the next one.
    ScriptedRun r;
    r.RunTo(15);
    const std::string first = r.port.written.back().bytes;
    // Just past the time allowed for one line, so the first send counts as unanswered and the same
    // line goes out again.
    r.clock.Advance(timing::kReplayLine + 50);
    ASSERT_EQ(r.port.written.back().bytes, first);  // resent
    const auto sends = r.port.written.size();
    r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");     // answer to the first send
    r.port.FeedAt(r.clock.Now() + 300, "\r\nERROR\r\n");  // answer to the resend
    // Still inside the wait that began with the resend, though both answers have come: going on at
    // the first OK would make the ERROR look like the answer to the next line. The further 1000 ms
    // below go past the end of that wait.
    r.clock.Advance(timing::kReplayLine - 500);
    EXPECT_EQ(r.port.written.size(), sends);  // the next line waits while answers may come
    EXPECT_EQ(r.engine.ConfRestor_flag, 0);
    r.clock.Advance(1000);
    ASSERT_EQ(r.port.written.size(), sends + 1);
    EXPECT_EQ(r.port.written.back().bytes, "\nAT&S0=1\r");
    // Lines answered at once go on without waiting.
    r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
    r.clock.Advance(300);
    EXPECT_EQ(r.port.written.back().bytes, "\nAT&W\r");
    for (int i = 0; i < 5 && r.engine.Comm_phase == 15; ++i) {
        r.port.FeedAt(r.clock.Now() + 10, "\r\nOK\r\n");
        r.clock.Advance(300);
    }
    // The replay goes on to its end after the refusal, and the one message names the refused line:
    // the late ERROR counts against it although an OK came first.
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, r.AfterErase(std::string(text::kReplayFailed) + "\r\n\r\n" + text::kSettingsRefused +
                                                   "\r\nATE0M1Q0V1" + r.JournalWayOut()));
}

// An ERROR does not stop the replay: the next line is sent and ConfRestor_flag drops to 0 to
// remember the failure. A reply that is not recognised does neither, and the line goes on waiting.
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
        // Must stay shorter than timing::kReplayLine. Otherwise an unanswered line would be resent
        // within this step and the extra write would be taken for the next line.
        r.clock.Advance(300);
        EXPECT_EQ(r.port.written.size() > sent, c.moves) << c.reply;
        EXPECT_EQ(r.engine.ConfRestor_flag == 0, c.flagCleared) << c.reply;
    }
}

}  // namespace
}  // namespace verup::test

namespace verup::test {
namespace {

TEST(SettingsOfLine, NamesAndValuesOfListingLines) {
    using S = settings::Setting;
    struct Case {
        std::string line;
        std::vector<S> settings;
    };
    // A value's digits end where the next letter or sign begins, so ATS10=255S7=60 gives two
    // settings. The "=" decides what digits mean: in AT%B1=0312345678 the 1 belongs to the name,
    // in AT%B115200 all digits are the value. For a "+" command the value keeps its "=". A line
    // without a usable command becomes one setting with the whole line as its name and no value.
    const std::vector<Case> cases = {
        {"ATE0M1Q0V1X4", {{"E", "0"}, {"M", "1"}, {"Q", "0"}, {"V", "1"}, {"X", "4"}}},
        {"ATS0=2", {{"S0", "2"}}},
        {"ATS10=255S7=60", {{"S10", "255"}, {"S7", "60"}}},
        {"AT&D2", {{"&D", "2"}}},
        {"AT&C1&D2\\Q3", {{"&C", "1"}, {"&D", "2"}, {"\\Q", "3"}}},
        // Digits followed by "=" are the setting's index, part of its name.
        {"AT%A0=3", {{"%A0", "3"}}},
        {"AT%B1=0312345678", {{"%B1", "0312345678"}}},
        {"AT%B2=0398765432", {{"%B2", "0398765432"}}},
        {"AT%B1=0312345678%B2=0398765432", {{"%B1", "0312345678"}, {"%B2", "0398765432"}}},
        {"AT&Z0=5&Z1=7", {{"&Z0", "5"}, {"&Z1", "7"}}},
        {"AT%B115200", {{"%B", "115200"}}},       // digits without "=": the value
        {"AT\\N3", {{"\\N", "3"}}},
        {"AT+CBST=7,0,1", {{"+CBST", "=7,0,1"}}},
        {"ats0=1", {{"S0", "1"}}},                 // the adapter takes lower case as upper
        {"ATZ", {{"Z", ""}}},
        {"AT", {{"AT", ""}}},                      // no command: the line stands for itself
        {"AT$%", {{"AT$%", ""}}},                  // not a command shape: the same
        {"HELLO", {{"HELLO", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(settings::SettingsOfLine(c.line), c.settings) << c.line;
}

TEST(CompareListings, ReadBackListingsAgainstTheReplayedLines) {
    using L = std::vector<std::string>;
    // Results are given as whole lines although the comparison is made setting by setting. A line
    // counts as missing when none of its settings was read back; if some were, it goes under
    // differs, as when only ATE0M1Q0 is left of the mode line. The second text of a differs pair
    // is the line as read, even if it holds other settings too.
    struct Case {
        const char* what;
        L replayed, read;
        L confirmed;
        std::vector<std::pair<std::string, std::string>> differs;
        L missing, added;
    };
    const L sent = {"ATE0M1Q0V1X4", "ATS0=1", "AT&D2"};
    // Neither the order of lines nor their division matters, only the last value read for each
    // name. So ATS0=1 followed by ATS0=2 is confirmed as a whole when 2 is held, and both lines
    // differ when the adapter kept 1.
    const std::vector<Case> cases = {
        {"all held", sent, sent, sent, {}, {}, {}},
        {"held in another order", sent, {"AT&D2", "ATS0=1", "ATE0M1Q0V1X4"}, sent, {}, {}, {}},
        {"one value not kept", sent, {"ATE0M1Q0V1X4", "ATS0=0", "AT&D2"}, {"ATE0M1Q0V1X4", "AT&D2"},
         {{"ATS0=1", "ATS0=0"}}, {}, {}},
        {"one mode digit changed", sent, {"ATE0M1Q0V1X3", "ATS0=1", "AT&D2"}, {"ATS0=1", "AT&D2"},
         {{"ATE0M1Q0V1X4", "ATE0M1Q0V1X3"}}, {}, {}},
        {"a line gone", sent, {"ATE0M1Q0V1X4", "AT&D2"}, {"ATE0M1Q0V1X4", "AT&D2"}, {}, {"ATS0=1"}, {}},
        {"a new setting of the new firmware", sent, {"ATE0M1Q0V1X4", "ATS0=1", "AT&D2", "ATS45=0"}, sent, {}, {},
         {"ATS45=0"}},
        {"mode line split over two lines", sent, {"ATE0M1Q0", "ATV1X4", "ATS0=1", "AT&D2"}, sent, {}, {}, {}},
        {"part of the mode line gone", sent, {"ATE0M1Q0", "ATS0=1", "AT&D2"}, {"ATS0=1", "AT&D2"},
         {{"ATE0M1Q0V1X4", "ATE0M1Q0"}}, {}, {}},
        {"last value counts", {"ATS0=1"}, {"ATS0=1", "ATS0=3"}, {}, {{"ATS0=1", "ATS0=3"}}, {}, {}},
        {"a setting sent twice: its last value must hold", {"ATS0=1", "ATS0=2"}, {"ATS0=1", "ATS0=2"},
         {"ATS0=1", "ATS0=2"}, {}, {}, {}},
        {"a setting sent twice, its first value kept", {"ATS0=1", "ATS0=2"}, {"ATS0=1"}, {},
         {{"ATS0=1", "ATS0=1"}, {"ATS0=2", "ATS0=1"}}, {}, {}},
        {"nothing read", sent, {}, {}, {}, sent, {}},
        {"nothing replayed", {}, {"ATS0=1"}, {}, {}, {}, {"ATS0=1"}},
    };
    // The adapter's listing with its two ISDN numbers, as the replay sends it (first line edited).
    const L isdn = {"ATE0M1Q0V1X4", "ATS0=2", "AT&D2", "AT%B1=0312345678", "AT%B2=0398765432", "ATS7=45"};
    // Takes the list by value, so each case gets its own altered copy and isdn stays intact. An
    // empty text removes the entry at that index instead of replacing it.
    auto with = [](L lines, std::size_t at, const std::string& line) {
        if (line.empty()) lines.erase(lines.begin() + static_cast<long>(at));
        else lines[at] = line;
        return lines;
    };
    auto plus = [](L lines, const std::string& line) {
        lines.push_back(line);
        return lines;
    };
    // The lines still confirmed when one of the two numbers fails: isdn without index 3, and below
    // it isdn without index 4.
    const L isdnOthers = {"ATE0M1Q0V1X4", "ATS0=2", "AT&D2", "AT%B2=0398765432", "ATS7=45"};
    const L isdnOthers1 = {"ATE0M1Q0V1X4", "ATS0=2", "AT&D2", "AT%B1=0312345678", "ATS7=45"};
    // The two numbers differ in name only by their index. If %B were taken as the name, one would
    // overwrite the other and a lost or changed number could pass unnoticed, so each case harms
    // one of them and expects the other to stay confirmed.
    const std::vector<Case> indexed = {
        {"two numbers held", isdn, isdn, isdn, {}, {}, {}},
        {"the first number clamped", isdn, with(isdn, 3, "AT%B1=0000000000"), isdnOthers,
         {{"AT%B1=0312345678", "AT%B1=0000000000"}}, {}, {}},
        {"the second number clamped", isdn, with(isdn, 4, "AT%B2=0000000000"), isdnOthers1,
         {{"AT%B2=0398765432", "AT%B2=0000000000"}}, {}, {}},
        {"the first number ignored: the adapter kept none", isdn, with(isdn, 3, ""), isdnOthers, {},
         {"AT%B1=0312345678"}, {}},
        {"the second number missing", isdn, with(isdn, 4, ""), isdnOthers1, {}, {"AT%B2=0398765432"}, {}},
        {"both numbers on one line read back, one changed", isdn,
         {"ATE0M1Q0V1X4", "ATS0=2", "AT&D2", "AT%B1=0312345678%B2=0000000000", "ATS7=45"}, isdnOthers1,
         {{"AT%B2=0398765432", "AT%B1=0312345678%B2=0000000000"}}, {}, {}},
        {"a new number of the new firmware beside the old ones", isdn, plus(isdn, "AT%B9=1"), isdn, {}, {},
         {"AT%B9=1"}},
        {"a new register beside the old ones", isdn, plus(isdn, "ATS45=0"), isdn, {}, {}, {"ATS45=0"}},
        {"a new number beside one lost", isdn, plus(with(isdn, 3, ""), "AT%B9=1"), isdnOthers, {},
         {"AT%B1=0312345678"}, {"AT%B9=1"}},
        {"the mode line as replayed, the adapter's own first line read back", isdn,
         with(isdn, 0, "ATE1M1Q1V0X4"), L(isdn.begin() + 1, isdn.end()), {{"ATE0M1Q0V1X4", "ATE1M1Q1V0X4"}}, {}, {}},
        {"a page header on both sides is no setting", plus(with(isdn, 2, "AT&D2"), "*** RV230 2/2 ***"),
         {"ATE0M1Q0V1X4", "ATS0=2", "AT&D2", "*** RV230 2/2 ***", "AT%B1=0312345678", "AT%B2=0398765432", "ATS7=45"},
         isdn, {}, {}, {}},
        {"a page header read back only", isdn, plus(isdn, "-- page 2 --"), isdn, {}, {}, {}},
    };
    for (const auto* table : {&cases, &indexed}) {
        for (const auto& c : *table) {
            const settings::ListingCheck r = settings::CompareListings(c.replayed, c.read);
            EXPECT_EQ(r.confirmed, c.confirmed) << c.what;
            std::vector<std::pair<std::string, std::string>> differs;
            for (const auto& d : r.differs) differs.emplace_back(d.sent, d.read);
            EXPECT_EQ(differs, c.differs) << c.what;
            EXPECT_EQ(r.missing, c.missing) << c.what;
            EXPECT_EQ(r.added, c.added) << c.what;
            // Added lines do not make the check fail: new firmware may list settings the old one
            // did not have, and nothing that was sent is lost by that.
            EXPECT_EQ(r.ok(), c.differs.empty() && c.missing.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace verup::test
