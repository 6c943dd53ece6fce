#pragma once
// The subcommands of ta-verup-cli, each with its typed options, and their exit statuses. Every
// command that talks to an adapter runs the engine's own phases (the update run or a part of it)
// through the real-time loop, so the commands, answers, resends and time-outs are the update
// run's.
//
// One file per subcommand (cli/<Name>Command.cpp) holds its function; the grammar
// (cli/Grammar.cpp) fills its options and RunCommand calls it.

#include <string>
#include <vector>

#include "cli/Output.h"
#include "update/Run.h"

namespace verup::cli {

// Exit statuses (the README and the manual page have the table).
enum Exit : int {
    kExitDone = 0,
    kExitInternal = 1,
    kExitUsage = 2,
    kExitImageRefused = 3,
    kExitPortUnusable = 4,
    kExitNoResponse = 5,
    kExitWrongProduct = 6,
    kExitDeclined = 7,
    kExitUpdateFailed = 8,
    kExitRestartNotConfirmed = 9,
    kExitSettingsNotRestored = 10,
    kExitBackupFailed = 11,
    kExitSomeFailed = 12,  // several adapters: not every one was updated
    kExitDecisionNeeded = 13,  // an unfinished update of the port, and no --settings to say which settings
    kExitProblemFound = 14,    // doctor: a check found a problem
    kExitInterrupted = 130,
};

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
struct HistoryOptions {
    std::string port;  // --port: that port's records only (by its name, or its cable's identity)
};
struct ReportOptions {
    std::string output;    // -o; empty: a new file in the current folder (--desktop: the desktop)
    bool desktop = false;  // --desktop: on the user's desktop (the Start menu's entry)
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
// The update history, newest first: every run that reached an adapter (cli/History.h).
int History(Output& out, const HistoryOptions& options);
// The support report: one UTF-8 text file with the program, the system, list-ports, doctor,
// status, the history and the last three run logs, every settings value masked; its path said.
int SupportReport(Output& out, const ReportOptions& options);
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
