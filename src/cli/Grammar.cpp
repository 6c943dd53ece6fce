#include "cli/Grammar.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "cli/CliTexts.h"
#include "cli/HelpTexts.h"
#include "cli/PortNames.h"
#include "cli/TextHelpers.h"

#ifdef _WIN32
#include "platform/WideText.h"
#include "platform/WindowsApi.h"
#endif

namespace verup::cli {

Language UserLanguage() {
#ifdef _WIN32
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::Japanese : Language::English;
#else
    // As the C library picks the language of its messages: LC_ALL over LC_MESSAGES over LANG,
    // an empty value as if it were not set.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return std::strncmp(value, "ja", 2) == 0 ? Language::Japanese : Language::English;
    }
    return Language::English;
#endif
}

namespace {

// The help's width: an 80-column terminal.
constexpr int kHelpWidth = 80;

}  // namespace

std::string WrapText(const std::string& text, int width, int indent) {
    // Pieces that are never broken: a run of ASCII characters without a space (a word, an option,
    // a path), a Japanese character with the punctuation that may not start a line after it
    // (、。」） and the like) and the opening brackets before it. A line breaks at a space, or
    // between two pieces of Japanese.
    struct Piece {
        std::string text;
        bool spaceBefore = false;
    };
    auto isOpening = [](const std::string& ch) {
        return ch == "(" || ch == "[" || ch == "\"" || ch == "「" || ch == "（" || ch == "『" || ch == "“";
    };
    auto noBreakBefore = [](const std::string& ch) {
        static const char* const kClosing[] = {"、", "。", "」", "）", "』", "，", "．", "・", "ー", "：", "”", "…",
                                               "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ", "ゃ", "ゅ", "ょ", "ゎ",
                                               "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ", "ョ", "ヮ", "ヵ", "ヶ"};
        for (const char* c : kClosing)
            if (ch == c) return true;
        return ch == ")" || ch == "]" || ch == "," || ch == "." || ch == ":" || ch == ";" || ch == "!" || ch == "?";
    };
    std::string out;
    std::size_t start = 0;
    bool firstParagraph = true;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        std::vector<Piece> pieces;
        bool space = false;
        std::string last;  // the last character taken
        for (std::size_t i = 0; i < paragraph.size();) {
            const auto c = static_cast<unsigned char>(paragraph[i]);
            const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            const std::string ch = paragraph.substr(i, n);
            i += n;
            if (ch == " ") {
                space = true;
                continue;
            }
            const bool ascii = c < 0x80;
            const bool lastAscii = !last.empty() && static_cast<unsigned char>(last[0]) < 0x80;
            const bool join = !pieces.empty() && !space &&
                              ((ascii && lastAscii) || noBreakBefore(ch) || isOpening(last));
            if (join) {
                pieces.back().text += ch;
            } else {
                pieces.push_back({ch, space});
            }
            space = false;
            last = ch;
        }
        if (!firstParagraph) out += "\n" + std::string(static_cast<std::size_t>(indent), ' ');
        firstParagraph = false;
        int used = 0;
        for (const Piece& piece : pieces) {
            const int w = Columns(piece.text);
            const int gap = used > 0 && piece.spaceBefore ? 1 : 0;
            if (used > 0 && used + gap + w > width) {
                out += "\n" + std::string(static_cast<std::size_t>(indent), ' ');
                used = 0;
            } else if (gap > 0) {
                out += " ";
                used += 1;
            }
            out += piece.text;
            used += w;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

namespace {

// CLI11's help with its left column measured in terminal columns rather than bytes, so that
// Japanese in it (ポート, 必須) keeps the descriptions in line, and every text wrapped to 80
// columns at a space or between Japanese characters, never inside a word.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        return Line(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        return Line(sub->get_display_name(true), sub->get_description());
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string d = app->get_description();
        return d.empty() ? std::string() : WrapText(d, kHelpWidth, 0) + "\n";
    }
    std::string make_footer(const CLI::App* app) const override {
        const std::string f = app->get_footer();
        return f.empty() ? std::string() : WrapText(f, kHelpWidth, 0) + "\n";
    }

private:
    // The name indented by two, the description from the column on (on the next line when the
    // name reaches it), its further lines indented to the column.
    std::string Line(const std::string& name, const std::string& description) const {
        const std::size_t column = get_column_width();
        std::string out = "  " + name;
        if (!description.empty()) {
            const auto used = static_cast<std::size_t>(Columns(out));
            if (used >= column) out += "\n" + std::string(column, ' ');
            else out += std::string(column - used, ' ');
            out += WrapText(description, kHelpWidth - static_cast<int>(column), static_cast<int>(column));
        }
        return out + "\n";
    }
};

const char* In(Language language, const help::Text& text) { return language == Language::Japanese ? text.ja : text.en; }

// Where the guide is, as a user of this system finds it: on Windows the Start menu's entry and the
// installed guide beside the program, elsewhere the manual page.
std::string GuidePointer(Language language) {
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    const std::size_t slash = buf.find_last_of(L"\\/");
    const std::string folder = slash == std::wstring::npos ? std::string() : verup::Narrow(buf.substr(0, slash + 1));
    return std::string(In(language, help::kGuideWindows)) + "\n" + folder + "guide\\guide.html";
#else
    return In(language, help::kGuideManual);
#endif
}

}  // namespace

