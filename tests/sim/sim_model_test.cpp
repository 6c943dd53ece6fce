// The simulated adapter on its own: its replies, its loader, its restarts, its faults, its verdict,
// and the in-process port that carries it.

#include <gtest/gtest.h>

#include "SimSupport.h"

namespace tasim::test {
namespace {

// Sends a command at `at` and collects what comes back within `waitMs`.
std::string Ask(TaSim& sim, std::int64_t at, const std::string& bytes, std::int64_t waitMs = 1000) {
    // Time moves only through the values passed in. The wait must cover the reply delay, and
    // whatever this Take returns is gone for the next one, so a later exact comparison sees only
    // newer bytes.
    sim.Receive(at, bytes);
    return sim.Take(at + waitMs);
}

struct ReplyCase {
    const char* name;
    // A null setup runs the case on the default Config, and line endings in command and reply are
    // compared exactly.
    std::function<void(Config&)> setup;
    std::string command;
    std::string reply;
};

class AtReplies : public ::testing::TestWithParam<ReplyCase> {};

// Each case builds its own simulator, so a case that restarts the adapter or enters the loader
// cannot disturb the next one.
TEST_P(AtReplies, AnswerAsTheUtilityReadsThem) {
    Config cfg;
    if (GetParam().setup) GetParam().setup(cfg);
    TaSim sim(cfg);
    EXPECT_EQ(Ask(sim, 0, GetParam().command), GetParam().reply);
}

// Also compared in the fault tests further down, once with a noise byte appended, so a change to
// this text moves those expectations too.
const std::string kIdent = "\r\nISDN TERMINAL ADAPTER\r\n\r\nProduct RV230 (C)2004\r\n\r\nOK\r\n";

// The case name becomes part of the test name, and googletest accepts only unique names made of
// letters, digits and underscores. Two replies differ in shape from the rest: a listing comes
// without a CR LF in front, with "OK" behind it, and the version-up prompt ends without "OK"
// because the adapter is waiting for "Y".
INSTANTIATE_TEST_SUITE_P(
    Table, AtReplies,
    ::testing::Values(
        ReplyCase{"Start", nullptr, "ATE0Q0V1\\Q3\r", "\r\nOK\r\n"},
        ReplyCase{"Reopen", nullptr, "ATE0Q0V1\r", "\r\nOK\r\n"},
        ReplyCase{"Ident", nullptr, "ATI3\\I1\r", kIdent},
        ReplyCase{"IdentFirmArea", [](Config& c) { c.firmArea = true; }, "ATI3\\I1\r",
                  "\r\nISDN TERMINAL ADAPTER\r\n\r\nProduct RV230 (C)2004\r\nFirm area : 1\r\n\r\nOK\r\n"},
        ReplyCase{"IdentBareFirst", [](Config& c) { c.identBareFirst = true; }, "ATI3\\I1\r", "\r\nOK\r\n"},
        ReplyCase{"IdentFallback", [](Config& c) { c.identBareFirst = true; }, "AT\\I1\r", kIdent},
        ReplyCase{"Version", nullptr, "AT\\I\r", "\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n"},
        ReplyCase{"Listing", nullptr, "AT&Vset\r", "ATE1M1Q1V0X4\r\nATS0=1\r\nAT&D2\r\n\r\nOK\r\n"},
        ReplyCase{"EmptyListing", [](Config& c) { c.settings.clear(); }, "AT&Vset\r", "\r\nOK\r\n"},
        ReplyCase{"Write", nullptr, "AT&W\r", "\r\nOK\r\n"},
        ReplyCase{"T99", nullptr, "AT\\T99\r", "\r\nOK\r\n"},
        ReplyCase{"Restart", nullptr, "AT%MLR\r", "\r\nOK\r\n"},
        ReplyCase{"RestartRefused", [](Config& c) { c.mlrError = true; }, "AT%MLR\r", "\r\nERROR\r\n"},
        ReplyCase{"Unknown", nullptr, "ATZZ\r", "\r\nERROR\r\n"},
        ReplyCase{"Setting", nullptr, "ATS0=1\r", "\r\nOK\r\n"},
        ReplyCase{"SettingsOnALine", nullptr, "ATE0M1Q0V1X4\r", "\r\nOK\r\n"},
        ReplyCase{"SettingWithAValue", nullptr, "\nAT%B1=0312345678\r", "\r\nOK\r\n"},
        ReplyCase{"SettingWithoutItsValue", nullptr, "ATS0=\r", "\r\nERROR\r\n"},
        ReplyCase{"EmptyLineThenCommand", nullptr, "\rAT&Vlup\r", "\r\nVersion up? Y/N"},
        ReplyCase{"EmptyLineAlone", nullptr, "\r", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings sent outside an update (a restore) are kept once "AT&W" stores them.
TEST(AtMode, SettingsSentOutsideAnUpdateAreStoredByAtW) {
    TaSim sim;
    const auto before = sim.CurrentSettings();
    std::int64_t t = 0;
    // The second line starts with the LF left over from cutting a listing behind each CR, which is
    // how a restore sends it. The adapter has to accept both forms.
    for (const char* line : {"ATE0M1Q0V1X4\r", "\nATS0=2\r"}) {
        EXPECT_EQ(Ask(sim, t, line), "\r\nOK\r\n");
        t += 2000;
    }
    EXPECT_EQ(sim.CurrentSettings(), before);  // not yet stored
    EXPECT_EQ(Ask(sim, t, "\nAT&W\r"), "\r\nOK\r\n");
    // Storing replaces the whole list instead of merging into it: the default "AT&D2" was not sent
    // again and is gone. The leading LF and the closing CR are not kept as part of a setting.
    EXPECT_EQ(sim.CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "ATS0=2"}));
    EXPECT_EQ(Ask(sim, t + 2000, "AT&Vset\r"), "ATE0M1Q0V1X4\r\nATS0=2\r\n\r\nOK\r\n");
}

TEST(AtMode, ReplyComesAfterTheDelayAndCanBeSplit) {
    Config cfg;
    // The 17 bytes of the prompt are cut in the middle: 8 bytes come after the usual 20 ms delay
    // and the other 9 follow 250 ms later, at 270. Taking one millisecond before each part pins
    // both times.
    cfg.split = {Step::Prompt};
    TaSim sim(cfg);
    sim.Receive(0, "AT&Vlup\r");
    EXPECT_EQ(sim.Take(19), "");
    EXPECT_EQ(sim.Take(20), "\r\nVersio");
    EXPECT_EQ(sim.Take(269), "");
    EXPECT_EQ(sim.Take(270), "n up? Y/N");
}

TEST(AtMode, RestartAfterMlrIsSilentThenAnswersAgain) {
    TaSim sim;
    // A wait of 100 ms is enough for the "OK" due at 20 ms and stays well inside the restart that
    // follows it.
    EXPECT_EQ(Ask(sim, 0, "AT%MLR\r", 100), "\r\nOK\r\n");
    EXPECT_FALSE(sim.Up(2000));
    EXPECT_EQ(Ask(sim, 2000, "ATE0Q0V1\r"), "");  // restarting: ignored
    // Exactly one "OK" also shows that the command sent during the restart was dropped, not queued
    // until the adapter came back.
    EXPECT_EQ(Ask(sim, 4100, "ATE0Q0V1\r"), "\r\nOK\r\n");
    EXPECT_EQ(sim.Restarts(), 1);
    EXPECT_EQ(sim.CurrentVersion(), "2.10");  // same firmware
}

// Drives the loader from the prompt to LOADCOMP with a payload of `size` bytes.
void Load(TaSim& sim, std::int64_t& t, const std::vector<std::uint8_t>& payload) {
    const std::string listing = Ask(sim, t, "AT&Vset\r");
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
    // simulator that never reached the transfer. When several checks fail at once, look at the
    // first one.
    ASSERT_EQ(listing, sim.ListingSent() + "\r\nOK\r\n");
    ASSERT_EQ(Ask(sim, t += 1000, "AT&Vlup\r"), "\r\nVersion up? Y/N");
    ASSERT_EQ(Ask(sim, t += 1000, "Y"), "\r\nRV230 Version up Y/N");
    sim.Receive(t += 1000, "Y");
    // Asterisks every 300 ms, "COM" a step after the last.
    std::string erase;
    // The asterisks fall due at 20, 320, ... 2120 ms after the second "Y", one in each Take. "COM"
    // follows at 2420, so the check one millisecond earlier must find nothing.
    for (int i = 0; i < 8; ++i) erase += sim.Take(t + 20 + i * 300);
    EXPECT_EQ(erase, "********");
    EXPECT_EQ(sim.Take(t + 20 + 8 * 300 - 1), "");
    EXPECT_EQ(sim.Take(t + 20 + 8 * 300), "\r\nCOM\r\n");
    // Moves past "COM" at 2420 ms, since bytes sent during the erase count as a fault. The
    // caller's t is left at the moment the record and the payload are sent, and later checks count
    // from there.
    t += 3000;
    // The loader expects four bytes more than the record announces, so a payload of 96 bytes is
    // announced as 92. The payload must have at least 4 bytes, or the unsigned subtraction wraps
    // to a huge length.
    const std::uint32_t announced = static_cast<std::uint32_t>(payload.size()) - 4;
    std::string record = "A";
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end up empty.
    record += std::string("\x00\x01\x00\x00", 4);
    // The length goes out as four bytes, highest first: 92 becomes 00 00 00 5C. Together with the
    // "A", the four fixed bytes and the CR, the record is 10 bytes long.
    for (int shift = 24; shift >= 0; shift -= 8) record.push_back(static_cast<char>((announced >> shift) & 0xFF));
    record += "\r";
    sim.Receive(t, record);
    sim.Receive(t, std::string(payload.begin(), payload.end()));
}

TEST(Loader, TakesAnnouncedLengthPlusFourThenRestartsWithTheNewVersionAndFactorySettings) {
    const std::vector<std::uint8_t> payload(100, 0x5A);
    Config cfg;
    cfg.expectedPayload = payload;
    TaSim sim(cfg);
    std::int64_t t = 0;
    // The utility sends only 96 of the image's 100 bytes and announces 92: the loader goes by
    // the start record (92 + 4), so it completes; the verdict, which knows the image, does not.
    Load(sim, t, std::vector<std::uint8_t>(payload.begin(), payload.end() - 4));
    // "LOADCOMP" is due 100 ms after the last payload byte, and the restart comes behind it: the
    // adapter is still away at 5000 ms and answers again at 8200.
    EXPECT_EQ(sim.Take(t + 99), "");
    EXPECT_EQ(sim.Take(t + 100), "\r\nLOADCOMP\r\n");
    EXPECT_TRUE(sim.LoadCompSent());
    EXPECT_FALSE(sim.Up(t + 5000));
    EXPECT_EQ(Ask(sim, t + 5000, "ATE0Q0V1\r"), "");
    EXPECT_EQ(Ask(sim, t + 8200, "ATE0Q0V1\r"), "\r\nOK\r\n");
    EXPECT_EQ(Ask(sim, t + 9000, "AT\\I\r"), "\r\n2.11 RV230 2004/03/15\r\n\r\nOK\r\n");
    EXPECT_EQ(sim.CurrentSettings(), cfg.factorySettings);
    // The image says 100 bytes, 96 came: the verdict names it, and nothing was replayed yet.
    const auto problems = sim.Problems();
    // Stops the test here if the list is empty, because the next line reads its first element.
    ASSERT_FALSE(problems.empty());
    // The offset counts from zero: bytes 0 to 95 match, so 96 is the first one missing.
    EXPECT_NE(problems[0].find("payload differs from the image at byte 96"), std::string::npos);
}

TEST(Loader, ReplayIsJudgedAgainstTheListingAsTheUtilityMustEditIt) {
    const std::vector<std::uint8_t> payload(64, 0x11);
    Config cfg;
    cfg.expectedPayload = payload;
    TaSim sim(cfg);
    std::int64_t t = 0;
    Load(sim, t, payload);
    EXPECT_EQ(sim.Take(t + 100), "\r\nLOADCOMP\r\n");
    EXPECT_EQ(Ask(sim, t + 9000, "AT\\I\r"), "\r\n2.11 RV230 2004/03/15\r\n\r\nOK\r\n");
    // In "ATE1M1Q1V0X4" the digits behind E, Q and V sit at offsets 3, 7 and 9 and become 0, 0 and
    // 1. The text is cut behind each CR, so the LF of one line opens the next piece. "AT\T99" has
    // no LF in front because it directly follows the CR of "AT&W".
    EXPECT_EQ(TaSim::ExpectedReplay(sim.ListingSent()),
              (std::vector<std::string>{"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\nAT&D2\r", "\nAT&W\r", "AT\\T99\r"}));
    // A utility that forgot to edit the first line.
    EXPECT_EQ(Ask(sim, t + 10000, "ATE1M1Q1V0X4\r"), "\r\nOK\r\n");
    for (const char* l : {"\nATS0=1\r", "\nAT&D2\r", "\nAT&W\r", "AT\\T99\r"})
        EXPECT_EQ(Ask(sim, t += 100, l, 50), "\r\nOK\r\n");
    // The adapter answers "OK" to the unedited line and the run still counts as finished. The
    // mistake shows up only in the problems, where lines are numbered from 1 and CR is written as
    // <CR>.
    EXPECT_TRUE(sim.Finished());
    const auto problems = sim.Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "replay line 1 is ATE1M1Q1V0X4<CR>, expected ATE0M1Q0V1X4<CR>");
}

TEST(Loader, ExpectedReplayEditsOnlyTheThreeDigitsAndShortListingsSeeTheClosingCommands) {
    // An empty listing yields no replay at all, not even the two closing commands.
    EXPECT_EQ(TaSim::ExpectedReplay(""), std::vector<std::string>{});
    EXPECT_EQ(TaSim::ExpectedReplay("ATE0X4Q0V1\r\n"),
              (std::vector<std::string>{"ATE0X4Q0V1\r", "\nAT&W\r", "AT\\T99\r"}));
    // Only a 1 behind E or Q and a 0 behind V are changed. The digit 2 in these places is left
    // alone, so the line comes through as it was listed.
    EXPECT_EQ(TaSim::ExpectedReplay("ATE2X4Q2V2\r\n"),
              (std::vector<std::string>{"ATE2X4Q2V2\r", "\nAT&W\r", "AT\\T99\r"}));
    // 6 bytes: offsets 7 and 9 fall into "AT&W" CR "AT\T99" CR and are left as they are.
    EXPECT_EQ(TaSim::ExpectedReplay("ATE1\r\n"), (std::vector<std::string>{"ATE0\r", "\nAT&W\r", "AT\\T99\r"}));
}

// A page header (not a command) is part of the listing and of what a utility keeps, never of what
// it replays.
TEST(Loader, PageHeadersAreListedKeptAndNeverReplayed) {
    Config cfg;
    cfg.settings = {"ATE1M1Q1V0X4", "ATS0=1", "AT&D2", "AT%B1=0312345678", "AT%B2=0398765432"};
    cfg.pageHeader = "*** RV230 SETTINGS ***";
    // The header comes after every second setting. With five settings it stands behind the second
    // and the fourth, and not at the top.
    cfg.pageLines = 2;
    TaSim sim(cfg);
    const std::string listing =
        "ATE1M1Q1V0X4\r\nATS0=1\r\n*** RV230 SETTINGS ***\r\nAT&D2\r\nAT%B1=0312345678\r\n"
        "*** RV230 SETTINGS ***\r\nAT%B2=0398765432\r\n";
    EXPECT_EQ(Ask(sim, 0, "AT&Vset\r"), listing + "\r\nOK\r\n");
    EXPECT_EQ(TaSim::StoredPieces(listing),
              (std::vector<std::string>{"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\n*** RV230 SETTINGS ***\r", "\nAT&D2\r",
                                        "\nAT%B1=0312345678\r", "\n*** RV230 SETTINGS ***\r",
                                        "\nAT%B2=0398765432\r", "\nAT&W\r", "AT\\T99\r"}));
    // Takes the same listing as StoredPieces above, with the same edits and closing commands; the
    // two results differ only in the header pieces left out here.
    EXPECT_EQ(TaSim::ExpectedReplay(listing),
              (std::vector<std::string>{"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\nAT&D2\r", "\nAT%B1=0312345678\r",
                                        "\nAT%B2=0398765432\r", "\nAT&W\r", "AT\\T99\r"}));
    // A blank line is no command either.
    EXPECT_EQ(TaSim::ExpectedReplay("ATS0=1\r\n\r\nAT&D2\r\n"),
              (std::vector<std::string>{"ATS0=1\r", "\nAT&D2\r", "\nAT&W\r", "AT\\T99\r"}));
}

TEST(Loader, StalledPayloadGivesLoaderErrorButNotWhileItHoldsCtsOff) {
    Config cfg;
    // CTS drops 1000 ms after the transfer step is reached and stays off for 20000 ms. The first
    // load is complete after 100 ms and never meets this window; the second one stalls right
    // through it.
    cfg.ctsOff = {{Step::Transfer, 1000, 20000}};
    TaSim sim(cfg);
    std::int64_t t = 0;
    Load(sim, t, std::vector<std::uint8_t>(10, 1));  // announces 6 + 4 = 10, sends them all...
    EXPECT_EQ(sim.Take(t + 100), "\r\nLOADCOMP\r\n");

    TaSim stalled(cfg);
    std::int64_t s = 0;
    ASSERT_EQ(Ask(stalled, s, "AT&Vset\r").empty(), false);
    stalled.Receive(s += 1000, "AT&Vlup\r");
    stalled.Receive(s += 1000, "Y");
    stalled.Receive(s += 1000, "Y");
    s += 3000;
    // Discards the listing's successors, the prompts and the erase output, so that the empty Take
    // further down speaks only about the stalled transfer.
    stalled.Take(s);
    // Hex 64 is 100, so the loader waits for 104 bytes; only 50 follow, and 54 stay missing.
    stalled.Receive(s, std::string("A\x00\x00\x00\x00\x00\x00\x00\x64\r", 10));  // 100 + 4 announced
    stalled.Receive(s, std::string(50, 'x'));
    // CTS is off from s+1000 to s+21000: the quiet time counts from s+21000 on.
    EXPECT_TRUE(stalled.Cts(s + 999));
    EXPECT_FALSE(stalled.Cts(s + 1000));
    // Thirty seconds without a byte bring no error yet. Counted from the return of CTS at s+21000,
    // 10 s of quiet end at s+31000, and the report is out by 100 ms later.
    EXPECT_EQ(stalled.Take(s + 30000), "");
    EXPECT_EQ(stalled.Take(s + 31000 + 100), "\r\nLOADERR\r\n");
    EXPECT_TRUE(stalled.LoadErrSent());
    EXPECT_TRUE(stalled.Finished());
}

TEST(Loader, MalformedStartRecordIsRefused) {
    TaSim sim;
    std::int64_t t = 0;
    sim.Receive(t, "AT&Vlup\r");
    sim.Receive(t += 100, "Y");
    sim.Receive(t += 100, "Y");
    t += 3000;
    sim.Take(t);
    // Length and closing CR are those of a good record; only the first byte is "B" instead of "A".
    // The refusal comes without any payload being sent.
    sim.Receive(t, std::string("B\x00\x00\x00\x00\x00\x00\x00\x10\r", 10));
    EXPECT_EQ(sim.Take(t + 200), "\r\nLOADERR\r\n");
}

TEST(Loader, BytesDuringTheEraseAreAProtocolFault) {
    TaSim sim;
    sim.Receive(0, "AT&Vlup\r");
    sim.Receive(100, "Y");
    sim.Receive(200, "Y");
    // The second "Y" at 200 puts "COM" at 2620, so 500 lies in the middle of the erase.
    sim.Receive(500, "A");  // before "COM"
    const auto problems = sim.Problems();
    EXPECT_NE(std::find(problems.begin(), problems.end(), "bytes arrived while the flash was being erased"),
              problems.end());
}

TEST(Faults, ParsedFromTheProgramsOptions) {
    // ApplyFault returns an empty string when it took the option and an error text otherwise. One
    // Config collects all the options here, so each check looks only at the field its own option
    // sets.
    Config c;
    EXPECT_EQ(ApplyFault(c, "silence-from=com"), "");
    EXPECT_EQ(c.silenceFrom, Step::Com);
    EXPECT_EQ(ApplyFault(c, "replay-error=2"), "");
    // The option counts replay lines from 1 while the set holds indexes from 0, so 2 is stored as
    // 1 and an option of 0 must be refused.
    EXPECT_EQ(c.replayErrorAt, std::set<int>{1});
    EXPECT_EQ(ApplyFault(c, "loaderr"), "");
    EXPECT_TRUE(c.loadErr);
    EXPECT_EQ(ApplyFault(c, "loaderr=300"), "");
    EXPECT_EQ(c.loadErrAfter, 300);
    EXPECT_EQ(ApplyFault(c, "hangup-during-transfer"), "");
    // A negative value marks this option apart from a real byte count such as the 600 a caller
    // could set in the same field.
    EXPECT_EQ(c.unplugAfterBytes, -2);
    EXPECT_EQ(ApplyFault(c, "cts-off-ms=1500"), "");
    ASSERT_EQ(c.ctsOff.size(), 1u);
    EXPECT_EQ(c.ctsOff[0].durationMs, 1500);
    EXPECT_EQ(ApplyFault(c, "cts-busy=256:40"), "");
    EXPECT_EQ(c.ctsBusyEvery, 256);
    EXPECT_EQ(ApplyFault(c, "noise=back"), "");
    EXPECT_EQ(c.noiseBefore.size(), 1u);
    EXPECT_EQ(ApplyFault(c, "mlr-error"), "");
    EXPECT_TRUE(c.mlrError);
    // Each entry is wrong in its own way: an unknown step, a line number below 1, text for a
    // number, a missing second number, an unknown option, a negative count, and a value given to a
    // plain switch.
    for (const char* bad : {"silence-from=nowhere", "replay-error=0", "replay-error=x", "cts-busy=5", "bogus",
                            "loaderr=-1", "mlr-error=1"})
        EXPECT_NE(ApplyFault(c, bad), "") << bad;
}

TEST(Faults, SilenceFromAStepDropsThatReplyAndEveryLaterOne) {
    Config cfg;
    cfg.silenceFrom = Step::Version;
    TaSim sim(cfg);
    EXPECT_EQ(Ask(sim, 0, "ATI3\\I1\r"), kIdent);
    EXPECT_EQ(Ask(sim, 1000, "AT\\I\r"), "");
    EXPECT_EQ(Ask(sim, 2000, "AT&Vset\r"), "");
}


// --- faults the campaign draws, and the verdict ----------------------------------------------------

TEST(Faults, NoiseComesWithTheFirstReplyOfAStepOnly) {
    Config cfg;
    // The noise is used up by the first answer of its step: it stands directly before or behind
    // that reply with no separator, and asking the same question again gives the clean text.
    cfg.noiseBefore = {{Step::Version, "#~@"}};
    cfg.noiseAfter = {{Step::Ident, 5, "\x81"}};
    TaSim sim(cfg);
    EXPECT_EQ(Ask(sim, 0, "AT\\I\r"), "#~@\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(sim, 2000, "AT\\I\r"), "\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(sim, 4000, "ATI3\\I1\r"), kIdent + "\x81");
    EXPECT_EQ(Ask(sim, 6000, "ATI3\\I1\r"), kIdent);
}

TEST(Faults, RepliesCutAtChosenPointsFirstReplyRefusedExtraDelays) {
    Config cfg;
    // The cuts are fractions of the reply, each with the pause that follows it, and may be listed
    // in any order. For the 6 bytes of "OK" with its line ends, 0.2 cuts at 1 and 0.5 at 3. The
    // first byte comes at 20 ms, the next two 30 ms later at 50, and the rest 100 ms after that at
    // 150.
    cfg.splits = {{Step::Start, 0.5, 100}, {Step::Start, 0.2, 30}};
    cfg.errorOnce = {Step::Ident, Step::Mlr};
    // The extra delay adds to the usual 20 ms: 2980 + 20 makes 3000, so the question asked at 4000
    // is answered at 7000.
    cfg.extraDelayMs = {{Step::Version, 2980}};
    TaSim sim(cfg);
    sim.Receive(0, "ATE0Q0V1\\Q3\r");
    EXPECT_EQ(sim.Take(20), "\r");       // 6 bytes cut at 1 and 3
    EXPECT_EQ(sim.Take(49), "");
    EXPECT_EQ(sim.Take(50), "\nO");
    EXPECT_EQ(sim.Take(149), "");
    EXPECT_EQ(sim.Take(150), "K\r\n");
    EXPECT_EQ(Ask(sim, 1000, "ATI3\\I1\r"), "\r\nERROR\r\n");
    EXPECT_EQ(Ask(sim, 2000, "ATI3\\I1\r"), kIdent);
    // "AT%MLR" CR refused: no restart follows.
    EXPECT_EQ(Ask(sim, 3000, "AT%MLR\r"), "\r\nERROR\r\n");
    EXPECT_TRUE(sim.Up(3500));
    sim.Receive(4000, "AT\\I\r");
    EXPECT_EQ(sim.Take(6999), "");
    EXPECT_EQ(sim.Take(7000), "\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n");
}

TEST(Faults, ListingWithCrOnlyAndUnplugSomeTimeAfterAStep) {
    Config cfg;
    // Only the ends of the listing's own lines change; the "OK" behind it keeps its CR LF pairs.
    // That is why the last listed line is followed by CR, CR, LF.
    cfg.listingLineEnd = "\r";
    cfg.unplugAt = Step::Listing;
    cfg.unplugDelayMs = 500;
    TaSim sim(cfg);
    EXPECT_EQ(Ask(sim, 0, "AT&Vset\r"), "ATE1M1Q1V0X4\rATS0=1\rAT&D2\r\r\nOK\r\n");
    // The listing leaves at 20 ms and the line dies 500 ms later, at 520. The reply was already
    // out by then, so it arrives whole.
    EXPECT_FALSE(sim.Unplugged(519));
    EXPECT_TRUE(sim.Unplugged(520));
}

TEST(Verdict, CompleteAndCorrectOnlyWithTheImageAndEverySettingTaken) {
    const std::vector<std::uint8_t> payload(64, 0x11);
    // Takes its Config by value, so setting the image here does not touch the caller's copy. The
    // simulator is returned behind a pointer so that it can be examined after the run.
    auto run = [&](const std::vector<std::string>& lines, Config cfg) {
        cfg.expectedPayload = payload;
        auto sim = std::make_unique<TaSim>(cfg);
        std::int64_t t = 0;
        Load(*sim, t, payload);
        sim->Take(t + 100);
        // The version asked twice (its first reply not understood) is still the version question.
        EXPECT_EQ(Ask(*sim, t + 9000, "AT\\I\r"), "\r\n2.11 RV230 2004/03/15\r\n\r\nOK\r\n");
        EXPECT_EQ(Ask(*sim, t + 9500, "AT\\I\r"), "\r\n2.11 RV230 2004/03/15\r\n\r\nOK\r\n");
        t += 10000;
        // Lines are sent 100 ms apart without reading between them; the Take after the loop gives
        // the last answer time to come out.
        for (const auto& l : lines) sim->Receive(t += 100, l);
        sim->Take(t + 1000);
        return sim;
    };
    const std::vector<std::string> good = {"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\nAT&D2\r", "\nAT&W\r", "AT\\T99\r"};
    auto ok = run(good, {});
    EXPECT_TRUE(ok->CompleteAndCorrect()) << ::testing::PrintToString(ok->VerdictProblems());
    EXPECT_EQ(ok->CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "ATS0=1", "AT&D2"}));

