#pragma once
// The exit statuses of ta-verup-cli, and the one for how a run ended.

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

}  // namespace verup::cli
