// The settings backups of a run (update/Backups.h).

#include "update/Backups.h"

#include <chrono>

#include "files/Files.h"
#include "settings/Listing.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

std::string Backups::FailureText(const std::string& reason, const std::string& folder) {
    return std::string(text::kBackupFailed) + "\r\n" + reason + "\r\n" + text::kBackupFolder + folder;
}

Backups::Saved Backups::SaveNew(const fs::path& dataFolder, std::string_view product, std::string_view version,
                                std::string_view listing) {
    SavedFile saved;
    fs::path folder;
    if (dataFolder.empty()) {
        saved.reason = DefaultDataFolder().error;
        if (saved.reason.empty()) saved.reason = "no data folder";
    } else {
        folder = dataFolder / "settings";
        saved = SaveNewFile(folder, BackupBaseName(product, version, LocalTime(std::chrono::system_clock::now())), ".txt",
                            listing);
    }
    return Kept(saved, folder.empty() ? std::string("-") : PathText(folder), dataFolder, listing);
}

Backups::Saved Backups::SaveAs(const fs::path& file, const fs::path& dataFolder, std::string_view listing) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return Kept(SaveFileAs(file, listing), PathText(folder), dataFolder, listing);
}

Backups::Saved Backups::Kept(const SavedFile& saved, const std::string& folder, const fs::path& dataFolder,
                             std::string_view listing) {
    Saved result;
    if (!saved.ok) {
        // Nothing is erased or replayed without a backup on disk: the caller ends the run.
        log_.Note("settings backup failed: " + saved.reason);
        result.failure = FailureText(saved.reason, folder);
        return result;
    }
    result.ok = true;
    result.file = saved.path;
    log_.Note("settings backup saved: " + PathText(saved.path) + " (" + std::to_string(listing.size()) + " bytes)");
    Record(dataFolder, listing);
    return result;
}

void Backups::Record(const fs::path& dataFolder, std::string_view listing) {
    // A listing with lines that are not commands goes back later only as this program's own
    // backup: its digest is recorded. Without the record it is refused as a file edited by hand
    // would be; the run goes on.
    const std::size_t others = settings::NotCommandLines(listing).size();
    if (others == 0) return;
    const std::string failed = RecordOwnBackup(dataFolder, listing);
    log_.Note("the listing holds " + std::to_string(others) + " lines that are not commands; " +
              (failed.empty() ? std::string("the backup's digest is recorded in ") + kDigestsFolder
                              : "the backup's digest could not be recorded: " + failed));
}

}  // namespace verup
