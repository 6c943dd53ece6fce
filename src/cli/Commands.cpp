// What the commands share: exit statuses, refusals, usage errors and the check of --port.

#include "cli/Commands.h"

#include <filesystem>
#include <system_error>

#include "cli/CliTexts.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup::cli {

int ExitFor(RunOutcome outcome, bool interrupted) {
    if (interrupted && outcome == RunOutcome::Cancelled) return kExitInterrupted;
    switch (outcome) {
        case RunOutcome::Done: return kExitDone;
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

// The last JSON event of every command: how it ended and its exit status.
void ResultEvent(Output& out, RunOutcome outcome, int status) {
    out.Event({{"event", "result"}, {"outcome", RunOutcomeName(outcome)}, {"exit_code", status}}, true);
}

// A refusal before any port is opened: the error for people, and with --json the message and the
// result event a run's end gives.
int Refuse(Output& out, const std::string& text, RunOutcome outcome, int status) {
    out.Error(text);
    out.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(text)}},
              true);
    ResultEvent(out, outcome, status);
    return status;
}

int UsageError(Output& out, const std::string& text) {
    out.Error(text);
    out.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(text)}},
              true);
    out.Event({{"event", "result"}, {"outcome", "usage"}, {"exit_code", kExitUsage}}, true);
    return kExitUsage;
}

const char* ResultText(RunOutcome outcome, int status) {
    if (status == kExitInternal) return text::kResultInternal;
    switch (outcome) {
        case RunOutcome::Done: return text::kResultDone;
        case RunOutcome::ImageRefused: return text::kResultImageRefused;
        case RunOutcome::PortUnusable: return text::kResultPortUnusable;
        case RunOutcome::NoResponse: return text::kResultNoResponse;
        case RunOutcome::BadResponse: return text::kResultBadResponse;
        case RunOutcome::WrongProduct: return text::kResultWrongProduct;
        case RunOutcome::Declined: return text::kResultDeclined;
        case RunOutcome::Cancelled: return text::kResultCancelled;
        case RunOutcome::BackupFailed: return text::kResultBackupFailed;
        case RunOutcome::UpdateFailed: return text::kResultUpdateFailed;
        case RunOutcome::RestartNotConfirmed: return text::kResultRestartNotConfirmed;
        case RunOutcome::SettingsNotRestored: return text::kResultSettingsNotRestored;
        case RunOutcome::DecisionNeeded: return text::kResultDecisionNeeded;
        case RunOutcome::None:
        case RunOutcome::Running: break;
    }
    return text::kResultInternal;
}

namespace {

// The device a port's name stands for, so that one device named twice is known whichever names
// it is given: on Windows the COM name in capitals, without "\\.\" in front; elsewhere the
// real path, through links, "." and ".." (as far as the path exists).
std::string DeviceOf(const std::string& port) {
#ifdef _WIN32
    std::string name = port;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
#else
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(port), ec);
    if (ec) return port;
    const fs::path real = fs::weakly_canonical(absolute, ec);
    return ec ? PathText(absolute.lexically_normal()) : PathText(real);
#endif
}

}  // namespace

int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several) {
    for (const auto& p : ports)
        if (ports.size() > 1 && (p == "auto" || p == "all")) return UsageError(out, text::kPortAloneOnly);
    // One device named twice (by the same name, or by two: a link, "com3" beside "COM3") would
    // have two runs fight over one adapter; said as such whatever the command.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        devices.push_back(DeviceOf(ports[i]));
        for (std::size_t j = 0; j < i; ++j) {
            if (devices[j] != devices[i]) continue;
            std::string said = text::kPortTwice + ports[j] + text::kPortAnd + ports[i];
            if (ports[j] != ports[i]) said += "\n" + std::string(text::kPortSameDevice) + devices[i];
            return UsageError(out, said);
        }
    }
    if (ports.size() > 1 && !several) {
        std::string names;
        for (const auto& p : ports) names += (names.empty() ? "" : ", ") + p;
        return UsageError(out, text::kOnePortOnly + names);
    }
    return kExitDone;
}

}  // namespace verup::cli
