// restore-settings: a saved listing sent back to the adapter, as the update's replay sends it.

#include <cstdio>
#include <filesystem>
#include <optional>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/PortNames.h"
#include "cli/Ports.h"
#include "cli/Presenter.h"
#include "cli/Session.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup::cli {

int RestoreSettings(Output& out, const RestoreSettingsOptions& options) {
    if (const int rc = CheckPortNames(out, options.port.ports, false); rc != kExitDone) return rc;
    PortChoice port{options.port.ports.front(), options.port.speed};
    Presenter say(out);
    const std::string& file = options.file;
    const bool force = options.force;
    // Everything about the file is settled before a port is opened: a file that cannot go to the
    // adapter as it stands costs no trial of the ports and sends nothing.
    const fs::path path = fs::u8path(file);
    const ReadSettings read = ReadSettingsFile(path, kSettingsFileLimit);
    if (read.tooLarge) return say.Refuse(text::kSettingsFileTooLarge, RunOutcome::ImageRefused, kExitImageRefused);
    if (!read.ok) {
        return say.Refuse(std::string(text::kSettingsFileUnreadable) + "\n" + read.reason, RunOutcome::ImageRefused,
                          kExitImageRefused);
    }
    // A backup this program saved may hold lines of the adapter's listing that are not commands
    // (a page header): they are kept and not sent. A file edited by hand is refused for them.
    const bool own = IsOwnBackup(DefaultDataFolder().path, read.bytes);
    const ReplayableListing check = CheckReplayableListing(read.bytes, own);
    if (check.badLines()) {
        std::string why;
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", check.byte);
        switch (check.refusal) {
            case ReplayableListing::Refusal::Empty: why = text::kSettingsFileEmpty; break;
            case ReplayableListing::Refusal::ControlByte:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(check.line) + text::kLineNumber +
                      text::kLineControlByte + " (" + byte + ")";
                break;
            case ReplayableListing::Refusal::NonAscii:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(check.line) + text::kLineNumber +
                      text::kLineNonAscii + " (" + byte + ")";
                break;
            case ReplayableListing::Refusal::NotACommand:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(check.line) + text::kLineNumber +
                      text::kLineNotACommand;
                break;
            case ReplayableListing::Refusal::TooLarge:
            case ReplayableListing::Refusal::None: break;
        }
        return say.Refuse(why + "\n" + file, RunOutcome::ImageRefused, kExitImageRefused);
    }
    std::optional<std::string> product;
    if (!force) {
        product = ProductFromBackupName(PathText(path.filename()));
        if (!product) return say.Refuse(text::kBackupNameUnknown, RunOutcome::WrongProduct, kExitWrongProduct);
    }
    if (!check.ok()) return say.Refuse(text::kSettingsFileTooLarge, RunOutcome::ImageRefused, kExitImageRefused);
    const std::string& listing = check.listing;
    if (check.otherLines > 0)
        say.Show(RunNotice{std::string(text::kOwnBackupLinesSkipped1) + std::to_string(check.otherLines) +
                           text::kOwnBackupLinesSkipped2});
    if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    Session s(out);
    const int rc =
        s.Run([&](verup::Run& r) { return r.StartRestore(listing, product, port.port, port.speed); });
    s.Finish(rc);
    return rc;
}

}  // namespace verup::cli