    // A line sent twice (its "OK" lost on the line) is taken once.
    std::vector<std::string> twice = good;
    // The copy goes in directly behind the original. It is counted as a resend on the same replay
    // entry, so the entries after it keep their places.
    twice.insert(twice.begin() + 2, "\nATS0=1\r");
    auto again = run(twice, {});
    EXPECT_TRUE(again->CompleteAndCorrect()) << ::testing::PrintToString(again->VerdictProblems());
    EXPECT_EQ(again->Replayed()[1].resends, 1);

    // Garbage the adapter does not know is refused, and the verdict says so.
    std::vector<std::string> garbage = good;
    garbage[1] = "\n#~@ATS0=1\r";
    auto bad = run(garbage, {});
    EXPECT_EQ(bad->Replayed()[1].answer, Answer::Error);
    EXPECT_FALSE(bad->CompleteAndCorrect());

    // A line the adapter refused: the utility did its part, the adapter lacks a setting.
    Config refuse;
    // Index 2, counted from 0, is "AT&D2". UpdateComplete judges what was sent to the adapter,
    // while CompleteAndCorrect also needs every setting to be held, which is why the two disagree
    // here.
    refuse.replayErrorAt = {2};
    auto refused = run(good, refuse);
    EXPECT_TRUE(refused->UpdateComplete());
    EXPECT_FALSE(refused->CompleteAndCorrect());
    EXPECT_EQ(refused->SettingsProblems(),
              std::vector<std::string>{"the adapter's settings differ from the settings it held before the update: "
                                       "not held AT&D2"});

