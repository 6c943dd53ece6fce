#pragma once
// Which digest an image file must have before any byte of it goes to an adapter, and whether the
// bytes read have it. The image format carries no checksum of its own: a download cut short or a
// file damaged on a USB stick would be loaded, erase the adapter and leave it with broken
// firmware. So the bytes that will be sent are compared with a reference, the first found of:
//
//   1. the digest given with the run (the command line's --sha256);
//   2. IMAGE.sha256 beside the image (its first word, or the line naming the image);
//   3. SHA256SUMS in the image's folder (sha256sum's format: "HEX  NAME" or "HEX *NAME");
//
// and, where the site's administrator installed one, the approved list (same format; Linux
// /etc/ta-verup/approved-images, Windows %ProgramData%\ta-verup\approved-images): when it exists,
// only images whose digest it holds are loaded, whatever their name and whatever their own files
// say.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verup {

// One line of a digest list: 64 hex digits, then the name ("*" in front of it: binary mode).
struct DigestLine {
    std::string sha256;  // lower case
    std::string name;
};
// The lines of a list that have that form; others (comments, blank lines) are left out.
std::vector<DigestLine> ParseDigestList(std::string_view text);

// Is `text` 64 hex digits (either case)?
bool IsSha256Hex(std::string_view text);

enum class DigestVerdict {
    Match,        // the reference holds the digest of the bytes read
    Mismatch,     // it holds another one: the file is not the one it names
    NotApproved,  // the site's approved list exists and does not hold it
    NoReference,  // nothing names a digest for this image
    BadOption,    // the given digest is not 64 hex digits
};

struct DigestCheck {
    DigestVerdict verdict = DigestVerdict::NoReference;
    std::string sha256;      // of the bytes read
    std::string expected;    // the reference's digest (Mismatch)
    std::string reference;   // what was compared: "--sha256", a file's path
    bool siteApproved = false;  // the site's list exists and holds it
    bool ok() const { return verdict == DigestVerdict::Match; }
};

// The site's approved list where this system keeps it (it need not exist).
std::filesystem::path DefaultSiteList();

// Compares `sha256` (of the image's bytes, as ReadImageFile gives it) with the references of the
// image at `imagePath` (UTF-8). `given` is the digest given with the run (empty: none); `siteList`
// the approved list's path (empty: none is looked for).
DigestCheck CheckImageDigest(const std::string& imagePath, const std::string& sha256, const std::string& given,
                             const std::filesystem::path& siteList);

// Does anything name a digest for the image (or apply the site's list to it)? Reads the lists
// alone, not the image: whether the windows must ask before they read it whole.
bool HasDigestReference(const std::string& imagePath, const std::string& given,
                        const std::filesystem::path& siteList);

// The first 12 digits, as the messages show a digest.
std::string ShortDigest(const std::string& sha256);

}  // namespace verup
