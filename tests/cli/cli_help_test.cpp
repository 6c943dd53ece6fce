// ta-verup-cli's help in the user's language, in-process: the language chosen from the
// environment, and the help of the program and of each command as --help prints it, in English
// and in Japanese: every description of the command, the frame's words, the footer with every
// exit status, the descriptions in line, and the program's Japanese terms.

#include <gtest/gtest.h>

#include <cstdlib>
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
         {help::kUpdate, help::kImage, help::kUpdatePort, help::kSpeed, help::kYes, help::kSettings, help::kHelp,
          help::kCanary, help::kMaxFailures, help::kJobs}},
        {{"identify"}, {help::kIdentify, help::kPort, help::kSpeed, help::kHelp}},
        {{"backup-settings"}, {help::kBackup, help::kPort, help::kSpeed, help::kOutput}},
        {{"restore-settings"}, {help::kRestore, help::kSettingsFile, help::kPort, help::kSpeed, help::kForce}},
        {{"check-image"}, {help::kCheckImage, help::kImage}},
        {{"status"}, {help::kStatus}},
        {{"list-ports"}, {help::kListPorts}},
        {{"doctor"}, {help::kDoctor, help::kDoctorPort, help::kHelp}},
        {{"history"}, {help::kHistory, help::kHistoryPort, help::kHelp}},
        {{"report"}, {help::kReport, help::kReportOutput, help::kReportDesktop, help::kHelp}},
    };
    for (const Language language : {Language::English, Language::Japanese}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((language == Language::Japanese ? "ja " : "en ") + (c.command.empty() ? "" : c.command[0]));
            const std::string help = HelpOf(language, c.command);
            const std::vector<std::string> lines = LinesOf(help);
            for (std::size_t i = 0; i < c.says.size(); ++i) {
                // Every line of the text: at the description column, but the command's own
                // description, which heads the help.
                for (const std::string& part : LinesOf(In(language, c.says[i]))) {
                    bool found = false;
                    for (const std::string& line : lines) {
                        const std::size_t at = line.find(part);
                        if (at != std::string::npos && (i == 0 || Columns(line.substr(0, at)) == 30)) found = true;
                    }
                    EXPECT_TRUE(found) << part << "\n" << help;
                }
                EXPECT_FALSE(Contains(help, LinesOf(Other(language, c.says[i])).front())) << help;
            }
            EXPECT_TRUE(Contains(help, In(language, help::kFooter))) << help;
            EXPECT_FALSE(Contains(help, LinesOf(Other(language, help::kFooter)).front())) << help;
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
          "  update                      The whole update: identify, ask, save the settings, load, restore\n",
          "12 some adapters failed\n(several --port), 13 a decision is needed (--settings previous or --settings "
          "adapter),\n14 doctor found a problem, 130 interrupted.\n",
          "  doctor                      Why a port may not reach the adapter: access, holders, the line\n"}},
        {Language::English,
         {"update"},
         {"Usage: ta-verup-cli update [OPTIONS] IMAGE\n", "\nPositionals:\n", "  IMAGE REQUIRED ",
          "  --port PORT ... REQUIRED ", "  --speed 38400|115200        Line speed in bit/s (default 115200)\n",
          "  --settings previous|adapter"}},
        {Language::English, {"backup-settings"}, {"  -o,--output FILE ", "  --port PORT REQUIRED "}},
        {Language::Japanese,
         {},
         {"使い方: ta-verup-cli [オプション] [コマンド]\n", "\nオプション:\n", "\nコマンド:\n",
          "  -h,--help                   このヘルプを表示して終了します\n",
          "  update                      バージョンアップのすべて: 本機の識別、確認、設定値の保存、転送、設定値の書き戻し\n",
          "13 判断が必要（--settings previous か --settings adapter を指定）、14 doctor が問題を\n見つけた、130 中断。\n",
          "  doctor                      本機と通信できない理由を調べます (権限、使用中、回線など)\n"}},
        {Language::Japanese,
         {"update"},
         {"使い方: ta-verup-cli update [オプション] IMAGE\n", "\n引数:\n", "  IMAGE 必須 ", "  --port ポート ... 必須 ",
          "  --speed 38400|115200        通信速度 (bit/s、省略時は 115200)\n", "  --settings previous|adapter"}},
        {Language::Japanese, {"backup-settings"}, {"  -o,--output ファイル ", "  --port ポート 必須 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.language == Language::Japanese ? "ja " : "en ") + (c.command.empty() ? "" : c.command[0]));
        const std::string help = HelpOf(c.language, c.command);
        for (const auto& s : c.shown) EXPECT_TRUE(Contains(help, s)) << s << "\n" << help;
    }
}

// The Japanese help in the program's terms: バージョンアップ (never 更新), 本機, 通信速度, ください
// (never 下さい); and nothing of the English frame.
TEST(Help, JapaneseInTheProgramsTerms) {
    std::string all;
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{}, {"update"}, {"identify"}, {"backup-settings"}, {"restore-settings"},
                                               {"check-image"}, {"status"}, {"list-ports"},
                                               {"doctor"}}) {
        all += HelpOf(Language::Japanese, command);
    }
    for (const char* word : {"更新", "下さい", "Usage", "OPTIONS", "REQUIRED", "Positionals", "Subcommands", "TEXT",
                             "adapter's", "Exit status"}) {
        EXPECT_FALSE(Contains(all, word)) << word;
    }
    for (const char* word : {"バージョンアップ", "本機", "通信速度"}) EXPECT_TRUE(Contains(all, word)) << word;
}

}  // namespace
}  // namespace verup::cli
