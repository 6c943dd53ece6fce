#pragma once
// The subcommands of ta-verup-cli and their exit statuses. Every command that talks to an
// adapter runs the engine's own phases (the update run or a part of it) through the real-time
// loop, so the commands, answers, resends and time-outs are the update run's.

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

struct PortChoice {
    std::string port;        // a device, or "auto"
    int speed = 115200;      // 38400 or 115200
};

int CheckImage(Output& out, const std::string& image);
int ListPorts(Output& out);
int Identify(Output& out, PortChoice port);
int BackupSettings(Output& out, PortChoice port, const std::string& file);
int RestoreSettings(Output& out, PortChoice port, const std::string& file, bool force);
// settings: "" (ask, or "previous" without a terminal), "previous" or "adapter".
int Update(Output& out, PortChoice port, const std::string& image, bool yes, const std::string& settings = {});
// Several adapters at once, one run per port on one loop: `ports` holds two or more devices, or
// "all" alone (every offered port whose adapter names the image's product). settings: as for
// Update, except that nothing is asked per port: "" means "previous".
int UpdateMany(Output& out, const std::vector<std::string>& ports, int speed, const std::string& image, bool yes,
               const std::string& settings = {});
// The unfinished updates recorded in the data folder.
int Status(Output& out);

// For doctor: the ports list-ports offers, and one port tried with the identification alone (a
// short wait for the first answer, no log); product and version empty without an answer.
std::vector<std::string> OfferedPortNames();
struct LineAnswer {
    RunOutcome outcome = RunOutcome::None;
    std::string product, version;
};
LineAnswer TryIdentify(const std::string& port, int speed);

// The names given with --port, checked before any port is opened: one device is not named twice
// (by its real path; on Windows by its COM name in any case), a command for one adapter
// (several false) takes one, and "auto" and "all" stand alone. kExitDone, or kExitUsage once
// said why (UsageError).
int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several);
// A usage error (a wrong command line): the text on standard error, or with --json its message
// and the result event with the outcome "usage"; returns kExitUsage.
int UsageError(Output& out, const std::string& text);

}  // namespace verup::cli
