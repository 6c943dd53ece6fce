// The exit status for how a run ended: the outcome's row says it.

#include "cli/ExitStatus.h"

namespace verup::cli {

int ExitFor(RunOutcome outcome, bool interrupted) {
    if (interrupted && outcome == RunOutcome::Cancelled) return kExitInterrupted;
    const OutcomeFacts* facts = FactsOf(outcome);
    if (facts != nullptr) return facts->exitStatus;
    return kExitInternal;
}

}  // namespace verup::cli
