#pragma once
// The program's own files: the data folder, settings backups written so that they are complete
// or absent (never half written, never over an earlier file), the backup's name, and what a
// saved listing needs before it can be sent back.
//
// Data folder: $XDG_DATA_HOME/ta-verup, or ~/.local/share/ta-verup when XDG_DATA_HOME is unset or
// empty (not absolute); on Windows %LOCALAPPDATA%\ta-verup. Backups go to its "settings" folder,
// run logs to its "logs" folder.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace verup {

struct DataFolder {
    std::filesystem::path path;  // empty when no folder can be named
    std::string error;           // why not (display text)
};
DataFolder DefaultDataFolder();

// Makes the folder and any missing parent, new ones readable by the user alone (the settings
// hold the user's ISDN numbers). Empty on success, else the system's reason.
std::string MakeFolder(const std::filesystem::path& folder);

struct SavedFile {
    bool ok = false;
    std::filesystem::path path;  // the file written
    std::string reason;          // the system's words when not ok
};

// Writes `bytes` to a new file in `folder` (made if missing) named base + ext, or base + "-2" +
// ext, "-3" ... when that name is taken: first into a temporary file in the same folder, flushed
// and synced to the disk, then moved to its name in one step that never replaces an existing
// file. On failure nothing is left behind.
SavedFile SaveNewFile(const std::filesystem::path& folder, const std::string& base, const std::string& ext,
                      std::string_view bytes);
// The same for exactly `path`; an existing file is not replaced (the result says so).
SavedFile SaveFileAs(const std::filesystem::path& path, std::string_view bytes);

// A byte string from the adapter as part of a file name: letters, digits, '.', '-' and '+' stay,
// every other byte (path separators, '_', spaces, control bytes) becomes '-'; empty gives "-".
std::string SafeNamePart(std::string_view bytes);
// "RV230_2.10_20261215-142530": the backup's name without its ".txt", from the adapter's product
// ID and firmware version and the local time.
std::string BackupBaseName(std::string_view productId, std::string_view version, const std::tm& local);
// The product ID part of a backup's file name (as BackupBaseName makes it, with or without a
// "-N" suffix and the ".txt"), or nothing when the name is not of that form.
std::optional<std::string> ProductFromBackupName(const std::string& fileName);

// A saved listing as the replay needs it: as saved, it is the adapter's lines ended by CR LF.
// A file edited with lines ended by LF alone gets CR LF, and a last line without its end gets
// one, so that every line goes to the adapter as a command of its own.
std::string ListingForRestore(std::string bytes);

// A settings file read for the restore: only a regular file (the name followed through links),
// and at most limit + 1 bytes of it, so that a FIFO never blocks, a device such as /dev/zero never
// grows memory, and a file over the limit is known as such (tooLarge) without reading it all.
struct ReadSettings {
    bool ok = false;
    bool tooLarge = false;
    std::string bytes;
    std::string reason;  // display text when not ok and not tooLarge
};
ReadSettings ReadSettingsFile(const std::filesystem::path& path, std::size_t limit);

// A path as display text (UTF-8).
std::string PathText(const std::filesystem::path& p);

}  // namespace verup
