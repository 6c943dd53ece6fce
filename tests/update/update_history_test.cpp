// The update history's record as its line, appended whole after a line torn by a crash, and the
// settings values masked for the support report by the listing's own naming rule.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TextFiles.h"
#include "support/TempDir.h"
#include "update/SettingsMask.h"
#include "update/UpdateHistory.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;

// getline drops each line feed and adds nothing after the last one, so "a\nb\n" gives two entries.
// A last line without its end still counts as an entry, which the torn-line test below relies on.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

// The full record that the tests copy and then change a field or two of. The port ID and the image
// path hold backslashes and quotes, so writing them as JSON needs escapes. The two times are one
// moment nine hours apart, and the transfer stage's 9900 ms is the gap from 14:25:30.100 to
// 14:25:40.000.
HistoryRecord ARecord() {
    HistoryRecord r;
    r.time = "2026-12-15 14:25:30";
    r.timeUtc = "2026-12-15T05:25:30Z";
    r.mode = "update";
    r.port = "COM3";
    r.portId = "USB\\VID_0403&PID_6001\\A1B2";
    r.product = "RV230";
    r.versionBefore = "2.10";
    r.versionAfter = "2.11";
    r.image = "C:\\firm\\RV230 \"new\".bin";
    r.imageSize = 200016;
    r.imageVersion = "2.11";
    r.imageSha256 = std::string(64, 'a');
    r.outcome = "done";
    r.exitStatus = 0;
    r.durationMs = 61234;
    r.stages = {{"connect", "2026-12-15 14:25:30.100", 0}, {"transfer", "2026-12-15 14:25:40.000", 9900}};
    r.backup = "C:\\data\\settings\\RV230_2.10_20261215-142530.txt";
    r.settingsChecked = true;
    r.settingsConfirmed = 5;
    r.settingsHeld = true;
    return r;
}

TEST(UpdateHistory, TheRecordIsOneJsonLineWithEveryField) {
    const std::string line = HistoryLine(ARecord());
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first line feed found must also be the last character. A raw line feed inside a value
    // would split the record, and a reader that goes line by line would see two broken ones.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["time"], "2026-12-15 14:25:30");
    EXPECT_EQ(j["time_utc"], "2026-12-15T05:25:30Z");
    EXPECT_EQ(j["port"], "COM3");
    EXPECT_EQ(j["port_id"], "USB\\VID_0403&PID_6001\\A1B2");
    EXPECT_EQ(j["product"], "RV230");
    EXPECT_EQ(j["version_before"], "2.10");
    EXPECT_EQ(j["version_after"], "2.11");
    EXPECT_EQ(j["image"], "C:\\firm\\RV230 \"new\".bin");
    EXPECT_EQ(j["image_size"], 200016);
    EXPECT_EQ(j["image_sha256"], std::string(64, 'a'));
    EXPECT_EQ(j["outcome"], "done");
    EXPECT_EQ(j["exit_code"], 0);
    EXPECT_EQ(j["duration_ms"], 61234);
    ASSERT_EQ(j["stages"].size(), 2u);
    EXPECT_EQ(j["stages"][1]["stage"], "transfer");
    EXPECT_EQ(j["stages"][1]["ms"], 9900);
    EXPECT_EQ(j["settings_checked"], true);
    EXPECT_EQ(j["settings_confirmed"], 5);
    EXPECT_EQ(j["settings_held"], true);
    // What is not known is null, not an empty text or a zero.
    EXPECT_TRUE(j["settings_from"].is_null());
    // ARecord assigns no log and no list that the image was checked against, so these keys must
    // still be present in meaning as null rather than "".
    EXPECT_TRUE(j["log"].is_null());
    EXPECT_TRUE(j["image_checked_against"].is_null());

    HistoryRecord window = ARecord();
    // Here -1 stands for no exit status and must come out as null, while the 0 above is a real
    // result and stays 0.
    window.exitStatus = -1;  // a window's run
    window.versionAfter.clear();
    // The copy still holds settingsConfirmed = 5 and settingsHeld = true. With settingsChecked
    // false both must be written as null, so stale values never pass for a check that was made.
    window.settingsChecked = false;
    const nlohmann::json w = nlohmann::json::parse(HistoryLine(window));
    EXPECT_TRUE(w["exit_code"].is_null());
    EXPECT_TRUE(w["version_after"].is_null());
    EXPECT_TRUE(w["settings_confirmed"].is_null());
    EXPECT_TRUE(w["settings_held"].is_null());
}

