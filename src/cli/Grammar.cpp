#include "cli/Grammar.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/HelpTexts.h"

#ifdef _WIN32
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

// Columns a text takes on a terminal: ASCII one, everything else (here: Japanese) two.
std::size_t Columns(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if (c < 0x80) ++n;
        else if ((c & 0xC0) != 0x80) n += 2;  // the first byte of a UTF-8 sequence
    }
    return n;
}

// CLI11's help with its left column measured in terminal columns rather than bytes, so that
// Japanese in it (ポート, 必須) keeps the descriptions in line.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        return Line(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        return Line(sub->get_display_name(true), sub->get_description());
    }

private:
    // The name indented by two, the description from the column on (on the next line when the
    // name reaches it), its further lines indented to the column.
    std::string Line(const std::string& name, const std::string& description) const {
        const std::size_t column = get_column_width();
        std::string out = "  " + name;
        if (!description.empty()) {
            const std::size_t used = Columns(out);
            if (used >= column) out += "\n" + std::string(column, ' ');
            else out += std::string(column - used, ' ');
            for (const char c : description) {
                out.push_back(c);
                if (c == '\n') out += std::string(column, ' ');
            }
        }
        return out + "\n";
    }
};

const char* In(Language language, const help::Text& text) { return language == Language::Japanese ? text.ja : text.en; }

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
    app.footer(t(help::kFooter));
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
        return sub;
    };
    // The values' own words stand in the left column as they are typed; the checks' own
    // descriptions are left out for them.
    auto speed = [&](CLI::App* cmd) {
        cmd->add_option("--speed", chosen.port.speed, t(help::kSpeed))
            ->type_name("38400|115200")
            ->check(CLI::IsMember({38400, 115200}).description(""));
    };
    // The commands for one adapter take --port once; it is gathered as often as given so that two
    // are said in the program's words, naming them (CheckPortNames).
    auto port = [&](CLI::App* cmd) {
        cmd->add_option("--port", chosen.ports, t(help::kPort))
            ->required()
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)
            ->type_name(t(help::kArgPort));
        speed(cmd);
    };

    update = command("update", help::kUpdate);
    update->add_option("IMAGE", chosen.image, t(help::kImage))->required()->type_name("");
    // Repeated, it updates several adapters at once; one value per --port.
    update->add_option("--port", chosen.updatePorts, t(help::kUpdatePort))
        ->required()
        ->allow_extra_args(false)
        ->type_name(t(help::kArgPort));
    speed(update);
    update->add_flag("--yes,-y", chosen.yes, t(help::kYes));
    update->add_option("--settings", chosen.settings, t(help::kSettings))
        ->type_name("previous|adapter")
        ->check(CLI::IsMember({"previous", "adapter"}).description(""));

    identify = command("identify", help::kIdentify);
    port(identify);

    backup = command("backup-settings", help::kBackup);
    port(backup);
    backup->add_option("-o,--output", chosen.outFile, t(help::kOutput))->type_name(t(help::kArgFile));

    restore = command("restore-settings", help::kRestore);
    restore->add_option("FILE", chosen.settingsFile, t(help::kSettingsFile))->required()->type_name("");
    port(restore);
    restore->add_flag("--force", chosen.force, t(help::kForce));

    check = command("check-image", help::kCheckImage);
    check->add_option("IMAGE", chosen.checkFile, t(help::kImage))->required()->type_name("");

    status = command("status", help::kStatus);
    list = command("list-ports", help::kListPorts);
    doctor = command("doctor", help::kDoctor);
    doctor->add_option("--port", chosen.doctorPort, t(help::kDoctorPort))->type_name(t(help::kArgPort));
}

}  // namespace verup::cli
