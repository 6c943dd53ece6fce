// ta-verup-cli: the update utility on the command line. The same engine as the window program
// (the same phases, commands, answers and time-outs), driven by the program's own real-time
// loop, with progress on the terminal, settings backups, run logs and exit statuses.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "update/SystemLibraries.h"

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

const char* kFooter =
    "Exit status: 0 done, 1 internal error, 2 usage, 3 image (or settings file) refused, 4 port\n"
    "unusable, 5 no or invalid response, 6 wrong product, 7 declined, 8 update failed, 9 restart\n"
    "not confirmed, 10 settings not restored, 11 settings backup not saved, 12 some adapters failed\n"
    "(several --port), 130 interrupted.\n"
    "Manual: man ta-verup-cli";

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Before anything loads a DLL: from here on DLLs come from the system folder only, never from
    // the program's own folder (a Downloads folder can hold anything). The program imports known
    // DLLs only; winmm.dll is loaded at run time (update/SystemLibraries.h).
    verup::syslib::LoadDllsFromSystemFolderOnly();
#endif
    console::Init();

    CLI::App app{"Updates the firmware of an ISDN terminal adapter on a serial line and keeps its settings.",
                 "ta-verup-cli"};
    app.footer(kFooter);
    app.require_subcommand(0, 1);
    // --json and --quiet are taken before or after the command.
    app.fallthrough();
    bool json = false;
    bool quiet = false;
    bool version = false;
    app.add_flag("--json", json, "One JSON object per event on standard output");
    app.add_flag("--quiet", quiet, "Print nothing but errors and the result");
    app.add_flag("--version", version, "Print the program's name and version and exit");

    PortChoice port;
    // The commands for one adapter take --port once; it is gathered as often as given so that two
    // are said in the program's words, naming them (CheckPortNames).
    std::vector<std::string> ports;
    auto addPort = [&](CLI::App* cmd) {
        cmd->add_option("--port", ports, "Serial device (e.g. /dev/ttyUSB0, COM3), or \"auto\" to try each listed port")
            ->required()
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)
            ->type_name("TEXT");
        cmd->add_option("--speed", port.speed, "Line speed in bit/s (default 115200)")
            ->check(CLI::IsMember({38400, 115200}));
    };

    std::string image;
    bool yes = false;
    std::vector<std::string> updatePorts;
    CLI::App* update = app.add_subcommand("update", "The whole update: identify, ask, save the settings, load, restore");
    update->add_option("IMAGE", image, "Firmware image file")->required();
    // Repeated, it updates several adapters at once; one value per --port.
    update
        ->add_option("--port", updatePorts,
                     "Serial device (e.g. /dev/ttyUSB0, COM3), \"auto\" to try each listed port; repeated, or \"all\" "
                     "(every listed port whose adapter is the image's product), to update several adapters at once")
        ->required()
        ->allow_extra_args(false);
    update->add_option("--speed", port.speed, "Line speed in bit/s (default 115200)")->check(CLI::IsMember({38400, 115200}));
    update->add_flag("--yes,-y", yes, "Answer the version question with yes");
    std::string settingsChoice;
    update->add_option("--settings", settingsChoice,
                       "After an unfinished update of the adapter: put back the settings saved then (previous, the "
                       "default without a terminal) or the adapter's own (adapter)")
        ->check(CLI::IsMember({"previous", "adapter"}));

    CLI::App* identify = app.add_subcommand("identify", "Print the adapter's product ID and firmware version");
    addPort(identify);

    std::string outFile;
    CLI::App* backup = app.add_subcommand("backup-settings", "Save the adapter's settings listing to a file");
    addPort(backup);
    backup->add_option("-o,--output", outFile, "The file to write (default: a new backup in the data folder)");

    std::string settingsFile;
    bool force = false;
    CLI::App* restore = app.add_subcommand("restore-settings", "Send a saved settings listing back to the adapter");
    restore->add_option("FILE", settingsFile, "Saved settings (PRODUCT_VERSION_YYYYMMDD-HHMMSS.txt)")->required();
    addPort(restore);
    restore->add_flag("--force", force, "Restore even when the file's name does not name the adapter's product");

    std::string checkFile;
    CLI::App* check = app.add_subcommand("check-image", "Print what a firmware image's header says, or why it is refused");
    check->add_option("IMAGE", checkFile, "Firmware image file")->required();

    CLI::App* status = app.add_subcommand("status", "List the updates that did not finish (their saved settings)");

    CLI::App* list = app.add_subcommand("list-ports", "Print the serial ports the program offers");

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
    if (version) {
        std::printf("ta-verup-cli %s\n", VERUP_VERSION);
        return kExitDone;
    }
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stderr);
        Output out(json ? Output::Format::Json : Output::Format::Text, false, false);
        return UsageError(out, verup::text::kNoCommand);
    }

    console::InstallInterruptHandler();
    Output out(json ? Output::Format::Json : Output::Format::Text, quiet, console::StdoutIsTerminal());
    try {
        if (identify->parsed() || backup->parsed() || restore->parsed()) {
            if (const int rc = CheckPortNames(out, ports, false); rc != kExitDone) return rc;
            port.port = ports.front();
        }
        if (update->parsed()) {
            if (updatePorts.size() == 1 && updatePorts.front() != "all")
                return Update(out, PortChoice{updatePorts.front(), port.speed}, image, yes, settingsChoice);
            return UpdateMany(out, updatePorts, port.speed, image, yes, settingsChoice);
        }
        if (status->parsed()) return Status(out);
        if (identify->parsed()) return Identify(out, port);
        if (backup->parsed()) return BackupSettings(out, port, outFile);
        if (restore->parsed()) return RestoreSettings(out, port, settingsFile, force);
        if (check->parsed()) return CheckImage(out, checkFile);
        if (list->parsed()) return ListPorts(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ta-verup-cli: %s\n", e.what());
        out.Event({{"event", "result"}, {"outcome", "internal-error"}, {"exit_code", kExitInternal}, {"text", e.what()}},
                  true);
        return kExitInternal;
    }
    return kExitUsage;
}
