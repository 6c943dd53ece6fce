#pragma once
// The settings backups of a run: the adapter's listing saved as a file before anything on the
// adapter changes (the update, and the restore of saved settings, go on only once it is on disk),
// and, for a listing with lines that are not commands, the record that makes it this program's
// own backup (update/SettingsBackup.h has the rules). The engine owns one and calls it where a
// listing has been read; the run log says what was saved or why it could not be.

#include <filesystem>
#include <string>
#include <string_view>

#include "update/RunLog.h"

namespace verup {

class Backups {
public:
    explicit Backups(RunLog& log) : log_(log) {}

    // What came of a save: the file, or the message that ends the run (the system's reason and
    // the folder it was to go to).
    struct Saved {
        bool ok = false;
        std::filesystem::path file;
        std::string failure;
    };
    // A new backup in `dataFolder`'s "settings" folder, named after the adapter's product ID and
    // version and the local time (never over an earlier file). An empty dataFolder has no place
    // for it: the failure gives the user's data folder's own error.
    Saved SaveNew(const std::filesystem::path& dataFolder, std::string_view product, std::string_view version,
                  std::string_view listing);
    // The listing saved to `file` (the command line's backup-settings FILE), never over an
    // existing one; its digest, where one is needed, is recorded in `dataFolder`.
    Saved SaveAs(const std::filesystem::path& file, const std::filesystem::path& dataFolder, std::string_view listing);

    // The message of a backup, or of the record that goes with it, that could not be saved.
    static std::string FailureText(const std::string& reason, const std::string& folder);

private:
    Saved Kept(const SavedFile& saved, const std::string& folder, const std::filesystem::path& dataFolder,
               std::string_view listing);
    // Records a saved listing with lines that are not commands as this program's own backup.
    void Record(const std::filesystem::path& dataFolder, std::string_view listing);

    RunLog& log_;
};

}  // namespace verup