Grammar::Grammar(Language language) : app(In(language, help::kProgram), "ta-verup-cli") {
    auto t = [language](const help::Text& text) { return std::string(In(language, text)); };

    // The help's frame in the language, set before the commands are added: they take the
    // formatter, the options' group, the commands' group and the footer from the program.
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->label("Usage", t(help::kUsageLabel));
    formatter->label("OPTIONS", t(help::kOptionsLabel));
    formatter->label("SUBCOMMAND", t(help::kCommandLabel));
    formatter->label("REQUIRED", t(help::kRequiredLabel));
    formatter->label("Positionals", t(help::kPositionalsGroup));
    app.formatter(formatter);
    app.option_defaults()->group(t(help::kOptionsGroup));
    app.set_help_flag("-h,--help", t(help::kHelp));
    app.group(t(help::kCommandsGroup));
    app.footer(t(help::kFooter) + "\n" + GuidePointer(language));
    app.require_subcommand(0, 1);
    // --json and --quiet are taken before or after the command.
    app.fallthrough();
    app.add_flag("--json", chosen.json, t(help::kJson));
    app.add_flag("--quiet", chosen.quiet, t(help::kQuiet));
    app.add_flag("--version", chosen.version, t(help::kVersion));

    auto command = [&](const char* name, const help::Text& description) {
        CLI::App* sub = app.add_subcommand(name, t(description));
        // Its help flag was made before it took the options' group from the program.
        sub->set_help_flag("-h,--help", t(help::kHelp));
        // Taken after the command as before it (the program's own flags), and so listed in the
        // command's help.
        sub->add_flag("--json", chosen.json, t(help::kJson));
        sub->add_flag("--quiet", chosen.quiet, t(help::kQuiet));
        return sub;
    };
    // The values' own words stand in the left column as they are typed; the checks' own
    // descriptions are left out for them.
    auto speed = [&](CLI::App* cmd, int& value) {
        cmd->add_option("--speed", value, t(help::kSpeed))
            ->type_name("38400|115200")
            ->check(CLI::IsMember({38400, 115200}).description(""));
    };
    // A port's name is never an option: "--port --json" is a --port without its name, not a port
    // called "--json" (the --json meant would be lost).
    const CLI::Validator portName(
        [](std::string& value) {
            return value.rfind("--", 0) == 0 ? std::string(text::kPortNameIsAnOption) + value : std::string();
        },
        "", "");
    // The commands for one adapter take --port once; it is gathered as often as given so that two
    // are said in the program's words, naming them (CheckPortNames).
    auto port = [&](CLI::App* cmd, PortOptions& options) {
        cmd->add_option("--port", options.ports, t(help::kPort))
            ->required()
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)
            ->check(portName)
            ->type_name(t(help::kArgPort));
        speed(cmd, options.speed);
    };

    update = command("update", help::kUpdate);
    update->add_option(t(help::kArgImage), chosen.update.image, t(help::kImage))->required()->type_name("");
    // Repeated, it updates several adapters at once; one value per --port.
    update->add_option("--port", chosen.update.port.ports, t(help::kUpdatePort))
        ->required()
        ->allow_extra_args(false)
        ->check(portName)
        ->type_name(t(help::kArgPort));
    speed(update, chosen.update.port.speed);
    update->add_flag("--yes,-y", chosen.update.yes, t(help::kYes));
    update->add_option("--settings", chosen.update.settings, t(help::kSettings))
        ->type_name("previous|adapter")
        ->check(CLI::IsMember({"previous", "adapter"}).description(""));
    update->add_option("--sha256", chosen.update.sha256, t(help::kSha256))->type_name("HEX");
    update->add_flag("--allow-unverified", chosen.update.allowUnverified, t(help::kAllowUnverified));
    update->add_flag("--reinstall", chosen.update.reinstall, t(help::kReinstall));
    update->add_flag("--allow-older", chosen.update.allowOlder, t(help::kAllowOlder));
    // The staged start of several ports: a count of ports each, from 1; anything else is said in
    // the program's words (the count against the ports is the gang's to check, cli/Gang.cpp).
    const CLI::Validator count(
        [](std::string& v) {
            const bool digits = !v.empty() && v.size() <= 6 && v.find_first_not_of("0123456789") == std::string::npos;
            return digits && std::stoi(v) >= 1 ? std::string() : text::kCountNotANumber + v;
        },
        "", "");
    update->add_option("--canary", chosen.update.canary, t(help::kCanary))->type_name("N")->check(count);
    update->add_option("--max-failures", chosen.update.maxFailures, t(help::kMaxFailures))->type_name("N")->check(count);
    update->add_option("--jobs", chosen.update.jobs, t(help::kJobs))->type_name("N")->check(count);

    identify = command("identify", help::kIdentify);
    port(identify, chosen.identify.port);

    backup = command("backup-settings", help::kBackup);
    port(backup, chosen.backup.port);
    backup->add_option("-o,--output", chosen.backup.output, t(help::kOutput))->type_name(t(help::kArgFile));

    restore = command("restore-settings", help::kRestore);
    restore->add_option(t(help::kArgSettingsFile), chosen.restore.file, t(help::kSettingsFile))->required()->type_name("");
    port(restore, chosen.restore.port);
    restore->add_flag("--force", chosen.restore.force, t(help::kForce));

    check = command("check-image", help::kCheckImage);
    check->add_option(t(help::kArgImage), chosen.checkImage.image, t(help::kImage))->required()->type_name("");

    status = command("status", help::kStatus);
    status->add_option("--close", chosen.status.close, t(help::kStatusClose))->type_name(t(help::kArgJournal));
    list = command("list-ports", help::kListPorts);
    doctor = command("doctor", help::kDoctor);
    doctor->add_option("--port", chosen.doctor.port, t(help::kDoctorPort))->check(portName)->type_name(t(help::kArgPort));
    history = command("history", help::kHistory);
    history->add_option("--port", chosen.history.port, t(help::kHistoryPort))->check(portName)->type_name(t(help::kArgPort));
    report = command("report", help::kReport);
    report->add_option("-o,--output", chosen.report.output, t(help::kReportOutput))->type_name(t(help::kArgFile));
    report->add_flag("--desktop", chosen.report.desktop, t(help::kReportDesktop));
}

