// ta-verup-cli's help in the user's language, in-process: the language chosen from the
// environment, and the help of the program and of each command as --help prints it, in English
// and in Japanese: every description of the command, the frame's words, the footer with every
// exit status, the descriptions in line, and the program's Japanese terms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Grammar.h"
#include "cli/HelpTexts.h"

namespace verup::cli {
namespace {

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Columns a text takes on a terminal: ASCII one, the rest (Japanese) two.
std::size_t Columns(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if (c < 0x80) ++n;
        else if ((c & 0xC0) != 0x80) n += 2;
    }
    return n;
}

// The text without its spaces and line breaks: what a wrapped text says, whatever its lines.
std::string Unwrapped(const std::string& s) {
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '\n') out.push_back(c);
    return out;
}

// The first characters of a text (15 bytes at most, whole characters).
std::string Start(const std::string& s) {
    std::size_t n = std::min<std::size_t>(s.size(), 15);
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// The runs of ASCII characters without a space in a text: its words, options, paths and numbers.
std::vector<std::string> AsciiWords(const std::string& s) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : s + " ") {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x80) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The description that starts at column 30 of line `k`, with the lines under it that go on at
// that column, as one text without its breaks.
std::string DescriptionBlock(const std::vector<std::string>& lines, std::size_t k, std::size_t at) {
    std::string block = lines[k].substr(at);
    const std::string indent(30, ' ');
    for (std::size_t j = k + 1; j < lines.size() && lines[j].rfind(indent, 0) == 0 && lines[j].size() > 30 &&
                                lines[j][30] != ' ';
         ++j)
        block += lines[j].substr(30);
    return Unwrapped(block);
}

const char* In(Language language, const help::Text& text) { return language == Language::Japanese ? text.ja : text.en; }
const char* Other(Language language, const help::Text& text) {
    return language == Language::Japanese ? text.en : text.ja;
}

// What `ta-verup-cli COMMAND --help` prints.
std::string HelpOf(Language language, const std::vector<std::string>& command) {
    Grammar grammar(language);
    std::vector<const char*> argv = {"ta-verup-cli"};
    for (const auto& c : command) argv.push_back(c.c_str());
    argv.push_back("--help");
    try {
        grammar.app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        return grammar.app.help();
    }
    ADD_FAILURE() << "--help did not ask for the help";
    return {};
}