    // Settings answered OK and not held as sent: the utility did its part; the settings differ,
    // each line named.
    struct Lost {
        const char* name;
        std::function<void(Config&)> fault;
        std::string differ;  // behind "... before the update: "
    };
    const std::vector<std::string> isdn = {"ATE1M1Q1V0X4", "AT%B1=0312345678", "AT%B2=0398765432"};
    const std::vector<std::string> isdnSent = {"ATE0M1Q0V1X4\r", "\nAT%B1=0312345678\r", "\nAT%B2=0398765432\r",
                                               "\nAT&W\r", "AT\\T99\r"};
    // An empty last field means that no difference may be reported. The first line is held with
    // its E, Q and V digits edited and an added "AT%B9=1" is held as well, yet neither counts; a
    // changed or dropped number does.
    const std::vector<Lost> lost = {
        {"held", [](Config&) {}, ""},
        {"the first number clamped", [](Config& c) { c.clampSettings = {{"AT%B1=", "0000000000"}}; },
         "not held AT%B1=0312345678; held instead AT%B1=0000000000"},
        {"the second number not kept", [](Config& c) { c.ignoreSettings = {"AT%B2="}; }, "not held AT%B2=0398765432"},
        {"a new setting of the new firmware aside", [](Config& c) { c.newSettings = {"AT%B9=1"}; }, ""},
    };
    for (const auto& l : lost) {
        SCOPED_TRACE(l.name);
        Config cfg;
        cfg.settings = isdn;
        // Applied after the settings are filled in, so a fault works on the ISDN list and not on
        // the default one.
        l.fault(cfg);
        auto after = run(isdnSent, cfg);
        EXPECT_EQ(after->ListingSent(), ListingOf(isdn));
        EXPECT_TRUE(after->UpdateComplete()) << ::testing::PrintToString(after->Problems());
        if (l.differ.empty()) {
            EXPECT_EQ(after->SettingsProblems(), std::vector<std::string>{});
            EXPECT_TRUE(after->CompleteAndCorrect()) << ::testing::PrintToString(after->VerdictProblems());
        } else {
            EXPECT_EQ(after->SettingsProblems(),
                      std::vector<std::string>{"the adapter's settings differ from the settings it held before the update: " +
                                               l.differ});
            EXPECT_FALSE(after->CompleteAndCorrect());
        }
    }
}

