// ta-verup-cli: the update utility on the command line. The same engine as the window program
// (the same phases, commands, answers and time-outs), driven by the program's own real-time
// loop, with progress on the terminal, settings backups, run logs and exit statuses.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/DoctorCommand.h"
#include "cli/Console.h"
#include "cli/Grammar.h"
#include "cli/Output.h"
#include "platform/SystemLibraries.h"

#ifdef _WIN32
#include "platform/WideText.h"
#include "platform/WindowsApi.h"
#include <shellapi.h>
#endif

using namespace verup::cli;

namespace {

// The arguments as UTF-8 (Windows hands argv over in the ANSI code page).
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (w != nullptr) {
        for (int i = 0; i < n; ++i) args.push_back(verup::Narrow(w[i]));
        LocalFree(w);
        return args;
    }
#endif
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// --json anywhere before "--": a command line that cannot be parsed still ends as --json asked.
bool JsonAsked(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--json") return true;
    return false;
}

// A command line the parser refused: the program's words, the parser's, and where the usage is.
std::string UsageText(const CLI::App& app, const std::string& why) {
    std::string command = "ta-verup-cli";
    for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
    return std::string(verup::text::kUsageWrong) + "\n" + why + "\n" + verup::text::kUsageHelp + command + " --help";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Before anything loads a DLL: from here on DLLs come from the system folder only, never from
    // the program's own folder (a Downloads folder can hold anything). The program imports known
    // DLLs only; winmm.dll is loaded at run time (platform/SystemLibraries.h).
    verup::syslib::LoadDllsFromSystemFolderOnly();
#endif
    console::Init();

    // The grammar, its help in the user's language.
    Grammar grammar(UserLanguage());
    CLI::App& app = grammar.app;
    Choices& c = grammar.chosen;

    std::vector<std::string> args = Arguments(argc, argv);
    std::vector<const char*> cargs;
    for (const auto& a : args) cargs.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(cargs.size()), cargs.data());
    } catch (const CLI::ParseError& e) {
        // --help: the parser prints it and the program ends well.
        if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kExitDone : kExitUsage;
        // Anything else is a usage error, and ends as every command does (with --json: a message
        // and the result event).
        Output out(JsonAsked(args) ? Output::Format::Json : Output::Format::Text, false, false);
        return UsageError(out, UsageText(app, e.what()));
    }
    if (c.version) {
        std::printf("ta-verup-cli %s\n", VERUP_VERSION);
        return kExitDone;
    }
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stderr);
        Output out(c.json ? Output::Format::Json : Output::Format::Text, false, false);
        return UsageError(out, verup::text::kNoCommand);
    }

    console::InstallInterruptHandler();
    Output out(c.json ? Output::Format::Json : Output::Format::Text, c.quiet, console::StdoutIsTerminal());
    try {
        PortChoice port = c.port;
        if (grammar.identify->parsed() || grammar.backup->parsed() || grammar.restore->parsed()) {
            if (const int rc = CheckPortNames(out, c.ports, false); rc != kExitDone) return rc;
            port.port = c.ports.front();
        }
        if (grammar.update->parsed()) {
            if (c.updatePorts.size() == 1 && c.updatePorts.front() != "all")
                return Update(out, PortChoice{c.updatePorts.front(), port.speed}, c.image, c.yes, c.settings);
            return UpdateMany(out, c.updatePorts, port.speed, c.image, c.yes, c.settings);
        }
        if (grammar.status->parsed()) return Status(out);
        if (grammar.identify->parsed()) return Identify(out, port);
        if (grammar.backup->parsed()) return BackupSettings(out, port, c.outFile);
        if (grammar.restore->parsed()) return RestoreSettings(out, port, c.settingsFile, c.force);
        if (grammar.check->parsed()) return CheckImage(out, c.checkFile);
        if (grammar.list->parsed()) return ListPorts(out);
        if (grammar.doctor->parsed()) return Doctor(out, DoctorOptions{c.doctorPort});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ta-verup-cli: %s\n", e.what());
        out.Event({{"event", "result"}, {"outcome", "internal-error"}, {"exit_code", kExitInternal}, {"text", e.what()}},
                  true);
        return kExitInternal;
    }
    return kExitUsage;
}
