#include "settings/Listing.h"

#include <algorithm>
#include <cstring>

namespace verup::settings {

bool EndsWithOk(const std::uint8_t* buf, std::int32_t count) {
    const auto n = static_cast<std::int32_t>(kReplyEnd.size());
    // The length test comes first: with fewer than n bytes, buf + count - n would point before the
    // buffer.
    return count >= n && std::memcmp(buf + count - n, kReplyEnd.data(), kReplyEnd.size()) == 0;
}

// Returns the index of the first capital "AT", wherever it stands, or -1. For a reply that begins
// with CR LF and then "ATE1" the result is 2. The bound i + 1 < length keeps the second byte of
// the pair inside the listing.
std::int32_t FirstCommandLine(const std::uint8_t* buf, std::int32_t length) {
    for (std::int32_t i = 0; i + 1 < length; ++i)
        if (buf[i] == 'A' && buf[i + 1] == 'T') return i;
    return -1;
}

// Accepts printable ASCII, CR and LF; a tab, a NUL or a byte from 0x7F up fails.
bool OnlyListingBytes(const std::uint8_t* buf, std::int32_t length) {
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint8_t b = buf[i];
        if (b != '\r' && b != '\n' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

namespace {

bool OnlyLineEnds(const std::uint8_t* buf, std::int32_t length) {
    for (std::int32_t i = 0; i < length; ++i)
        if (buf[i] != '\r' && buf[i] != '\n') return false;
    return true;
}

}  // namespace

// Returns the stored length with the closing commands, 0 when there is nothing to keep, or
// kInvalidListing. The kReplyEnd.size() bytes behind listingLength must be readable too, because
// the search for the reply's end looks into them.
std::int32_t KeepListing(std::uint8_t* buf, std::size_t bufSize, std::int32_t listingLength, bool editFirstLine) {
    if (listingLength <= 0) return 0;
    const std::int32_t start = FirstCommandLine(buf, listingLength);
    // Without any command, bare line ends still count as a listing with no settings and get the
    // closing commands; any other bytes are rejected.
    if (start < 0) return OnlyLineEnds(buf, listingLength) ? StoreListing(buf, bufSize, listingLength, editFirstLine) : kInvalidListing;
    // The listing ends at its first "OK" line: no command line reads "OK", and what came behind
    // it in the same moment (the late end of an earlier reply) is not part of it.
    const std::string_view reply(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(listingLength) + kReplyEnd.size());
    // find gives npos when no reply end follows, and the minimum then falls back to listingLength.
    // With start 2, listingLength 40 and an "OK" line found at 30, end is 30 and the 28 bytes from
    // 2 to 29 are kept.
    const std::size_t end = std::min(reply.find(kReplyEnd, static_cast<std::size_t>(start)), static_cast<std::size_t>(listingLength));
    const std::int32_t length = static_cast<std::int32_t>(end) - start;
    if (length <= 0) return 0;
    // Tested before the move, so a rejected reply leaves the buffer as it was.
    if (!OnlyListingBytes(buf + start, length)) return kInvalidListing;
    // The first command has to land at index 0, since StoreListing edits fixed positions. Source
    // and target can overlap, hence memmove.
    if (start > 0) std::memmove(buf, buf + start, static_cast<std::size_t>(length));
    return StoreListing(buf, bufSize, length, editFirstLine);
}

// Returns the listing's length plus that of the closing commands; 0 means that nothing was
// written, either for an empty listing or for want of room.
std::int32_t StoreListing(std::uint8_t* buf, std::size_t bufSize, std::int32_t listingLength, bool editFirstLine) {
    if (listingLength <= 0) return 0;
    const std::size_t end = static_cast<std::size_t>(listingLength) + kClosingCommands.size();
    if (end > bufSize) return 0;  // cannot happen with kListingBufferSize; never write past it
    std::memcpy(buf + listingLength, kClosingCommands.data(), kClosingCommands.size());
    // The edits look at the buffer after the closing commands were written, so a listing
    // shorter than ten bytes has them looked at in the closing commands (which hold none of
    // these digits there).
    if (!editFirstLine) return static_cast<std::int32_t>(end);
    // The positions fit a first line laid out like "ATE1L2Q1V0", which becomes "ATE0L2Q0V1". The
    // letters are not looked at here; FirstLineHasModes is the test for that layout.
    if (buf[3] == '1') buf[3] = '0';  // E1 -> E0: echo off
    if (buf[7] == '1') buf[7] = '0';  // Q1 -> Q0: result codes on
    if (buf[9] == '0') buf[9] = '1';  // V0 -> V1: result codes in words
    return static_cast<std::int32_t>(end);
}

// Index of the first CR at or after from. Without one it stops at length - 1, the last byte, which
// is itself never examined.
std::int32_t LineEnd(const std::uint8_t* buf, std::int32_t from, std::int32_t length) {
    std::int32_t e = from;
    while (e < length - 1 && buf[e] != '\r') ++e;
    return e;
}

bool FirstLineHasModes(std::string_view listing) {
    const std::string_view first = listing.substr(0, listing.find_first_of("\r\n"));
    auto digit = [&](std::size_t i) { return first[i] >= '0' && first[i] <= '9'; };
    // The size test must stay first: digit and the index reads rely on it to stay within the line.
    // Positions 4 and 5 may hold anything.
    return first.size() >= 10 && first.substr(0, 3) == "ATE" && digit(3) && first[6] == 'Q' && digit(7) &&
           first[8] == 'V' && digit(9);
}

ListingProblem CheckListingFile(std::string_view bytes, bool otherLines) {
    ListingProblem p;
    int line = 1;
    bool commands = false;
    std::size_t start = 0;  // first byte of the current line
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n';
        if (!end) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            if (b < 0x20 || b == 0x7F || b >= 0x80) {
                p.kind = b >= 0x80 ? ListingProblem::Kind::NonAscii : ListingProblem::Kind::ControlByte;
                p.line = line;
                p.byte = b;
                return p;
            }
            continue;
        }
        const std::string_view text = bytes.substr(start, i - start);
        if (!text.empty()) {
            if (text.substr(0, 2) == "AT") {
                commands = true;
            } else if (!otherLines) {
                p.kind = ListingProblem::Kind::NotACommand;
                p.line = line;
                return p;
            }
        }
        if (i == bytes.size()) break;
        // CR LF is one line end.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        ++line;
        start = i + 1;
    }
    if (!commands) p.kind = ListingProblem::Kind::Empty;
    return p;
}

bool IsCommandLine(std::string_view line) {
    const std::size_t at = line.find_first_not_of("\r\n");
    return at != std::string_view::npos && line.substr(at, 2) == "AT";
}

std::vector<std::string> NotCommandLines(std::string_view listing) {
    std::vector<std::string> out;
    for (auto& l : ListingLines(listing))
        if (!IsCommandLine(l)) out.push_back(std::move(l));
    return out;
}

std::vector<std::string> ListingLines(std::string_view stored) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < stored.size()) {
        std::size_t end = stored.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = stored.size();
        // Drops blank lines, among them the empty piece between the CR and LF of one line end.
        if (end > pos) lines.emplace_back(stored.substr(pos, end - pos));
        pos = end + 1;
    }
    // The closing commands that StoreListing appends are the run's, not settings.
    if (lines.size() >= 2 && lines[lines.size() - 2] == "AT&W" && lines.back() == "AT\\T99") lines.resize(lines.size() - 2);
    return lines;
}

}  // namespace verup::settings

