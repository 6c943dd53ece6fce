// The exit status for how a run ended.

#include "cli/ExitStatus.h"

namespace verup::cli {

int ExitFor(RunOutcome outcome, bool interrupted) {
    if (interrupted && outcome == RunOutcome::Cancelled) return kExitInterrupted;
    switch (outcome) {
        case RunOutcome::Done:
        case RunOutcome::AlreadyCurrent: return kExitDone;
        case RunOutcome::ImageRefused: return kExitImageRefused;
        case RunOutcome::PortUnusable: return kExitPortUnusable;
        case RunOutcome::NoResponse:
        case RunOutcome::BadResponse: return kExitNoResponse;
        case RunOutcome::WrongProduct: return kExitWrongProduct;
        case RunOutcome::Declined: return kExitDeclined;
        case RunOutcome::Cancelled: return kExitInterrupted;
        case RunOutcome::BackupFailed: return kExitBackupFailed;
        case RunOutcome::UpdateFailed: return kExitUpdateFailed;
        case RunOutcome::RestartNotConfirmed: return kExitRestartNotConfirmed;
        case RunOutcome::SettingsNotRestored: return kExitSettingsNotRestored;
        case RunOutcome::DecisionNeeded: return kExitDecisionNeeded;
        case RunOutcome::None:
        case RunOutcome::Running: break;
    }
    return kExitInternal;
}

}  // namespace verup::cli
