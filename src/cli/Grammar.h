#pragma once
// The command line of ta-verup-cli: its commands and options (CLI11) with the values they fill
// in, and its help in the user's language (the texts: cli/HelpTexts.h). main() parses with it;
// the tests build it to read its help.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/Commands.h"

namespace verup::cli {

enum class Language { English, Japanese };

// The help's language: Japanese when the user's is, English otherwise. On Windows the user's
// interface language; elsewhere the first of LC_ALL, LC_MESSAGES and LANG that is set (and not
// empty), Japanese when it starts with "ja".
Language UserLanguage();

// The subcommands.
enum class Command {
    None, Update, Identify, BackupSettings, RestoreSettings, CheckImage, Status, ListPorts, Doctor,
    History, Report,
};

// What the command line says, as parsed: the options of every subcommand (those of the one
// chosen are filled in).
struct CommandLine {
    Command command = Command::None;
    bool json = false;
    bool quiet = false;
    bool version = false;
    UpdateOptions update;
    IdentifyOptions identify;
    BackupSettingsOptions backup;
    RestoreSettingsOptions restore;
    CheckImageOptions checkImage;
    StatusOptions status;
    ListPortsOptions listPorts;
    DoctorOptions doctor;
    HistoryOptions history;
    ReportOptions report;
};

// The grammar, built once; the commands are reached by their pointers (parsed() after parse).
class Grammar {
public:
    explicit Grammar(Language language);
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    CLI::App app;
    CommandLine chosen;
    CLI::App* update = nullptr;
    CLI::App* identify = nullptr;
    CLI::App* backup = nullptr;
    CLI::App* restore = nullptr;
    CLI::App* check = nullptr;
    CLI::App* status = nullptr;
    CLI::App* list = nullptr;
    CLI::App* doctor = nullptr;
    CLI::App* history = nullptr;
    CLI::App* report = nullptr;

    // The command chosen once parsed.
    Command Chosen() const;
};

// A command line parsed: what to run, the help asked for, or a usage error.
struct Parsed {
    enum class Kind {
        Run,        // `line` says what to run (or --version: line.version)
        Help,       // --help: `text` is the help, printed on standard output; the program ends well
        NoCommand,  // no subcommand: `text` is the help, for standard error; then a usage error
        Usage,      // `text` is the usage error (the program's words, the parser's, where the help is)
    };
    Kind kind = Kind::Usage;
    CommandLine line;
    std::string text;
    bool json = false;  // --json anywhere before "--" (also on a command line that cannot be parsed)
};

// What the parser refused, said in `language`: in Japanese by the error's kind (a required
// option or argument missing, an option without its value, an argument not expected, a value
// not taken), naming the option and what it takes; in English the parser's own words.
std::string ParserErrorText(const CLI::ParseError& e, const CLI::App& app, Language language);

// Text wrapped to `width` columns (a Japanese character takes two): at a space, or between two
// Japanese characters (never before 、。」） and the like, never after an opening bracket),
// never inside a word; a line break in the text is kept. The lines after the first are indented
// by `indent` spaces (not counted in the width).
std::string WrapText(const std::string& text, int width, int indent);

// The arguments (program name first, UTF-8) read by the grammar in `language`.
Parsed ParseCommandLine(const std::vector<std::string>& args, Language language);

}  // namespace verup::cli