TEST(UpdateHistory, TextFromAFileIsEscapedAsJson) {
    struct Case {
        std::string text;
        std::string json;
    };
    // Quotes, backslashes and control characters are escaped, and valid UTF-8 passes through
    // unchanged. The NUL case gives its length, 8, because a plain literal would end at the NUL.
    // "\xFF\xFE" is split from "11" since the hex escape would otherwise swallow the digits. The
    // last case is the first two of the three bytes of "ポ".
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\r\nbreak\t", "\"line\\r\\nbreak\\t\""},
        {std::string("nul\0esc\x1b", 8), "\"nul\\u0000esc\\u001B\""},
        {"ポート", "\"ポート\""},
        {"\xFF\xFE" "11", "\"\\u00FF\\u00FE11\""},  // not UTF-8: each byte named
        {"\xE3\x83", "\"\\u00E3\\u0083\""},        // a sequence cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json) << c.json;
        // With exceptions turned off, parse hands back a discarded value on bad input, so a
        // failing case is reported and the loop goes on.
        EXPECT_FALSE(nlohmann::json::parse(JsonString(c.text), nullptr, false).is_discarded()) << c.json;
    }
}

TEST(UpdateHistory, RecordsAreAppendedAndALineTornByACrashStaysAlone) {
    TempDir dir{"verup_history"};
    const fs::path data = dir.path() / "data";
    HistoryRecord first = ARecord();
    first.port = "COM1";
    // An empty string means success; otherwise the text says what failed. The data folder does not
    // exist yet, so this first call has to make it.
    ASSERT_EQ(AppendHistory(data, first), "");
    const fs::path file = data / kHistoryFile;
    ASSERT_TRUE(fs::is_regular_file(file));
    // A crash in the middle of the next record's write: a line without its end.
    {
        // The block closes the stream, so the torn bytes are in the file before the next append
        // looks at it.
        std::ofstream f(file, std::ios::binary | std::ios::app);
        f << "{\"time\":\"2026-12-15 15:00:00\",\"port\":\"CO";
    }
    HistoryRecord third = ARecord();
    third.port = "COM3";
    ASSERT_EQ(AppendHistory(data, third), "");
    const std::vector<std::string> lines = LinesOf(Slurp(file));
    // Three lines show that the append began a new line after the torn one. Had it written
    // straight on, the third record would have been glued to the fragment and lost with it,
    // leaving two lines.
    ASSERT_EQ(lines.size(), 3u) << Slurp(file);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["port"], "COM1");
    EXPECT_TRUE(nlohmann::json::parse(lines[1], nullptr, false).is_discarded());
    EXPECT_EQ(nlohmann::json::parse(lines[2])["port"], "COM3");
    // LinesOf took the line feed off, so it is put back to compare the record byte for byte.
    EXPECT_EQ(lines[2] + "\n", HistoryLine(third));
#ifndef _WIN32
    // Outside Windows the file must be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(UpdateHistory, AFolderThatCannotBeMadeIsSaidNotThrown) {
    TempDir dir{"verup_history"};
    // A regular file stands where a folder would be needed, so "file/data" cannot be created. The
    // temporary stream closes at the end of the statement.
    std::ofstream(dir.path() / "file") << "x";
    const std::string why = AppendHistory(dir.path() / "file" / "data", ARecord());
    EXPECT_NE(why, "");
    // The message has to contain the name of the path that stood in the way.
    EXPECT_NE(why.find("file"), std::string::npos) << why;
}

TEST(SettingsMask, EveryValueMaskedAndEveryNameKept) {
    struct Case {
        std::string line;
        std::string masked;
        std::set<std::string> names;
    };
    // The digit in S0 belongs to the name and stays, while the 2 after "=" is masked. Commas are
    // masked with the rest, so "7,0,1" becomes five asterisks. Names are collected in upper case
    // although the line keeps its own case, and AT&W, which carries no value, adds no name.
    const std::vector<Case> cases = {
        {"AT%B1=0312345678", "AT%B1=**********", {"%B1"}},
        {"AT%B2=0398765432", "AT%B2=**********", {"%B2"}},
        {"ATS0=2", "ATS0=*", {"S0"}},
        {"AT&D2", "AT&D*", {"&D"}},
        {"ATE1M1Q1V0X4", "ATE*M*Q*V*X*", {"E", "M", "Q", "V", "X"}},
        {"AT+CBST=7,0,1", "AT+CBST=*****", {"+CBST"}},
        {"at%b1=0312345678", "at%b1=**********", {"%B1"}},
        {"AT&W", "AT&W", {}},
    };
    for (const Case& c : cases) {
        std::set<std::string> names;
        EXPECT_EQ(MaskSettingsLine(c.line, &names), c.masked) << c.line;
        EXPECT_EQ(names, c.names) << c.line;
        // The name set may be left out. One asterisk replaces one character, so the length of the
        // line does not change.
        EXPECT_EQ(MaskSettingsLine(c.line).size(), c.line.size()) << c.line;
    }
}

