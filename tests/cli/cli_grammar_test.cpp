// ta-verup-cli's grammar in-process: argv in, the command and its typed options out, or the help,
// or the usage error with the program's words; no program is spawned. The check of --port names
// (one device twice, "auto" beside another) comes after the grammar and is the program suite's.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Grammar.h"
#include "cli/TextHelpers.h"

namespace verup::cli {
namespace {

// The usage and help tests look for parts of the text, so the wording around those parts can
// change without breaking them.
bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Puts the program's name in front, as argv has it, so the cases list only what a user types after
// it. The language is fixed to English, which keeps the expected words independent of the
// environment the tests run in. The vector is taken by value, so the insertion does not alter the
// caller's case.
Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ta-verup-cli");
    return ParseCommandLine(args, Language::English);
}

// One command line that must be accepted. The loop compares the command for each case, while check
// looks at the options that matter to that case, so a new case needs to state only what it is
// about.
struct RunCase {
    const char* name;
    std::vector<std::string> args;
    Command command;
    std::function<void(const CommandLine&)> check;
};

TEST(Grammar, EachCommandFillsItsOwnOptions) {
    const std::vector<RunCase> cases = {
        {"update, one port, defaults",
         {"update", "fw.bin", "--port", "/dev/ttyUSB0"},
         Command::Update,
         [](const CommandLine& c) {
             EXPECT_EQ(c.update.image, "fw.bin");
             EXPECT_EQ(c.update.port.ports, (std::vector<std::string>{"/dev/ttyUSB0"}));
             EXPECT_EQ(c.update.port.speed, 115200);
             EXPECT_FALSE(c.update.yes);
             EXPECT_EQ(c.update.settings, "");
             EXPECT_FALSE(c.json);
             EXPECT_FALSE(c.quiet);
         }},
        {"update, several ports, every option",
         {"--json", "update", "fw.bin", "--port", "A", "--port", "B", "--speed", "38400", "-y", "--settings",
          "adapter", "--quiet"},
         Command::Update,
         [](const CommandLine& c) {
             EXPECT_EQ(c.update.port.ports, (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(c.update.port.speed, 38400);
             EXPECT_TRUE(c.update.yes);
             EXPECT_EQ(c.update.settings, "adapter");
             EXPECT_TRUE(c.json);
             EXPECT_TRUE(c.quiet);  // taken after the command as well
         }},
        {"update, several ports in stages",
         {"update", "fw.bin", "--port", "A", "--port", "B", "--port", "C", "--canary", "1", "--max-failures", "2",
          "--jobs", "2"},
         Command::Update,
         [](const CommandLine& c) {
             EXPECT_EQ(c.update.canary, 1);
             EXPECT_EQ(c.update.maxFailures, 2);
             EXPECT_EQ(c.update.jobs, 2);
         }},
        {"update without stages",
         {"update", "fw.bin", "--port", "A", "--port", "B"},
         Command::Update,
         [](const CommandLine& c) {
             EXPECT_EQ(c.update.canary, 0);
             EXPECT_EQ(c.update.maxFailures, 0);
             EXPECT_EQ(c.update.jobs, 0);
         }},
        {"update --port all --settings previous",
         {"update", "--port", "all", "fw.bin", "--settings", "previous", "--yes"},
         Command::Update,
         [](const CommandLine& c) {
             EXPECT_EQ(c.update.port.ports, (std::vector<std::string>{"all"}));
             EXPECT_EQ(c.update.image, "fw.bin");
             EXPECT_EQ(c.update.settings, "previous");
             EXPECT_TRUE(c.update.yes);
         }},
        {"identify",
         {"identify", "--port", "auto", "--speed", "38400"},
         Command::Identify,
         [](const CommandLine& c) {
             EXPECT_EQ(c.identify.port.ports, (std::vector<std::string>{"auto"}));
             EXPECT_EQ(c.identify.port.speed, 38400);
         }},
        {"identify, --port twice is gathered for the program's own check",
         {"identify", "--port", "A", "--port", "B"},
         Command::Identify,
         [](const CommandLine& c) { EXPECT_EQ(c.identify.port.ports, (std::vector<std::string>{"A", "B"})); }},
        {"backup-settings -o",
         {"backup-settings", "--port", "COM3", "-o", "saved.txt"},
         Command::BackupSettings,
         [](const CommandLine& c) {
             EXPECT_EQ(c.backup.port.ports, (std::vector<std::string>{"COM3"}));
             EXPECT_EQ(c.backup.output, "saved.txt");
         }},
        {"backup-settings without -o",
         {"backup-settings", "--port", "COM3"},
         Command::BackupSettings,
         [](const CommandLine& c) { EXPECT_EQ(c.backup.output, ""); }},
        {"restore-settings --force",
         {"restore-settings", "RV230_2.10.txt", "--port", "/dev/ttyS0", "--force"},
         Command::RestoreSettings,
         [](const CommandLine& c) {
             EXPECT_EQ(c.restore.file, "RV230_2.10.txt");
             EXPECT_EQ(c.restore.port.ports, (std::vector<std::string>{"/dev/ttyS0"}));
             EXPECT_TRUE(c.restore.force);
         }},
        {"restore-settings without --force",
         {"restore-settings", "--port", "/dev/ttyS0", "x.txt"},
         Command::RestoreSettings,
         [](const CommandLine& c) {
             EXPECT_EQ(c.restore.file, "x.txt");
             EXPECT_FALSE(c.restore.force);
         }},
        {"check-image", {"check-image", "fw.bin"}, Command::CheckImage,
         [](const CommandLine& c) { EXPECT_EQ(c.checkImage.image, "fw.bin"); }},
        {"status", {"status", "--json"}, Command::Status,
         [](const CommandLine& c) {
             EXPECT_TRUE(c.json);
             EXPECT_EQ(c.status.close, "");
         }},
        {"status --close", {"status", "--close", "RV230_20261215-142530.journal"}, Command::Status,
         [](const CommandLine& c) { EXPECT_EQ(c.status.close, "RV230_20261215-142530.journal"); }},
        {"list-ports", {"list-ports"}, Command::ListPorts, [](const CommandLine&) {}},
        {"doctor of every port", {"doctor"}, Command::Doctor,
         [](const CommandLine& c) { EXPECT_EQ(c.doctor.port, ""); }},
        {"doctor --port", {"doctor", "--port", "/dev/ttyUSB0", "--json"}, Command::Doctor,
         [](const CommandLine& c) {
             EXPECT_EQ(c.doctor.port, "/dev/ttyUSB0");
             EXPECT_TRUE(c.json);
         }},
        {"--version without a command", {"--version"}, Command::None,
         [](const CommandLine& c) { EXPECT_TRUE(c.version); }},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = Parse(c.args);
        ASSERT_EQ(p.kind, Parsed::Kind::Run) << p.text;
        EXPECT_EQ(p.line.command, c.command);
        EXPECT_EQ(p.json, p.line.json);
        c.check(p.line);
    }
}

// One command line that must be refused, with the fragments its message has to contain. Only
// fragments are given, so a change in the parser's surrounding wording does not break the case.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // An empty string is found in any text, so a case that leaves this empty checks the rest of
    // the message but not the parser's part.
    const char* parserSays;  // part of the parser's words
    // A mistake inside a command must point to that command's help, and an unknown command to the
    // program's. The case with two commands asks only for "--help", leaving open whose help is
    // named.
    const char* helpOf;      // the command named where the help is
    // Whether the error is to be reported as JSON. It has to be known even though parsing failed,
    // so that a script which asked for JSON also gets its errors that way.
    bool json;
};

TEST(Grammar, AWrongCommandLineIsAUsageErrorInTheProgramsWords) {
    const std::vector<UsageCase> cases = {
        {"unknown command", {"flash", "fw.bin"}, "flash", "ta-verup-cli --help", false},
        {"update without --port", {"update", "fw.bin"}, "--port", "ta-verup-cli update --help", false},
        {"update without the image", {"update", "--port", "A"}, "IMAGE", "ta-verup-cli update --help", false},
        {"a speed the adapter does not take", {"identify", "--port", "A", "--speed", "9600"}, "9600",
         "ta-verup-cli identify --help", false},
        {"--settings with another word", {"--json", "update", "fw.bin", "--port", "A", "--settings", "mine"},
         "mine", "ta-verup-cli update --help", true},
        {"--json after the error still counts", {"identify", "--port", "A", "--bogus", "--json"}, "--bogus",
         "ta-verup-cli identify --help", true},
        {"--json after -- does not", {"check-image", "--", "--json", "x"}, "", "ta-verup-cli check-image --help",
         false},
        {"doctor --port without a name", {"doctor", "--port"}, "--port", "ta-verup-cli doctor --help", false},
        {"restore-settings without the file", {"restore-settings", "--port", "A"}, "FILE",
         "ta-verup-cli restore-settings --help", false},
        {"two commands", {"status", "list-ports"}, "list-ports", "--help", false},
        {"status --close without the record", {"status", "--close"}, "--close", "ta-verup-cli status --help", false},
        // An option where the port's name should be is not taken as the name: the --json meant
        // still counts.
        {"identify --port followed by --json", {"identify", "--port", "--json"}, text::kPortNameIsAnOption,
         "ta-verup-cli identify --help", true},
        {"update --port followed by another option", {"update", "fw.bin", "--port", "A", "--port", "--yes"},
         text::kPortNameIsAnOption, "ta-verup-cli update --help", false},
        {"restore-settings --port followed by --force", {"restore-settings", "s.txt", "--port", "--force"},
         text::kPortNameIsAnOption, "ta-verup-cli restore-settings --help", false},
        {"doctor --port followed by --json", {"doctor", "--port", "--json"}, text::kPortNameIsAnOption,
         "ta-verup-cli doctor --help", true},
        // A count of ports is a whole number from 1, said in the program's words with the value.
        {"--canary 0", {"update", "fw.bin", "--port", "A", "--port", "B", "--canary", "0"}, text::kCountNotANumber,
         "ta-verup-cli update --help", false},
        {"--jobs negative", {"update", "fw.bin", "--port", "A", "--port", "B", "--jobs", "-2"}, "-2",
         "ta-verup-cli update --help", false},
        {"--max-failures not a number", {"update", "fw.bin", "--port", "A", "--max-failures", "1x"}, "1x",
         "ta-verup-cli update --help", false},
        {"--canary a fraction", {"--json", "update", "fw.bin", "--port", "A", "--canary", "1.5"},
         text::kCountNotANumber, "ta-verup-cli update --help", true},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = Parse(c.args);
        ASSERT_EQ(p.kind, Parsed::Kind::Usage);
        EXPECT_EQ(p.text.rfind(text::kUsageWrong, 0), 0u) << p.text;
        EXPECT_TRUE(Contains(p.text, c.parserSays)) << p.text;
        EXPECT_TRUE(Contains(p.text, std::string(text::kUsageHelp))) << p.text;
        EXPECT_TRUE(Contains(p.text, c.helpOf)) << p.text;
        EXPECT_EQ(p.json, c.json);
    }
}

TEST(Grammar, HelpAndNoCommand) {
    // No image or port is given, yet the result is Help and not Usage: asking for help comes
    // before the check for required arguments.
    const Parsed help = Parse({"update", "--help"});
    ASSERT_EQ(help.kind, Parsed::Kind::Help);
    EXPECT_TRUE(Contains(help.text, "--settings")) << help.text;  // the command's own help
    // The name of another command appears in the program's help, as the next check shows, so its
    // absence proves that this is the help of update alone.
    EXPECT_FALSE(Contains(help.text, "backup-settings")) << help.text;

    // The short form without a command gives the program's help, which lists the commands.
    const Parsed top = Parse({"-h"});
    ASSERT_EQ(top.kind, Parsed::Kind::Help);
    EXPECT_TRUE(Contains(top.text, "backup-settings")) << top.text;

    // An option alone is neither a mistake nor a request for help, so it has a kind of its own.
    // The flag is kept, so the caller still knows that JSON was wanted.
    const Parsed none = Parse({"--json"});
    ASSERT_EQ(none.kind, Parsed::Kind::NoCommand);
    EXPECT_TRUE(none.json);
    EXPECT_TRUE(Contains(none.text, "list-ports")) << none.text;  // the help, for standard error
    // Parse still adds the program's name, so this is the plain call with no arguments at all.
    EXPECT_EQ(Parse({}).kind, Parsed::Kind::NoCommand);
}

// The small helpers the commands share.
TEST(TextHelpers, ColumnsPadMinutesAndAnswers) {
    EXPECT_EQ(Columns("COM3"), 4);
    EXPECT_EQ(Columns("ポート"), 6);
    EXPECT_EQ(Columns("2.10 → 2.11"), 12);  // the arrow taken as two columns, as Japanese is
    EXPECT_EQ(Pad("ポート", 8), "ポート  ");
    EXPECT_EQ(Pad("/dev/ttyUSB10", 4), "/dev/ttyUSB10");
    EXPECT_EQ(MinSec(0), "0:00");
    EXPECT_EQ(MinSec(59), "0:59");
    EXPECT_EQ(MinSec(61), "1:01");
    EXPECT_EQ(MinSec(3600), "60:00");
    // A table: Japanese cells two columns a character, the last column unpadded.
    EXPECT_EQ(TableText({{"ポート", "結果", "保存先"}, {"COM3", "完了 (0)", "-"}, {"/dev/ttyUSB10", "中止", "a.txt"}}),
              "ポート         結果      保存先\n"
              "COM3           完了 (0)  -\n"
              "/dev/ttyUSB10  中止      a.txt\n");
    EXPECT_EQ(TableText({}), "");
    const std::vector<std::pair<std::string, Typed>> answers = {
        {"y", Typed::Yes},   {"Y", Typed::Yes},    {"yes", Typed::Yes},  {"YES", Typed::Yes},
        {"Yes\r", Typed::Yes}, {"y  ", Typed::Yes}, {"n", Typed::No},    {"No", Typed::No},
        {"NO \r", Typed::No},  {"", Typed::Other},  {"yEs", Typed::Other}, {" y", Typed::Other},
        {"ok", Typed::Other},  {"はい", Typed::Other},
    };
    for (const auto& [typed, answer] : answers) EXPECT_EQ(ReadAnswer(typed), answer) << "[" << typed << "]";
}

}  // namespace
}  // namespace verup::cli
