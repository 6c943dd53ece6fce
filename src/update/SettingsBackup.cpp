// The settings backup's name, the settings file read for a restore, a listing made ready for it.

#include "update/SettingsBackup.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "image/Sha256.h"
#include "settings/Listing.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

// Each byte gives exactly one character, so the length is kept and a multi-byte character becomes
// several dashes. '_' must stay out of the kept set: BackupBaseName joins its parts with it and
// ProductFromBackupName stops at the first one. "RV_230" gives "RV-230".
std::string SafeNamePart(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                          c == '-' || c == '+';
        out.push_back(keep ? static_cast<char>(c) : '-');
    }
    // "." and ".." alone would name folders.
    if (out.empty() || out == "." || out == "..") out = "-";
    return out;
}

std::string BackupBaseName(std::string_view productId, std::string_view version, const std::tm& local) {
    return SafeNamePart(productId) + "_" + SafeNamePart(version) + "_" + FileTimeStamp(local);
}

// Scans the leading run of product characters and accepts it only when '_' ends it.
// "RV230_2.10_20261215-142530.txt" stops at n = 5 and gives "RV230". The accepted set must match
// what SafeNamePart lets through, or a product with the missing character would no longer be
// found.
std::optional<std::string> ProductFromBackupName(const std::string& fileName) {
    // PRODUCT_ and whatever follows: the program's own names (PRODUCT_VERSION_YYYYMMDD-HHMMSS[-N])
    // and the names a copy or an edit gives them (" - コピー", "(2)", a note after the date). The
    // product as names carry it (SafeNamePart): letters, digits, ".", "-" and "+".
    std::size_t n = 0;
    for (; n < fileName.size(); ++n) {
        const auto c = static_cast<unsigned char>(fileName[n]);
        const bool idChar = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                            c == '-' || c == '+';
        if (!idChar) break;
    }
    // Refuses a name with nothing before the '_' ("_2.10"), one that runs out without a '_'
    // ("RV230"), and one stopped by another character ("RV230 (2).txt" stops at the space).
    if (n == 0 || n >= fileName.size() || fileName[n] != '_') return std::nullopt;
    return fileName.substr(0, n);
}

namespace {

// What the name leads to when it is not a regular file, as the refusal says it.
const char* KindOfNonFile(BoundedRead::Refusal refusal) {
    switch (refusal) {
        case BoundedRead::Refusal::Folder: return text::kIsFolder;
        case BoundedRead::Refusal::Fifo: return text::kIsFifo;
        case BoundedRead::Refusal::Device: return text::kIsDevice;
        case BoundedRead::Refusal::Socket: return text::kIsSocket;
        default: return text::kIsNotRegular;
    }
}

}  // namespace

ReadSettings ReadSettingsFile(const fs::path& path, std::size_t limit) {
    BoundedRead read = ReadRegularFile(path, limit);
    ReadSettings r;
    r.ok = read.ok;
    r.tooLarge = read.tooLarge;
    r.bytes = std::move(read.bytes);
    if (!read.ok && !read.tooLarge) {
        // These two refusals bring their own reason text, used as it is; the others get the path
        // and a phrase for the kind of thing found. A file over the limit leaves the reason empty,
        // so callers have to look at tooLarge first.
        const bool system = read.refusal == BoundedRead::Refusal::System || read.refusal == BoundedRead::Refusal::NotFound;
        r.reason = system ? read.reason : PathText(path) + ": " + KindOfNonFile(read.refusal);
    }
    return r;
}

std::string ListingForRestore(std::string bytes) {
    if (bytes.empty()) return bytes;
    // A single CR anywhere leaves the existing line ends untouched; only text with none is
    // converted. "ATZ\nATX4" grows from 8 bytes to 9 here, then to 11 with the final CR LF.
    if (bytes.find('\r') == std::string::npos) {
        std::string withCr;
        withCr.reserve(bytes.size() + bytes.size() / 8 + 2);
        for (char c : bytes) {
            if (c == '\n') withCr.push_back('\r');
            withCr.push_back(c);
        }
        bytes.swap(withCr);
    }
    const char last = bytes.back();
    if (last != '\r' && last != '\n') bytes += "\r\n";
    return bytes;
}

static_assert(kSettingsFileLimit == static_cast<std::size_t>(settings::kListingLimit),
              "a settings file holds what the adapter's listing holds");

std::string RecordOwnBackup(const fs::path& dataFolder, std::string_view bytes) {
    if (dataFolder.empty() || settings::NotCommandLines(bytes).empty()) return {};
    const fs::path record = dataFolder / kDigestsFolder / Sha256Hex(bytes);
    std::error_code ec;
    // The name is the digest of the bytes, so a record already there stands for the same content
    // and needs no second write.
    if (fs::exists(record, ec)) return {};
    if (const std::string failed = MakeFolder(record.parent_path()); !failed.empty()) return failed;
    const SavedFile saved = SaveFileAs(record, {});
    // A save that fails still counts as success if the record exists by now, for instance made by
    // another process after the check above: its presence is all that IsOwnBackup looks at.
    return saved.ok || fs::exists(record, ec) ? std::string() : saved.reason;
}

bool IsOwnBackup(const fs::path& dataFolder, std::string_view bytes) {
    if (dataFolder.empty()) return false;
    std::error_code ec;
    // An error while looking, such as an unreadable folder, also gives false, so the stricter rule
    // for files edited by hand applies.
    return fs::is_regular_file(dataFolder / kDigestsFolder / Sha256Hex(bytes), ec);
}

ReplayableListing CheckReplayableListing(std::string_view bytes, bool ownBackup) {
    ReplayableListing r;
    std::string listing = ListingForRestore(std::string(bytes));
    // Measured after the line ends are completed: 9,999 bytes without a final line end become
    // 10,001 and are over the limit.
    r.tooLarge = listing.size() > kSettingsFileLimit;
    r.firstLineHasModes = settings::FirstLineHasModes(listing);
    if (ownBackup) r.otherLines = static_cast<int>(settings::NotCommandLines(listing).size());
    // The check gets the bytes as they came, not the converted copy. The fields set above stay
    // valid on this early return.
    if (const settings::ListingProblem p = settings::CheckListingFile(bytes, ownBackup); !p.ok()) {
        switch (p.kind) {
            case settings::ListingProblem::Kind::Empty: r.refusal = ReplayableListing::Refusal::Empty; break;
            case settings::ListingProblem::Kind::ControlByte: r.refusal = ReplayableListing::Refusal::ControlByte; break;
            case settings::ListingProblem::Kind::NonAscii: r.refusal = ReplayableListing::Refusal::NonAscii; break;
            case settings::ListingProblem::Kind::NotACommand: r.refusal = ReplayableListing::Refusal::NotACommand; break;
            case settings::ListingProblem::Kind::None: break;
        }
        r.line = p.line;
        r.byte = p.byte;
        return r;
    }
    if (r.tooLarge) {
        r.refusal = ReplayableListing::Refusal::TooLarge;
        return r;
    }
    // Reached only when nothing was refused, so a refused result carries an empty listing. The
    // move comes last because the size and line checks above read the same string.
    r.listing = std::move(listing);
    return r;
}

}  // namespace verup
