// ta-verup-cli: the update utility on the command line. The same engine as the window program
// (the same phases, commands, answers and time-outs), driven by the program's own real-time
// loop, with progress on the terminal, settings backups, run logs and exit statuses.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Grammar.h"
#include "cli/Output.h"
#include "cli/Presenter.h"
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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Before anything loads a DLL: from here on DLLs come from the system folder only, never from
    // the program's own folder (a Downloads folder can hold anything). The program imports known
    // DLLs only; winmm.dll is loaded at run time (platform/SystemLibraries.h).
    verup::syslib::LoadDllsFromSystemFolderOnly();
#endif
    console::Init();

    // The command line read by the grammar, its help in the user's language.
    const Parsed parsed = ParseCommandLine(Arguments(argc, argv), UserLanguage());
    const CommandLine& c = parsed.line;
    switch (parsed.kind) {
        case Parsed::Kind::Help:
            console::Write(stdout, parsed.text);
            return kExitDone;
        case Parsed::Kind::Usage:
        case Parsed::Kind::NoCommand: {
            // A usage error ends as every command does (with --json: a message and the result
            // event); without a command the help comes first.
            if (parsed.kind == Parsed::Kind::NoCommand) console::Write(stderr, parsed.text);
            Output out(parsed.json ? Output::Format::Json : Output::Format::Text, false, false);
            return Presenter(out).UsageError(parsed.kind == Parsed::Kind::NoCommand ? verup::text::kNoCommand : parsed.text);
        }
        case Parsed::Kind::Run: break;
    }
    if (c.version) {
        console::Write(stdout, std::string("ta-verup-cli ") + VERUP_VERSION + "\n");
        return kExitDone;
    }

    console::InstallInterruptHandler();
    Output out(c.json ? Output::Format::Json : Output::Format::Text, c.quiet, console::StdoutIsTerminal());
    try {
        switch (c.command) {
            case Command::Update: return Update(out, c.update);
            case Command::Identify: return Identify(out, c.identify);
            case Command::BackupSettings: return BackupSettings(out, c.backup);
            case Command::RestoreSettings: return RestoreSettings(out, c.restore);
            case Command::CheckImage: return CheckImage(out, c.checkImage);
            case Command::Status: return Status(out, c.status);
            case Command::ListPorts: return ListPorts(out, c.listPorts);
            case Command::Doctor: return Doctor(out, c.doctor);
            case Command::History: return History(out, c.history);
            case Command::Report: return SupportReport(out, c.report);
            case Command::None: break;
        }
    } catch (const std::exception& e) {
        Presenter(out).Show(InternalError{e.what()});
        return kExitInternal;
    }
    return kExitUsage;
}
