// The restore launcher's rules under Wine: the command line it writes is read back by the
// system's own parser (CommandLineToArgvW, which ta-verup-cli reads its arguments with) as exactly
// the arguments meant, whatever the file's name holds; the ports it takes; its own options; and
// the PATH helper's list edits.

#include <gtest/gtest.h>

#include "platform/WindowsApi.h"
#include <shellapi.h>

#include <string>
#include <vector>

#include "restore-launcher/Launch.h"
#include "win-path/PathList.h"

using namespace verup::launcher;
using verup::winpath::WithFolder;
using verup::winpath::WithoutFolder;

namespace {

// Splits a command line with the system's parser. The array and its strings are one block, so the
// strings are copied out before the single LocalFree. A failed parse gives an empty list, which
// then fails the comparison in the test.
std::vector<std::wstring> ParsedBySystem(const std::wstring& line) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::wstring> out;
    if (argv == nullptr) return out;
    for (int i = 0; i < n; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

}  // namespace

// A round trip: RestoreArguments builds the list, CommandLine joins it into one string, and the
// system's parser has to give the same list back. Comparing whole lists also catches a name that
// splits into further arguments, such as the one holding " --port COM9 --force".
TEST(RestoreLauncher, EveryArgumentComesBackAsItWasWhateverItHolds) {
    const std::wstring cli = L"C:\\Program Files\\ta-verup\\ta-verup-cli.exe";
    // Backslashes matter to the parser only in front of a quote. A name ending in one would turn
    // the closing quote into a plain character unless it is doubled, and the empty name would
    // vanish without a pair of quotes.
    const std::vector<std::wstring> names = {
        L"C:\\Users\\taro\\AppData\\Local\\ta-verup\\settings\\RV230_2.10_20261216-143645.txt",
        L"C:\\設定 値\\RV230_2.10_20261216-143645 --port COM9 --force.txt",
        L"C:\\a\\RV230 & del x.txt",
        L"C:\\a\\RV230 | b < c > d ^ %PATH% !x! ;,=.txt",
        L"C:\\a\\ends with backslash\\",
        L"C:\\a\\\\double\\\\\\",
        L"C:\\a\\quote\"inside\\\"and\\\\\"more.txt",
        L"C:\\a\\tab\there.txt",
        L"",
    };
    for (const auto& file : names) {
        const std::vector<std::wstring> args = RestoreArguments(cli, file, L"COM5", 115200);
        // Five means that 115200, the default speed, added no "--speed" pair; the 38400 case below
        // has seven.
        ASSERT_EQ(args.size(), 5u);
        EXPECT_EQ(ParsedBySystem(CommandLine(args)), args) << CommandLine(args);
    }
    // Another speed is passed on; the default is not.
    const std::vector<std::wstring> slow = RestoreArguments(cli, L"C:\\a b\\x.txt", L"COM3", 38400);
    EXPECT_EQ(ParsedBySystem(CommandLine(slow)),
              (std::vector<std::wstring>{cli, L"restore-settings", L"C:\\a b\\x.txt", L"--port", L"COM3", L"--speed",
                                         L"38400"}));
}

// Quotes appear for a space, an ampersand or an empty argument. Backslashes alone do not call for
// them.
TEST(RestoreLauncher, ShownArgumentsAreQuotedWhereNeeded) {
    EXPECT_EQ(ShownArgument(L"--port"), L"--port");
    EXPECT_EQ(ShownArgument(L"C:\\a\\RV230_2.10_20261216-143645.txt"), L"C:\\a\\RV230_2.10_20261216-143645.txt");
    EXPECT_EQ(ShownArgument(L"C:\\a b\\x.txt"), L"\"C:\\a b\\x.txt\"");
    EXPECT_EQ(ShownArgument(L"C:\\a&b\\x.txt"), L"\"C:\\a&b\\x.txt\"");
    EXPECT_EQ(ShownArgument(L""), L"\"\"");
}

// NormalizePort trims spaces, writes COM in capitals and takes numbers from 1 to 256 without a
// leading zero. Everything else gives an empty string, so text behind a valid name refuses the
// whole input instead of being cut off.
TEST(RestoreLauncher, OnlyComNamesAreTakenAsPorts) {
    EXPECT_EQ(NormalizePort(L"COM5"), L"COM5");
    EXPECT_EQ(NormalizePort(L"  com12 "), L"COM12");
    EXPECT_EQ(NormalizePort(L"Com256"), L"COM256");
    for (const wchar_t* bad : {L"", L"COM", L"COM0", L"COM05", L"COM257", L"COM5 --force", L"COM5&calc", L"\\\\.\\COM5",
                               L"LPT1", L"COM5\"", L"/dev/ttyUSB0", L"COM-1", L"COM1234"}) {
        EXPECT_EQ(NormalizePort(bad), L"") << bad;
    }
    // Zero is the refusal. A plain number is not enough: 9600 is refused although it is well
    // formed.
    EXPECT_EQ(ParseSpeed(L"38400"), 38400);
    EXPECT_EQ(ParseSpeed(L" 115200 "), 115200);
    EXPECT_EQ(ParseSpeed(L"9600"), 0);
    EXPECT_EQ(ParseSpeed(L"115200 --force"), 0);
}

TEST(RestoreLauncher, ItsOwnOptions) {
    Options o = ParseOptions({L"--file", L"C:\\x y\\RV230_2.10_20261216-143645.txt", L"--port", L"COM5"});
    EXPECT_TRUE(o.error.empty());
    EXPECT_EQ(o.file, L"C:\\x y\\RV230_2.10_20261216-143645.txt");
    EXPECT_EQ(o.port, L"COM5");
    EXPECT_TRUE(o.speed.empty());
    EXPECT_TRUE(ParseOptions({}).error.empty());
    EXPECT_TRUE(ParseOptions({L"--help"}).help);
    // An option without a value, one with an empty value, an unknown option and a bare file name
    // each set the error text. No arguments at all is no error.
    EXPECT_FALSE(ParseOptions({L"--file"}).error.empty());
    EXPECT_FALSE(ParseOptions({L"--port", L""}).error.empty());
    EXPECT_FALSE(ParseOptions({L"--force"}).error.empty());
    EXPECT_FALSE(ParseOptions({L"C:\\x.txt"}).error.empty());
}

TEST(PathHelper, AddsTheFolderOnceAndTakesOnlyItAway) {
    const std::wstring dir = L"C:\\Program Files\\ta-verup";
    const std::wstring path = L"%SystemRoot%\\system32;%SystemRoot%;C:\\Tools";
    // The %SystemRoot% entries have to come back unexpanded, and a list that already ends in a
    // semicolon gets no second one.
    EXPECT_EQ(WithFolder(path, dir), path + L";" + dir);
    EXPECT_EQ(WithFolder(path + L";", dir), path + L";" + dir);
    EXPECT_EQ(WithFolder(L"", dir), dir);
    // Already there, in another case or with a trailing backslash or quotes: left as it is.
    for (const std::wstring& there : {path + L";c:\\program files\\TA-VERUP\\", path + L";\"" + dir + L"\""}) {
        EXPECT_EQ(WithFolder(there, dir), there);
        EXPECT_EQ(WithoutFolder(there, dir), path);
    }
    EXPECT_EQ(WithoutFolder(path + L";" + dir, dir), path);
    // Each occurrence goes, at the front as well as at the end, together with its separator.
    EXPECT_EQ(WithoutFolder(dir + L";" + path + L";" + dir, dir), path);
    EXPECT_EQ(WithoutFolder(path, dir), path);
    // A folder whose name only begins like it stays.
    EXPECT_EQ(WithoutFolder(path + L";" + dir + L"2", dir), path + L";" + dir + L"2");
    // A PATH longer than any installer string survives whole.
    std::wstring longPath;
    for (int i = 0; i < 200; ++i) longPath += L"C:\\Some\\Long\\Folder\\Number" + std::to_wstring(i) + L";";
    // The last semicolon has to go, because the round trip below would not give it back:
    // WithFolder uses it as the separator and WithoutFolder takes it away with the folder. What
    // remains is 5889 characters.
    longPath.pop_back();
    EXPECT_EQ(WithoutFolder(WithFolder(longPath, dir), dir), longPath);
    EXPECT_GT(longPath.size(), 4000u);
}

// A backup is taken by its name's start: a product ID and "_", whatever follows (the copies
// Explorer makes, a name edited after the date); a name that does not start so names no product
// and is offered only after the second question.
TEST(RestoreLauncher, ANameNamesAProductByItsStart) {
    struct Case {
        const wchar_t* name;
        bool product;
    };
    for (const Case c : {Case{L"RV230_2.10_20261216-143645.txt", true},
                         Case{L"RV230_2.10_20261216-143645 - コピー.txt", true},
                         Case{L"RV230_2.10_20261216-143645 - コピー (2).txt", true},
                         Case{L"RV230_2.10_20261216-143645(2).txt", true},
                         Case{L"RV230_2.10_20261216-143645 --force.txt", true},
                         Case{L"RV230_old.txt", true},
                         Case{L"RV-230+b.1_x", true},
                         Case{L"settings.txt", false},
                         Case{L"コピー ～ RV230_2.10_20261216-143645.txt", false},
                         Case{L"_2.10_20261216-143645.txt", false},
                         Case{L"RV 230_2.10_20261216-143645.txt", false},
                         Case{L"RV230", false},
                         Case{L"", false}}) {
        EXPECT_EQ(NameStartsWithProductId(c.name), c.product) << c.name;
    }
}

TEST(RestoreLauncher, TheSecondQuestionsWordsAndWhatItRuns) {
    const std::wstring cli = L"C:\\Program Files\\ta-verup\\ta-verup-cli.exe";
    EXPECT_EQ(ParsedBySystem(CommandLine(IdentifyArguments(cli, L"COM5", 115200))),
              (std::vector<std::wstring>{cli, L"identify", L"--port", L"COM5"}));
    EXPECT_EQ(ParsedBySystem(CommandLine(IdentifyArguments(cli, L"COM3", 38400))),
              (std::vector<std::wstring>{cli, L"identify", L"--port", L"COM3", L"--speed", L"38400"}));
    // Yes said: the restore takes the name as it stands, with --force.
    EXPECT_EQ(ParsedBySystem(CommandLine(RestoreArguments(cli, L"C:\\a b\\settings.txt", L"COM5", 115200, true))),
              (std::vector<std::wstring>{cli, L"restore-settings", L"C:\\a b\\settings.txt", L"--port", L"COM5",
                                         L"--force"}));
    EXPECT_EQ(ProductInIdentifyOutput(L"製品ID: RV230\r\nファームウェアバージョン: 2.10\r\n"), L"RV230");
    EXPECT_EQ(ProductInIdentifyOutput(L"ポート COM5\n製品ID: RV118\n"), L"RV118");
    EXPECT_EQ(ProductInIdentifyOutput(L"応答がありません\n"), L"");
    for (const wchar_t* yes : {L"y", L"Y", L" yes ", L"YES", L"はい", L"\u3000はい"}) EXPECT_TRUE(AnsweredYes(yes)) << yes;
    for (const wchar_t* no : {L"", L"  ", L"n", L"no", L"いいえ", L"yy", L"y n", L"ye"}) EXPECT_FALSE(AnsweredYes(no)) << no;
}