TEST(SettingsMask, ARunLogKeepsTheProgramsCommandsAndMasksTheSettingsEvenWhenAReplyIsCut) {
    // The listing's reply comes in two chunks that cut the ISDN number, and even "AT", in two.
    const std::string log =
        "2026-12-15 14:25:30.001 > ATE0Q0V1\\Q3<CR>\n"
        "2026-12-15 14:25:30.100 > AT&Vset<CR>\n"
        "2026-12-15 14:25:30.120 < ATE1M1Q1V0X4<CR><LF>ATS0=2<CR><LF>AT%B1=03123\n"
        "2026-12-15 14:25:30.121 - CTS on\n"
        "2026-12-15 14:25:30.130 < 45678<CR><LF>A\n"
        "2026-12-15 14:25:30.140 < T%B2=0398765432<CR><LF><CR><LF>OK<CR><LF>\n"
        "2026-12-15 14:25:40.000 > <LF>AT%B1=0312345678<CR>\n"
        "2026-12-15 14:25:40.100 > <LF>AT&W<CR>\n"
        "2026-12-15 14:25:40.200 > AT\\T99<CR>\n"
        "2026-12-15 14:25:41.000 - setting differs: sent AT%B1=0312345678, read AT%B1=0312345670\n"
        "2026-12-15 14:25:41.001 - message \"エラー\": 設定値が違います / AT%B2=0398765432 → AT%B2=0000000000\n";
    std::set<std::string> names;
    const std::string masked = MaskRunLog(log, &names);
    // The halves "03123" and "45678" are searched for on their own, because the reply holds that
    // number in two pieces and a search for the whole would miss a half left unmasked.
    for (const char* secret : {"0312345678", "03123", "45678", "0398765432", "0312345670", "0000000000"})
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret << "\n" << masked;
    const std::vector<std::string> lines = LinesOf(masked);
    ASSERT_EQ(lines.size(), 11u) << masked;
    // Digits in the program's own commands stay readable, here and in AT\T99 below. Sent settings
    // lines such as AT%B1 are masked like received ones.
    EXPECT_EQ(lines[0], "2026-12-15 14:25:30.001 > ATE0Q0V1\\Q3<CR>");
    EXPECT_EQ(lines[1], "2026-12-15 14:25:30.100 > AT&Vset<CR>");
    EXPECT_EQ(lines[2], "2026-12-15 14:25:30.120 < ATE*M*Q*V*X*<CR><LF>ATS0=*<CR><LF>AT%B1=*****");
    EXPECT_EQ(lines[3], "2026-12-15 14:25:30.121 - CTS on");
    // The value begun two lines earlier is still open, so bare digits at the start of this chunk
    // are masked, even with a "-" note logged between the two chunks.
    EXPECT_EQ(lines[4], "2026-12-15 14:25:30.130 < *****<CR><LF>A");
    // The "A" that ended the previous chunk and this "T" together form the "AT" that makes %B2 a
    // setting; the masking has to carry that over the chunk border.
    EXPECT_EQ(lines[5], "2026-12-15 14:25:30.140 < T%B2=**********<CR><LF><CR><LF>OK<CR><LF>");
    EXPECT_EQ(lines[6], "2026-12-15 14:25:40.000 > <LF>AT%B1=**********<CR>");
    EXPECT_EQ(lines[7], "2026-12-15 14:25:40.100 > <LF>AT&W<CR>");
    EXPECT_EQ(lines[8], "2026-12-15 14:25:40.200 > AT\\T99<CR>");
    // Notes in free text are masked too, each value up to its end, so the comma and the words
    // after the first one survive.
    EXPECT_EQ(lines[9], "2026-12-15 14:25:41.000 - setting differs: sent AT%B1=**********, read AT%B1=**********");
    EXPECT_EQ(lines[10],
              "2026-12-15 14:25:41.001 - message \"エラー\": 設定値が違います / AT%B2=********** → AT%B2=**********");
    // Neither \Q nor \T from the program's own commands is listed. %B1 occurs in a reply, a sent
    // line and a note, yet appears once.
    EXPECT_EQ(names, (std::set<std::string>{"%B1", "%B2", "E", "M", "Q", "S0", "V", "X"}));
}

}  // namespace
}  // namespace verup::test
