#include "image/ImageDigest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace verup {

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
    const auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerHex(std::string_view hex) {
    std::string s(hex);
    for (char& c : s) c = Lower(c);
    return s;
}

// A digest list is small; a name that leads to something else (a folder, a huge file, a FIFO)
// is read as no list at all, so that the start cannot hang on it.
constexpr std::uintmax_t kListLimit = 1 << 20;

std::optional<std::string> ReadList(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kListLimit) return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The digest a list gives for `name`; with `anyName` also the first line's when no line names it
// (an IMAGE.sha256 that holds the digest alone).
std::optional<std::string> DigestFor(const std::vector<DigestLine>& lines, const std::string& name, bool anyName) {
    for (const auto& l : lines)
        if (l.name == name) return l.sha256;
    if (anyName && !lines.empty()) return lines.front().sha256;
    return std::nullopt;
}

}  // namespace

bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'))) return false;
    return true;
}

std::vector<DigestLine> ParseDigestList(std::string_view text) {
    std::vector<DigestLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 64 || !IsSha256Hex(line.substr(0, 64))) continue;
        DigestLine d;
        d.sha256 = LowerHex(line.substr(0, 64));
        std::string_view rest = line.substr(64);
        if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') continue;  // 65 hex digits: no digest
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == '*') rest.remove_prefix(1);
        d.name = std::string(rest);
        lines.push_back(std::move(d));
    }
    return lines;
}

fs::path DefaultSiteList() {
#ifdef _WIN32
    const char* programData = std::getenv("ProgramData");
    const fs::path installed = fs::u8path(programData != nullptr && *programData ? programData : "C:\\ProgramData") /
                               "ta-verup" / "approved-images";
#else
    const fs::path installed = "/etc/ta-verup/approved-images";
#endif
    // The suites' own list stands in only where the administrator installed none: a variable of
    // the user's environment can never lift a site's list, only apply one.
    std::error_code ec;
    if (!fs::exists(installed, ec))
        if (const char* test = std::getenv("VERUP_TEST_SITE_LIST"); test != nullptr && *test) return fs::u8path(test);
    return installed;
}

namespace {

// The digest the image's own lists give it, and the list that gives it: the first of --sha256,
// IMAGE.sha256 and SHA256SUMS. Nothing when none names it. Reads the lists, never the image.
struct NamedDigest {
    std::string sha256;
    std::string reference;
};
std::optional<NamedDigest> DigestNamedFor(const fs::path& image, const std::string& given) {
    if (!given.empty()) return NamedDigest{LowerHex(given), "--sha256"};
    const std::string name = Utf8(image.filename());
    fs::path side = image;
    side += ".sha256";
    if (const auto text = ReadList(side))
        if (auto d = DigestFor(ParseDigestList(*text), name, true)) return NamedDigest{*d, Utf8(side)};
    const fs::path sums = image.parent_path() / "SHA256SUMS";
    if (const auto text = ReadList(sums))
        if (auto d = DigestFor(ParseDigestList(*text), name, false)) return NamedDigest{*d, Utf8(sums)};
    return std::nullopt;
}

bool SiteListExists(const fs::path& siteList) {
    std::error_code ec;
    return !siteList.empty() && fs::exists(siteList, ec) && !ec;
}

}  // namespace

bool HasDigestReference(const std::string& imagePath, const std::string& given, const fs::path& siteList) {
    return SiteListExists(siteList) || DigestNamedFor(fs::u8path(imagePath), given).has_value();
}

DigestCheck CheckImageDigest(const std::string& imagePath, const std::string& sha256, const std::string& given,
                             const fs::path& siteList) {
    DigestCheck check;
    check.sha256 = LowerHex(sha256);

    // The site's list decides first: an image it does not hold goes nowhere.
    if (SiteListExists(siteList)) {
        const auto text = ReadList(siteList);
        bool held = false;
        if (text)
            for (const auto& l : ParseDigestList(*text))
                if (l.sha256 == check.sha256) held = true;
        if (!held) {
            check.verdict = DigestVerdict::NotApproved;
            check.reference = Utf8(siteList);
            return check;
        }
        check.siteApproved = true;
    }
    if (!given.empty() && !IsSha256Hex(given)) {
        check.verdict = DigestVerdict::BadOption;
        check.reference = "--sha256";
        return check;
    }
    const std::optional<NamedDigest> named = DigestNamedFor(fs::u8path(imagePath), given);
    if (!named) {
        if (check.siteApproved) {
            check.verdict = DigestVerdict::Match;  // the site's list holds it: that is its reference
            check.reference = Utf8(siteList);
        }
        return check;
    }
    check.reference = named->reference;
    check.expected = named->sha256;
    check.verdict = named->sha256 == check.sha256 ? DigestVerdict::Match : DigestVerdict::Mismatch;
    return check;
}

std::string ShortDigest(const std::string& sha256) { return sha256.substr(0, 12); }

}  // namespace verup
