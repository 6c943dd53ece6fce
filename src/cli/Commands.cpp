// What the commands share: exit statuses and the check of --port.

#include "cli/Commands.h"

#include "cli/CliTexts.h"
#include "cli/Presenter.h"
#include "cli/TextHelpers.h"
#include "serial/PortKey.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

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

int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several) {
    for (const auto& p : ports)
        if (ports.size() > 1 && (p == "auto" || p == "all")) return Presenter(out).UsageError(text::kPortAloneOnly);
    // One device named twice (by the same name, or by two: a link, "com3" beside "COM3") would
    // have two runs fight over one adapter; said as such whatever the command.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        devices.push_back(PortKey(ports[i]));
        for (std::size_t j = 0; j < i; ++j) {
            if (devices[j] != devices[i]) continue;
            std::string said = text::kPortTwice + ports[j] + text::kPortAnd + ports[i];
            if (ports[j] != ports[i]) said += "\n" + std::string(text::kPortSameDevice) + devices[i];
            return Presenter(out).UsageError(said);
        }
    }
    if (ports.size() > 1 && !several) return Presenter(out).UsageError(text::kOnePortOnly + Joined(ports));
    return kExitDone;
}

}  // namespace verup::cli