// --- the in-process port ---------------------------------------------------------------------------

struct PortRig {
    std::int64_t now = 0;
    SimPort port;
    // The port reads the time through a lambda that holds this rig's address, so build the rig in
    // place: the port of a copy would still follow the first rig's clock. The time is declared
    // before the port so that it is set when the port is constructed.
    explicit PortRig(Config cfg = {}) : port([this] { return now; }, std::move(cfg)) {}
    std::string ReadAll() {
        // Reads exactly what is due at the current time, which is nothing if the count is zero.
        std::string s(static_cast<std::size_t>(port.InputCount()), '\0');
        port.Read(reinterpret_cast<std::uint8_t*>(s.data()), static_cast<int>(s.size()));
        return s;
    }
    void Write(const std::string& s) { port.Write(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size())); }
};

TEST(SimPortTest, RepliesThatComeWhileThePortIsClosedAreLost) {
    PortRig r;
    r.port.Open("/dev/x", 115200);
    r.Write("ATE0Q0V1\r");
    r.port.Close();
    // The reply was due at 20 ms, while the port was closed. The empty read after reopening shows
    // that it was not kept for later.
    r.now = 100;
    r.port.Open("/dev/x", 115200);
    EXPECT_EQ(r.ReadAll(), "");
    r.Write("AT\\I\r");
    r.now = 120;
    EXPECT_EQ(r.ReadAll(), "\r\n2.10 RV230 2004/03/15\r\n\r\nOK\r\n");
    EXPECT_EQ(r.port.Signals(), verup::kSigCTS | verup::kSigDSR);
}

