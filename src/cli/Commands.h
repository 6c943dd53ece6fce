#pragma once
// The subcommands of ta-verup-cli, each with its typed options, and their exit statuses. Every
// command that talks to an adapter runs the engine's own phases (the update run or a part of it)
// through the real-time loop, so the commands, answers, resends and time-outs are the update
// run's.
//
// One file per subcommand (cli/<Name>Command.cpp) holds its function; the grammar
// (cli/Grammar.cpp) fills its options and cli/main.cpp calls it.

#include <string>
#include <vector>

#include "cli/Output.h"
#include "update/Run.h"

namespace verup::cli {

// Exit statuses: update/Outcome.h has the enum (each outcome's status in its row); its names are
// the command line's own here too.
using verup::Exit;
using enum verup::Exit;

// The exit status for how a run ended; `interrupted` when Ctrl-C ended it.
int ExitFor(RunOutcome outcome, bool interrupted);

// One port, once its name is settled.
struct PortChoice {
    std::string port;        // a device, or "auto"
    int speed = 115200;      // 38400 or 115200
};

// --port as given (each time it was given) and --speed.
struct PortOptions {
    std::vector<std::string> ports;
    int speed = 115200;
};

struct CheckImageOptions {
    std::string image;
};
struct ListPortsOptions {};
struct IdentifyOptions {
    PortOptions port;
};
struct BackupSettingsOptions {
    PortOptions port;
    std::string output;  // -o; empty: the data folder's settings folder
};
struct RestoreSettingsOptions {
    PortOptions port;
    std::string file;
    bool force = false;
};
struct UpdateOptions {
    PortOptions port;    // one device, "auto", several devices, or "all"
    std::string image;
    bool yes = false;
    std::string settings;  // "" (ask, or "previous" without a terminal), "previous" or "adapter"
    std::string sha256;            // the image's digest to check it against (64 hex digits)
    bool allowUnverified = false;  // load an image that no digest list names
    bool reinstall = false;        // load the image into an adapter that already runs its version
    bool allowOlder = false;       // load an image older than the adapter's version
};
struct StatusOptions {
    std::string close;  // --close: the unfinished-run record to close (its path or file name)
};
struct DoctorOptions {
    std::string port;  // empty: every port the system lists (no line check)
};

int CheckImage(Output& out, const CheckImageOptions& options);
int ListPorts(Output& out, const ListPortsOptions& options);
int Identify(Output& out, const IdentifyOptions& options);
int BackupSettings(Output& out, const BackupSettingsOptions& options);
int RestoreSettings(Output& out, const RestoreSettingsOptions& options);
// One adapter, or several at once (cli/Gang.h) when --port is given more than once or is "all".
int Update(Output& out, const UpdateOptions& options);
// The unfinished updates recorded in the data folder; with --close, that record closed on purpose
// (its backup kept and named), or refused with kExitImageRefused when it is none.
int Status(Output& out, const StatusOptions& options);
// Why a port may not reach the adapter: the host's checks around each port (diagnose/Diagnose.h)
// and, for a port named with --port, the line itself (the modem lines, the run's first command
// and the identification at 115,200 and 38,400 bit/s). One finding per check and port (text, or
// one "check" event each with --json); kExitDone when nothing is a problem, kExitProblemFound
// otherwise.
int Doctor(Output& out, const DoctorOptions& options);

// The names given with --port, checked before any port is opened: one device is not named twice
// (by its real path; on Windows by its COM name in any case), a command for one adapter
// (several false) takes one, and "auto" and "all" stand alone. kExitDone, or kExitUsage once
// said why (Presenter::UsageError).
int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several);

}  // namespace verup::cli