Command Grammar::Chosen() const {
    if (update->parsed()) return Command::Update;
    if (identify->parsed()) return Command::Identify;
    if (backup->parsed()) return Command::BackupSettings;
    if (restore->parsed()) return Command::RestoreSettings;
    if (check->parsed()) return Command::CheckImage;
    if (status->parsed()) return Command::Status;
    if (list->parsed()) return Command::ListPorts;
    if (doctor->parsed()) return Command::Doctor;
    if (history->parsed()) return Command::History;
    if (report->parsed()) return Command::Report;
    return Command::None;
}

namespace {

// --json anywhere before "--": a command line that cannot be parsed still ends as --json asked.
bool JsonAsked(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--json") return true;
    return false;
}

// The command the parser had reached: the last subcommand named, else the program.
const CLI::App* Reached(const CLI::App& app) {
    const CLI::App* at = &app;
    for (;;) {
        const std::vector<CLI::App*> subs = at->get_subcommands();
        if (subs.empty()) return at;
        at = subs.back();
    }
}

// The option of `cmd` (or of the program) whose name the parser's words start with, as its
// errors about one option do ("--port: ...").
const CLI::Option* NamedOption(const CLI::App& app, const CLI::App& cmd, const std::string& what) {
    for (const CLI::App* in : {&cmd, &app}) {
        for (const CLI::Option* opt : in->get_options()) {
            const std::string name = opt->get_name(false, true);
            for (const std::string& n : {opt->get_name(), name}) {
                if (!n.empty() && what.rfind(n + ":", 0) == 0) return opt;
            }
        }
    }
    return nullptr;
}

// The option as the user types it, and what it takes: its word ("ポート"), or its values as
// choices ("38400 か 115200", "a、b、c のどれか").
std::string OptionName(const CLI::Option* opt) { return opt->get_name(); }
// A particle after a word: behind ASCII with a space ("115200 を"), behind Japanese without.
std::string Then(const std::string& word, const char* particle) {
    const bool ascii = !word.empty() && static_cast<unsigned char>(word.back()) < 0x80;
    return word + (ascii ? " " : "") + particle;
}
std::string Takes(const CLI::Option* opt) {
    const std::string type = opt->get_type_name();
    std::vector<std::string> choices;
    for (std::size_t at = 0;;) {
        const std::size_t bar = type.find('|', at);
        choices.push_back(type.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (choices.size() == 2) return choices[0] + " か " + choices[1];
    if (choices.size() > 2) {
        std::string list;
        for (const std::string& c : choices) list += (list.empty() ? "" : "、") + c;
        return list + " のどれか";
    }
    return type;
}

}  // namespace

std::string ParserErrorText(const CLI::ParseError& e, const CLI::App& app, Language language) {
    const std::string what = e.what();
    if (language != Language::Japanese) return what;
    const CLI::App& cmd = *Reached(app);
    // By the error's kind; the option it is about found among the command's options.
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        for (const CLI::Option* opt : cmd.get_options()) {
            if (opt->get_required() && opt->count() == 0) {
                return opt->get_positional() ? "「" + opt->get_name() + "」を指定してください。"
                                             : OptionName(opt) + " で" + Then(Takes(opt), "を指定してください。");
            }
        }
        return "必要な指定が足りません。";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        if (const CLI::Option* opt = NamedOption(app, cmd, what)) {
            if (opt->get_type_size_max() == 0) return OptionName(opt) + " には値を付けられません。";
            return OptionName(opt) + " の後に" + Then(Takes(opt), "を続けてください。");
        }
        return "オプションの値の数が合いません。";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        std::vector<std::string> extras = app.remaining(true);
        std::string list;
        for (const std::string& x : extras) list += (list.empty() ? "" : " ") + x;
        if (list.empty()) {
            const std::size_t colon = what.find(": ");
            if (colon != std::string::npos) list = what.substr(colon + 2);
        }
        return "使えない引数があります: " + list;
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr ||
        dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
        if (const CLI::Option* opt = NamedOption(app, cmd, what)) {
            const std::string name = opt->get_name(false, true);
            const std::string prefix = (what.rfind(opt->get_name() + ":", 0) == 0 ? opt->get_name() : name) + ": ";
            const std::string own = what.substr(prefix.size());
            // The program's own check speaks Japanese already (a port name that is an option).
            if (own.rfind(text::kPortNameIsAnOption, 0) == 0) return OptionName(opt) + ": " + own;
            std::string value;
            if (!opt->results().empty()) value = opt->results().back();
            if (opt->get_type_size_max() == 0) return OptionName(opt) + " には値を付けられません。";
            return OptionName(opt) + " の値" + (value.empty() ? std::string() : " " + value) + " は使えません。" +
                   Then(Takes(opt), "を指定してください。");
        }
        return "値を読み取れません。";
    }
    return "コマンドラインを読み取れません。";
}

namespace {

// A command line the parser refused: the program's words, the parser's (in the user's language),
// and where the usage is.
std::string UsageText(const CLI::App& app, const std::string& why) {
    std::string command = "ta-verup-cli";
    for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
    return std::string(text::kUsageWrong) + "\n" + why + "\n" + text::kUsageHelp + command + " --help";
}

}  // namespace

Parsed ParseCommandLine(const std::vector<std::string>& args, Language language) {
    Grammar grammar(language);
    Parsed parsed;
    parsed.json = JsonAsked(args);
    std::vector<const char*> cargs;
    for (const auto& a : args) cargs.push_back(a.c_str());
    try {
        grammar.app.parse(static_cast<int>(cargs.size()), cargs.data());
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help: the help of the command it follows.
            std::ostringstream help;
            std::ostringstream ignored;
            grammar.app.exit(e, help, ignored);
            parsed.kind = Parsed::Kind::Help;
            parsed.text = help.str();
            return parsed;
        }
        parsed.kind = Parsed::Kind::Usage;
        parsed.text = UsageText(grammar.app, ParserErrorText(e, grammar.app, language));
        return parsed;
    }
    parsed.line = grammar.chosen;
    parsed.line.command = grammar.Chosen();
    parsed.json = parsed.line.json;
    if (parsed.line.command == Command::None && !parsed.line.version) {
        parsed.kind = Parsed::Kind::NoCommand;
        parsed.text = grammar.app.help();
        return parsed;
    }
    parsed.kind = Parsed::Kind::Run;
    return parsed;
}

}  // namespace verup::cli