TEST(SimPortTest, BytesWrittenWhileCtsIsOffWaitInTheOutputQueue) {
    Config cfg;
    cfg.ctsOff = {{Step::Start, 0, 500}};
    PortRig r(cfg);
    r.port.Open("/dev/x", 38400);
    r.Write("ATE0Q0V1\\Q3\r");  // reached "start": CTS off from 20 ms for 500 ms
    r.now = 20;
    // Only CTS drops; DSR stays on, so a busy adapter can still be told from one that is gone.
    EXPECT_EQ(r.port.Signals(), verup::kSigDSR);
    r.Write("AT\\I\r");
    // All 5 bytes of the second command wait in the port, and the simulator has seen only the
    // first one. At 520, which is 20 + 500, CTS is back and the command arrives whole.
    EXPECT_EQ(r.port.OutputCount(), 5);
    EXPECT_EQ(r.port.sim.Commands().size(), 1u);
    r.now = 520;
    EXPECT_EQ(r.port.OutputCount(), 0);
    EXPECT_EQ(r.port.sim.Commands(), (std::vector<std::string>{"ATE0Q0V1\\Q3\r", "AT\\I\r"}));
}

TEST(SimPortTest, UnpluggedLineFailsEveryOperation) {
    Config cfg;
    cfg.unplugAt = Step::Version;
    PortRig r(cfg);
    r.port.Open("/dev/x", 115200);
    r.Write("AT\\I\r");
    // With no extra delay set, the line dies at the moment the version reply is due, 20 ms after
    // the question.
    r.now = 20;
    EXPECT_THROW(r.port.InputCount(), verup::PortError);
    EXPECT_THROW(r.port.Signals(), verup::PortError);
    EXPECT_THROW(r.port.OutputCount(), verup::PortError);
    EXPECT_THROW(r.Write("x"), verup::PortError);
    EXPECT_THROW(r.port.ClearBuffer(true, true), verup::PortError);
    // Closing must still work on a dead line, so that a caller can clean up; it neither throws nor
    // counts as a failure.
    r.port.Close();
    EXPECT_THROW(r.port.Open("/dev/x", 115200), verup::PortError);
    // The six are InputCount, Signals, OutputCount, Write, ClearBuffer and the second Open. Adding
    // another failing call above changes this number.
    EXPECT_EQ(r.port.failures, 6);
}

}  // namespace
}  // namespace tasim::test