namespace verup::settings {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrefix(char c) { return c == '&' || c == '%' || c == '\\' || c == '*'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::vector<Setting> SettingsOfLine(std::string_view line) {
    std::vector<Setting> out;
    const auto whole = [&] { return std::vector<Setting>{{std::string(line), {}}}; };
    if (line.size() < 3 || Upper(line[0]) != 'A' || Upper(line[1]) != 'T') return whole();
    std::size_t i = 2;
    while (i < line.size()) {
        Setting s;
        const char c = line[i];
        if (c == '+') {
            std::size_t j = i + 1;
            while (j < line.size() && (IsLetter(line[j]) || IsDigit(line[j]))) s.name.push_back(Upper(line[j++]));
            if (s.name.empty()) return whole();
            s.name.insert(0, "+");
            s.value = std::string(line.substr(j));
            out.push_back(std::move(s));
            break;
        }
        if (IsPrefix(c)) {
            if (i + 1 >= line.size() || !IsLetter(line[i + 1])) return whole();
            s.name = {c, Upper(line[i + 1])};
            i += 2;
        } else if (IsLetter(c)) {
            s.name = {Upper(c)};
            ++i;
        } else {
            return whole();
        }
        // Digits followed by "=" are the setting's index, part of its name: "S0" of "ATS0=2",
        // "%B1" of "AT%B1=0312345678" (the adapter's first ISDN number; "%B2" is another
        // setting). Digits without "=" are the value: "&D" of "AT&D2" is set to "2".
        std::size_t d = i;
        while (d < line.size() && IsDigit(line[d])) ++d;
        if (d > i && d < line.size() && line[d] == '=') {
            s.name.append(line.substr(i, d - i));
            i = d + 1;
        }
        while (i < line.size() && !IsLetter(line[i]) && !IsPrefix(line[i]) && line[i] != '+') s.value.push_back(line[i++]);
        out.push_back(std::move(s));
    }
    if (out.empty()) return whole();
    return out;
}

ListingCheck CompareListings(const std::vector<std::string>& replayedLines, const std::vector<std::string>& readLines) {
    // Lines that are not commands (a page header of the adapter's listing) hold no setting: they
    // were never sent, and the adapter may list them anywhere.
    auto commands = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (IsCommandLine(l)) out.push_back(l);
        return out;
    };
    const std::vector<std::string> replayed = commands(replayedLines);
    const std::vector<std::string> read = commands(readLines);
    // Each setting of the read listing: its last value and the line that set it.
    struct Held {
        std::string value;
        std::size_t line;
    };
    std::vector<std::pair<std::string, Held>> held;  // few settings: a list keeps it simple
    auto find = [&](const std::string& name) -> Held* {
        for (auto& [n, h] : held)
            if (n == name) return &h;
        return nullptr;
    };
    for (std::size_t l = 0; l < read.size(); ++l)
        for (auto& s : SettingsOfLine(read[l])) {
            if (Held* h = find(s.name)) *h = {s.value, l};
            else held.push_back({s.name, {s.value, l}});
        }
    // What the adapter is to hold at the end: a setting sent twice holds its last value.
    std::vector<std::pair<std::string, std::string>> sentLast;
    for (const auto& line : replayed)
        for (auto& s : SettingsOfLine(line)) {
            auto it = std::find_if(sentLast.begin(), sentLast.end(), [&](const auto& p) { return p.first == s.name; });
            if (it != sentLast.end()) it->second = s.value;
            else sentLast.push_back({s.name, s.value});
        }
    auto expected = [&](const std::string& name) -> const std::string& {
        return std::find_if(sentLast.begin(), sentLast.end(), [&](const auto& p) { return p.first == name; })->second;
    };
    std::vector<bool> named(read.size(), false);
    ListingCheck check;
    for (const auto& line : replayed) {
        bool same = true, any = false;
        std::vector<std::size_t> lines;  // read lines that hold this line's settings
        for (const auto& s : SettingsOfLine(line)) {
            const Held* h = find(s.name);
            if (h == nullptr) {
                same = false;
                continue;
            }
            any = true;
            named[h->line] = true;
            if (h->value != expected(s.name)) same = false;
            if (std::find(lines.begin(), lines.end(), h->line) == lines.end()) lines.push_back(h->line);
        }
        if (same) {
            check.confirmed.push_back(line);
        } else if (!any) {
            check.missing.push_back(line);
        } else {
            std::sort(lines.begin(), lines.end());
            std::string text;
            for (std::size_t l : lines) text += (text.empty() ? "" : " ") + read[l];
            check.differs.push_back({line, text});
        }
    }
    // Lines that named a replayed setting only in an earlier, overridden place are not new either.
    for (std::size_t l = 0; l < read.size(); ++l) {
        if (named[l]) continue;
        bool known = false;
        for (const auto& s : SettingsOfLine(read[l]))
            for (const auto& line : replayed)
                for (const auto& r : SettingsOfLine(line))
                    if (r.name == s.name) known = true;
        if (!known) check.added.push_back(read[l]);
    }
    return check;
}

}  // namespace verup::settings
