#pragma once
// The settings backup: its name, the settings file read for a restore, and what a saved listing
// needs before it can be sent back. The files themselves are written by the files layer
// (files/Files.h: complete or absent, never over an earlier file); backups go to the data
// folder's "settings" folder, run logs to its "logs" folder.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/Files.h"

namespace verup {

// A byte string from the adapter as part of a file name: letters, digits, '.', '-' and '+' stay,
// every other byte (path separators, '_', spaces, control bytes) becomes '-'; empty gives "-".
std::string SafeNamePart(std::string_view bytes);
// "RV230_2.10_20261215-142530": the backup's name without its ".txt", from the adapter's product
// ID and firmware version and the local time.
std::string BackupBaseName(std::string_view productId, std::string_view version, const std::tm& local);
// The product ID that a backup's file name starts with, followed by "_" (as BackupBaseName makes
// it), whatever follows (a "-N" suffix, a copy's " - コピー" or "(2)", the ".txt" or none), or
// nothing when the name does not start so.
std::optional<std::string> ProductFromBackupName(const std::string& fileName);

// A saved listing as the replay needs it: as saved, it is the adapter's lines ended by CR LF.
// A file edited with lines ended by LF alone gets CR LF, and a last line without its end gets
// one, so that every line goes to the adapter as a command of its own.
std::string ListingForRestore(std::string bytes);

// The most a settings file (and a saved listing made ready for the replay) may hold: what the
// adapter's listing can hold.
inline constexpr std::size_t kSettingsFileLimit = 10000;

// Whether the bytes of a settings file (a backup, or a listing edited by hand) may be replayed to
// the adapter, and as what. The one rule of the restore, the unfinished run's offer and the replay
// itself: printable ASCII with CR and LF only, every non-empty line a command ("AT" first), at
// least one command line, and, made ready for the replay (ListingForRestore), at most
// kSettingsFileLimit bytes.
struct ReplayableListing {
    enum class Refusal {
        None,
        Empty,        // no command line at all
        ControlByte,  // a control byte other than CR and LF
        NonAscii,     // a byte of 0x80 or more
        NotACommand,  // a line that does not start with "AT"
        TooLarge,     // over kSettingsFileLimit bytes once made ready for the replay
    };
    Refusal refusal = Refusal::None;  // the lines' refusal first; TooLarge when they pass
    int line = 0;            // the offending line, from 1 as an editor counts (0 for Empty, TooLarge)
    std::uint8_t byte = 0;   // the offending byte (ControlByte, NonAscii)
    // Made ready for the replay (ListingForRestore), it is over kSettingsFileLimit bytes; judged
    // whatever the lines are.
    bool tooLarge = false;
    std::string listing;     // what the replay sends (ListingForRestore), when refused not
    // The first line has the shape of the adapter's mode line ("ATE1M1Q1V0X4"): the replay edits
    // it as it edits a captured listing's; any other first line goes out as it stands. Judged
    // whatever the other lines are.
    bool firstLineHasModes = false;
    int otherLines = 0;      // lines that are not commands, accepted in a backup of this program
    bool ok() const { return refusal == Refusal::None; }
    // A refusal for one of the lines (or for having none), not for the size.
    bool badLines() const { return refusal != Refusal::None && refusal != Refusal::TooLarge; }
};
//
// ownBackup: the bytes are a backup this program saved (IsOwnBackup, or the digest its run journal
// recorded): its lines that are not commands (a page header of the adapter's listing) are no
// refusal; they are counted in otherLines and the replay never sends them. A file edited by hand
// is not one, and such a line refuses it.
ReplayableListing CheckReplayableListing(std::string_view bytes, bool ownBackup = false);

// The program's record of the backups it saved whose listing holds lines that are not commands:
// an empty file named by the backup's SHA-256 in the data folder's "digests" folder. The bytes
// are recognised by their digest wherever the file is now; a file changed by hand has another.
// RecordOwnBackup returns empty when the record was written (or was not needed), else why not.
inline constexpr const char* kDigestsFolder = "digests";
std::string RecordOwnBackup(const std::filesystem::path& dataFolder, std::string_view bytes);
bool IsOwnBackup(const std::filesystem::path& dataFolder, std::string_view bytes);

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

}  // namespace verup
