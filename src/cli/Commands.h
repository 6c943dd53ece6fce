#pragma once
// The subcommands of ta-verup-cli, each with its typed options (their exit statuses are in
// cli/ExitStatus.h, the ports they are given in cli/PortNames.h). Every command that talks to an
// adapter runs the engine's own phases (the update run or a part of it) through the real-time
// loop, so the commands, answers, resends and time-outs are the update run's.
//
// One file per subcommand (cli/<Name>Command.cpp) holds its function; the grammar
// (cli/Grammar.cpp) fills its options and cli/main.cpp calls it.

#include <string>
#include <vector>

#include "cli/Output.h"
#include "cli/PortNames.h"

namespace verup::cli {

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
    // Several ports (cli/Gang.h); 0: not given.
    int canary = 0;       // the first N ports first, the rest only when all of them ended done
    int maxFailures = 0;  // no further port started once N have failed
    int jobs = 0;         // at most N ports running at once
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

}  // namespace verup::cli
