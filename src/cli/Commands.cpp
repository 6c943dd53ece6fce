// What the commands share: exit statuses and the check of --port.

#include "cli/Commands.h"

#include <filesystem>
#include <system_error>

#include "cli/CliTexts.h"
#include "cli/Presenter.h"
#include "cli/TextHelpers.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup::cli {

int ExitFor(RunOutcome outcome, bool interrupted) {
    if (interrupted && outcome == RunOutcome::Cancelled) return kExitInterrupted;
    const OutcomeFacts* facts = FactsOf(outcome);
    if (facts != nullptr) return facts->exitStatus;
    return kExitInternal;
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
        if (ports.size() > 1 && (p == "auto" || p == "all")) return Presenter(out).UsageError(text::kPortAloneOnly);
    // One device named twice (by the same name, or by two: a link, "com3" beside "COM3") would
    // have two runs fight over one adapter; said as such whatever the command.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        devices.push_back(DeviceOf(ports[i]));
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