// The environment for one case, put back as it was afterwards.
class Environment {
public:
    Environment() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~Environment() {
        for (std::size_t i = 0; i < saved_.size(); ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void Set(const char* name, const char* value) {
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(HelpLanguage, TheFirstOfLcAllLcMessagesLangThatIsSetDecides) {
    struct Case {
        const char* lcAll;  // nullptr: not set
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
        {nullptr, nullptr, "ja", Language::Japanese},
        {nullptr, nullptr, "C", Language::English},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, nullptr, nullptr, Language::English},
        {"C", nullptr, "ja_JP.UTF-8", Language::English},  // LC_ALL over LANG
        {"ja_JP.UTF-8", nullptr, "C", Language::Japanese},
        {nullptr, "ja_JP.eucJP", "en_US.UTF-8", Language::Japanese},  // LC_MESSAGES over LANG
        {nullptr, "C", "ja_JP.UTF-8", Language::English},
        {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},  // LC_ALL over both
        {"", "", "ja_JP.UTF-8", Language::Japanese},                       // empty: as if not set
    };
    Environment keep;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") + " LC_MESSAGES=" +
                     (c.lcMessages ? c.lcMessages : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        Environment::Set("LC_ALL", c.lcAll);
        Environment::Set("LC_MESSAGES", c.lcMessages);
        Environment::Set("LANG", c.lang);
        EXPECT_EQ(UserLanguage(), c.expected);
    }
}

// Each command's help holds its own descriptions in the language asked for, none in the other,
// each starting at the same column (a Japanese character takes two), and the footer.
TEST(Help, EveryCommandsDescriptionsInTheLanguageAndInLine) {
    struct Case {
        std::vector<std::string> command;
        std::vector<help::Text> says;  // the command's own description first
    };
    const std::vector<Case> cases = {
        {{},
         {help::kProgram, help::kUpdate, help::kIdentify, help::kBackup, help::kRestore, help::kCheckImage,
          help::kStatus, help::kListPorts, help::kDoctor, help::kHistory, help::kReport, help::kHelp, help::kJson,
          help::kQuiet, help::kVersion}},
        {{"update"},
         {help::kUpdate, help::kImage, help::kUpdatePort, help::kSpeed, help::kYes, help::kSettings, help::kSha256,
          help::kAllowUnverified, help::kReinstall, help::kAllowOlder, help::kHelp, help::kJson, help::kQuiet, help::kCanary, help::kMaxFailures, help::kJobs}},
        {{"identify"}, {help::kIdentify, help::kPort, help::kSpeed, help::kHelp, help::kJson, help::kQuiet}},
        {{"backup-settings"}, {help::kBackup, help::kPort, help::kSpeed, help::kOutput, help::kJson, help::kQuiet}},
        {{"restore-settings"},
         {help::kRestore, help::kSettingsFile, help::kPort, help::kSpeed, help::kForce, help::kJson, help::kQuiet}},
        {{"check-image"}, {help::kCheckImage, help::kImage, help::kJson, help::kQuiet}},
        {{"status"}, {help::kStatus, help::kStatusClose, help::kJson, help::kQuiet}},
        {{"list-ports"}, {help::kListPorts, help::kJson, help::kQuiet}},
        {{"doctor"}, {help::kDoctor, help::kDoctorPort, help::kHelp, help::kJson, help::kQuiet}},
        {{"history"}, {help::kHistory, help::kHistoryPort, help::kHelp, help::kJson, help::kQuiet}},
        {{"report"}, {help::kReport, help::kReportOutput, help::kReportDesktop, help::kHelp, help::kJson, help::kQuiet}},
    };
    for (const Language language : {Language::English, Language::Japanese}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((language == Language::Japanese ? "ja " : "en ") + (c.command.empty() ? "" : c.command[0]));
            const std::string help = HelpOf(language, c.command);
            const std::vector<std::string> lines = LinesOf(help);
            for (std::size_t i = 0; i < c.says.size(); ++i) {
                const std::string said = Unwrapped(In(language, c.says[i]));
                if (i == 0) {
                    // The command's own description heads the help.
                    EXPECT_EQ(Unwrapped(help).rfind(said, 0), 0u) << said << "\n" << help;
                } else {
                    // The whole description from column 30 on, over as many lines as it takes.
                    bool found = false;
                    for (std::size_t k = 0; k < lines.size() && !found; ++k) {
                        const std::string& line = lines[k];
                        for (std::size_t p = 1; p < line.size() && !found; ++p) {
                            if (line[p - 1] != ' ' || line[p] == ' ' || Columns(line.substr(0, p)) != 30) continue;
                            found = DescriptionBlock(lines, k, p).rfind(said, 0) == 0;
                        }
                    }
                    EXPECT_TRUE(found) << In(language, c.says[i]) << "\n" << help;
                }
                EXPECT_FALSE(Contains(help, Start(Other(language, c.says[i])))) << help;
            }
            EXPECT_TRUE(Contains(Unwrapped(help), Unwrapped(In(language, help::kFooter)))) << help;
            EXPECT_FALSE(Contains(help, Start(Other(language, help::kFooter)))) << help;
        }
    }
}

// The staging options of several ports: each line of their descriptions, as printed behind the
// left column, fits 80 columns in either language.
TEST(Help, TheStagingOptionsFitEightyColumns) {
    for (const Language language : {Language::English, Language::Japanese}) {
        const std::vector<std::string> lines = LinesOf(HelpOf(language, {"update"}));
        for (const help::Text& text : {help::kCanary, help::kMaxFailures, help::kJobs}) {
            for (const std::string& part : LinesOf(In(language, text))) {
                int shown = 0;
                for (const std::string& line : lines) {
                    if (!Contains(line, part)) continue;
                    ++shown;
                    EXPECT_LE(Columns(line), 80) << line;
                }
                EXPECT_EQ(shown, 1) << part;
            }
        }
    }
}

// The words of the help's frame, the values' own words and the exit statuses, as printed.
TEST(Help, FrameAndFooterAsPrinted) {
    struct Case {
        Language language;
        std::vector<std::string> command;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {Language::English,
         {},
         {"Usage: ta-verup-cli [OPTIONS] [SUBCOMMAND]\n", "\nOptions:\n", "\nSubcommands:\n",
          "  -h,--help                   Print this help message and exit\n",
          "  update                      The whole update: identify, ask, save the\n"
          "                              settings, load, restore\n",
          "12 some adapters failed (several --port), 13 a\ndecision is needed (--settings previous or --settings "
          "adapter), 14 doctor found\na problem, 130 interrupted.\nManual: man ta-verup-cli\n",
          "  doctor                      Why a port may not reach the adapter: access,\n"
          "                              holders, the line\n"}},
        {Language::English,
         {"update"},
         {"Usage: ta-verup-cli update [OPTIONS] IMAGE\n", "\nPositionals:\n", "  IMAGE REQUIRED ",
          "  --port PORT ... REQUIRED ", "  --speed 38400|115200        Line speed in bit/s (default 115200)\n",
          "  --settings previous|adapter", "  --json                      One JSON object per event",
          "  --quiet                     Print nothing but errors and the result\n"}},
        {Language::English, {"backup-settings"}, {"  -o,--output FILE ", "  --port PORT REQUIRED "}},
        {Language::Japanese,
         {},
         {"使い方: ta-verup-cli [オプション] [コマンド]\n", "\nオプション:\n", "\nコマンド:\n",
          "  -h,--help                   このヘルプを表示して終了します\n",
          "  update                      バージョンアップのすべて: 本機の識別、確認、設定値\n"
          "                              の保存、転送、設定値の書き戻し\n",
          "13 判断が必要\n(--settings previous か --settings adapter を指定)、14 doctor が問題を見つけた、\n130 中断。\n"
          "詳しくは: man ta-verup-cli\n",
          "  doctor                      本機と通信できない理由を調べます (権限、使用中、回\n"
          "                              線など)\n"}},
        {Language::Japanese,
         {"update"},
         {"使い方: ta-verup-cli update [オプション] ファームウェアファイル\n", "\n引数:\n",
          "  ファームウェアファイル 必須 書き込むファームウェアのファイル\n", "  --port ポート ... 必須 ",
          "  --speed 38400|115200        通信速度 (bit/s、省略時は 115200)\n", "  --settings previous|adapter",
          "  --json                      進み具合、確認、結果などを", "  --quiet                     エラーと結果だけを表示します\n"}},
        {Language::Japanese,
         {"restore-settings"},
         {"使い方: ta-verup-cli restore-settings [オプション] 設定値のファイル\n", "  設定値のファイル 必須 ",
          "  --force                     ファイル名が製品IDで始まっていなくても"}},
        {Language::Japanese, {"check-image"}, {"使い方: ta-verup-cli check-image [オプション] ファームウェアファイル\n"}},
        {Language::Japanese, {"backup-settings"}, {"  -o,--output ファイル ", "  --port ポート 必須 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.language == Language::Japanese ? "ja " : "en ") + (c.command.empty() ? "" : c.command[0]));
        const std::string help = HelpOf(c.language, c.command);
        for (const auto& s : c.shown) EXPECT_TRUE(Contains(help, s)) << s << "\n" << help;
    }
}

// The Japanese help in the program's terms (the guide's glossary): バージョンアップ (never 更新),
// 本機, 通信速度, ターミナルアダプタ, データフォルダ, ください (never 下さい); and nothing of the
// English frame or its placeholders.
TEST(Help, JapaneseInTheProgramsTerms) {
    std::string all;
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{}, {"update"}, {"identify"}, {"backup-settings"}, {"restore-settings"},
                                               {"check-image"}, {"status"}, {"list-ports"},
                                               {"doctor"}}) {
        all += HelpOf(Language::Japanese, command);
    }
    for (const char* word : {"更新", "下さい", "Usage", "OPTIONS", "REQUIRED", "Positionals", "Subcommands", "TEXT",
                             "adapter's", "Exit status", "IMAGE", "FILE", "PRODUCT", "YYYY", "ターミナルアダプター",
                             "フォルダー", "出来事"}) {
        EXPECT_FALSE(Contains(all, word)) << word;
    }
    for (const char* word : {"バージョンアップ", "本機", "通信速度"}) EXPECT_TRUE(Contains(all, word)) << word;
}

// Every help, of the program and of each command, in both languages: no line wider than 80
// columns (a Japanese character takes two), no word of a text broken over two lines, and no line
// that starts with the punctuation or the small kana that may not start one.
TEST(Help, EveryLineWithin80ColumnsAndNoWordBroken) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<help::Text>>> commands = {
        {{}, {help::kProgram, help::kUpdate, help::kIdentify, help::kBackup, help::kRestore, help::kCheckImage,
              help::kStatus, help::kListPorts, help::kDoctor, help::kJson, help::kQuiet, help::kVersion, help::kFooter}},
        {{"update"}, {help::kUpdate, help::kImage, help::kUpdatePort, help::kSpeed, help::kYes, help::kSettings,
                      help::kSha256, help::kAllowUnverified, help::kReinstall, help::kAllowOlder, help::kFooter}},
        {{"identify"}, {help::kIdentify, help::kPort, help::kSpeed}},
        {{"backup-settings"}, {help::kBackup, help::kPort, help::kOutput}},
        {{"restore-settings"}, {help::kRestore, help::kSettingsFile, help::kPort, help::kForce}},
        {{"check-image"}, {help::kCheckImage, help::kImage}},
        {{"status"}, {help::kStatus, help::kStatusClose}},
        {{"list-ports"}, {help::kListPorts}},
        {{"doctor"}, {help::kDoctor, help::kDoctorPort}},
    };
    for (const Language language : {Language::English, Language::Japanese}) {
        for (const auto& [command, texts] : commands) {
            SCOPED_TRACE((language == Language::Japanese ? "ja " : "en ") + (command.empty() ? "" : command[0]));
            const std::string help = HelpOf(language, command);
            const std::vector<std::string> lines = LinesOf(help);
            for (const std::string& line : lines) {
                EXPECT_LE(Columns(line), 80u) << line;
                const std::size_t first = line.find_first_not_of(' ');
                if (first == std::string::npos) continue;
                for (const char* no : {"、", "。", "」", "）", "ー", "ョ", "ッ", "ュ", "ャ", "ょ", "っ", "ゃ", "ゅ"})
                    EXPECT_NE(line.compare(first, std::strlen(no), no), 0) << line;
            }
            for (const help::Text& text : texts) {
                for (const std::string& word : AsciiWords(In(language, text))) {
                    bool whole = false;
                    for (const std::string& line : lines) whole = whole || Contains(line, word);
                    EXPECT_TRUE(whole) << "\"" << word << "\" broken or missing\n" << help;
                }
            }
        }
    }
}

// What the parser refuses, in Japanese by the kind of error, naming the option and what it takes;
// the parser's own words left out. In English the parser's words as they are.
TEST(Help, ParserErrorsInTheUsersLanguage) {
    struct Case {
        std::vector<std::string> args;
        const char* japanese;  // the line that says what is wrong
        const char* english;   // a part of the parser's words
    };
    const std::vector<Case> cases = {
        {{"update", "--port"}, "--port の後にポートを続けてください。", "--port: 1 required PORT missing"},
        {{"update", "x.bin"}, "--port でポートを指定してください。", "--port is required"},
        {{"update", "--port", "COM1"}, "「ファームウェアファイル」を指定してください。", "IMAGE is required"},
        {{"restore-settings", "--port", "COM1"}, "「設定値のファイル」を指定してください。", "FILE is required"},
        {{"update", "x.bin", "--port", "COM1", "--speed", "9600"},
         "--speed の値 9600 は使えません。38400 か 115200 を指定してください。", "--speed"},
        {{"update", "x.bin", "--port", "COM1", "--settings", "last"},
         "--settings の値 last は使えません。previous か adapter を指定してください。", "--settings"},
        {{"identify", "--port", "COM1", "extra"}, "使えない引数があります: extra", "not expected: extra"},
        {{"identify", "--port", "COM1", "--bogus", "x"}, "使えない引数があります: --bogus x", "not expected"},
        {{"status", "--close"}, "--close の後に記録を続けてください。", "--close"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"ta-verup-cli"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const Parsed ja = ParseCommandLine(args, Language::Japanese);
        ASSERT_EQ(ja.kind, Parsed::Kind::Usage);
        const std::vector<std::string> lines = LinesOf(ja.text);
        ASSERT_EQ(lines.size(), 3u) << ja.text;
        EXPECT_EQ(lines[1], c.japanese);
        for (const char* english : {"required", "missing", "expected", "Value", "not in", "PORT", "IMAGE"})
            EXPECT_FALSE(Contains(lines[1], english)) << lines[1];
        const Parsed en = ParseCommandLine(args, Language::English);
        ASSERT_EQ(en.kind, Parsed::Kind::Usage);
        EXPECT_TRUE(Contains(LinesOf(en.text).at(1), c.english)) << en.text;
    }
}

}  // namespace
}  // namespace verup::cli
