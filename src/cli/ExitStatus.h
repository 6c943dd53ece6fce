#pragma once
// The exit statuses of ta-verup-cli, and the one for how a run ended.

#include "update/Outcome.h"
#include "update/Run.h"

namespace verup::cli {

// Exit statuses: update/Outcome.h has the enum (each outcome's status in its row; the README and
// the manual page have the table); its names are the command line's own here too.
using verup::Exit;
using enum verup::Exit;

// The exit status for how a run ended; `interrupted` when Ctrl-C ended it.
int ExitFor(RunOutcome outcome, bool interrupted);

}  // namespace verup::cli
