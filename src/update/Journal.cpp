// The run journal's file: its text, its reading, and where it lives.

#include "update/Journal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace verup::journal {

namespace {

// Turns an unfinished run into key=value text and back, and keeps that text as one file per run in
// a subfolder of the data folder. Create names and writes the file and stores its path in the run;
// Update and Close work on that path, so they need a run that came from Create or List. List feeds
// each file's bytes to Parse and hands back the runs still open. Format and Parse must change
// together: a key written by one and unknown to the other makes the whole file unreadable.
constexpr std::string_view kFirstLine = "ta-verup journal 2";
// The first format knew no port and no digest of the backup: such a journal is still read, as
// of a port unknown.
constexpr std::string_view kFirstLineV1 = "ta-verup journal 1";

// The backslash is escaped too, so that Unescape can tell a literal one from the start of an
// escape: a\b becomes a\x5Cb. A line break inside a value becomes \x0A and so cannot start a new
// field.
std::string Escape(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the backslash, the x, two hex digits and the closing zero.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Accepts only what Escape can produce, apart from also taking lower-case hex digits. On false,
// out holds whatever was decoded up to the bad byte, so the caller must drop it.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return false;
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // The last hex digit sits at i + 3 and must lie inside the text: \x41 alone has size 4 and
        // passes at i = 0, while \x4 has size 3 and is refused.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        const int hi = HexValue(text[i + 2]);
        const int lo = HexValue(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
    }
    return true;
}

bool IsStage(const std::string& s) { return StageOf(s).has_value(); }

}  // namespace

std::optional<Stage> StageOf(std::string_view text) {
    // Stages the journal does not record have a null word; the null test must come first, as
    // comparing text with a null pointer is undefined.
    for (const StageFacts& f : kStages)
        if (f.journalWord != nullptr && text == f.journalWord) return f.stage;
    return std::nullopt;
}

const char* StageText(Stage stage) { return FactsOf(stage).journalWord; }

std::string StartedText(const std::tm& local) {
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0. The zero-padded, year-first form lets List order
    // runs by comparing plain text.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

// Writes the second format's first line whatever format the run was read from.
std::string Format(const UnfinishedRun& run, bool done) {
    std::string t(kFirstLine);
    t += "\n";
    auto line = [&t](const char* key, std::string_view value) {
        t += key;
        t += '=';
        t += Escape(value);
        t += '\n';
    };
    line("state", done ? "done" : "open");
    line("product", run.product);
    line("version_before", run.versionBefore);
    line("port", run.port);
    // An empty identity is written as "-", which Parse turns back into an empty string;
    // backup_sha256 below is treated the same way.
    line("port_id", run.portId.empty() ? std::string("-") : run.portId);
    line("image_path", run.imagePath);
    line("image_version", run.imageVersion);
    line("image_size", std::to_string(run.imageSize));
    line("image_sha256", run.imageSha256);
    line("backup", PathText(run.backup));
    line("backup_sha256", run.backupSha256.empty() ? std::string("-") : run.backupSha256);
    line("two_areas", run.twoAreas ? "yes" : "no");
    line("started", run.started);
    line("stage", run.stage);
    if (!run.imageCheckedAgainst.empty()) line("image_checked_against", run.imageCheckedAgainst);
    if (!run.earlierStops.empty()) {
        std::string list;
        for (const auto& s : run.earlierStops) list += (list.empty() ? "" : ",") + s;
        line("earlier_stops", list);
    }
    return t;
}

// Stops at the first problem with the reason in why. The run may be partly filled by then, so it
// counts only when ok is set, which happens last.
Parsed Parse(std::string_view text) {
    Parsed p;
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    // A final line break adds no empty line, because pos then equals the size and the loop ends.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        pos = end + 1;
    }
    if (lines.empty() || (lines.front() != kFirstLine && lines.front() != kFirstLineV1)) {
        p.why = "not a journal (first line)";
        return p;
    }
    const bool v1 = lines.front() == kFirstLineV1;
    // The fields of both formats; the last four are the second format's alone.
    constexpr int kFields = 14;
    const char* keys[kFields] = {"state",      "product",      "version_before", "image_path", "image_version",
                                 "image_size", "image_sha256", "backup",         "started",    "stage",
                                 "port",       "port_id",      "backup_sha256",  "two_areas"};
    // For the first format only the first ten keys are searched, so a port line there is an
    // unknown field and fails the file.
    const int fields = v1 ? 10 : kFields;
    std::string values[kFields];
    bool seen[kFields] = {};
    bool seenStops = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view l = lines[i];
        if (l.empty()) continue;
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) {
            p.why = "line " + std::to_string(i + 1) + ": no \"=\"";
            return p;
        }
        const std::string_view key = l.substr(0, eq);
        // Optional, second format only: what the image was checked against.
        if (!v1 && key == "image_checked_against") {
            if (!p.run.imageCheckedAgainst.empty() || !Unescape(l.substr(eq + 1), p.run.imageCheckedAgainst)) {
                p.why = "line " + std::to_string(i + 1) + ": field \"image_checked_against\" repeated or malformed";
                return p;
            }
            continue;
        }
        // Written only once a later run took the record up; optional, second format only.
        if (!v1 && key == "earlier_stops") {
            std::string list;
            if (seenStops || !Unescape(l.substr(eq + 1), list)) {
                p.why = "line " + std::to_string(i + 1) + ": field \"earlier_stops\" repeated or malformed";
                return p;
            }
            seenStops = true;
            std::size_t at = 0;
            // The test is <= so that an empty list, or one ending in a comma, still yields an
            // empty word, which IsStage refuses. For "erase,replay" (size 12), at goes 0, 6, 13
            // and the loop ends after two words.
            while (at <= list.size()) {
                std::size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                const std::string stage = list.substr(at, comma - at);
                if (!IsStage(stage)) {
                    p.why = "unknown stage \"" + Escape(stage) + "\" in earlier_stops";
                    return p;
                }
                p.run.earlierStops.push_back(stage);
                at = comma + 1;
            }
            continue;
        }
        // k is the position in keys, and the fixed indexes into values further down rely on that
        // order: a new key in the middle would shift them.
        int k = -1;
        for (int j = 0; j < fields; ++j)
            if (key == keys[j]) k = j;
        if (k < 0) {
            p.why = "line " + std::to_string(i + 1) + ": unknown field \"" + Escape(key) + "\"";
            return p;
        }
        if (seen[k] || !Unescape(l.substr(eq + 1), values[k])) {
            p.why = "line " + std::to_string(i + 1) + ": field \"" + keys[k] + "\" repeated or malformed";
            return p;
        }
        seen[k] = true;
    }
    // Presence is what is checked here; a key with an empty value passes, except where a later
    // check refuses it.
    for (int j = 0; j < fields; ++j) {
        if (!seen[j]) {
            p.why = std::string("field \"") + keys[j] + "\" missing";
            return p;
        }
    }
    if (values[0] != "open" && values[0] != "done") {
        p.why = "unknown state \"" + Escape(values[0]) + "\"";
        return p;
    }
    if (!IsStage(values[9])) {
        p.why = "unknown stage \"" + Escape(values[9]) + "\"";
        return p;
    }
    if (values[1].empty() || values[7].empty()) {
        p.why = "no product or no backup";
        return p;
    }
    std::int64_t size = 0;
    for (char c : values[5]) {
        // The bound is tested before multiplying: with size at most (INT64_MAX - 9) / 10, size *
        // 10 + 9 still fits, so the signed sum cannot overflow.
        if (c < '0' || c > '9' || size > (INT64_MAX - 9) / 10) {
            p.why = "image_size not a number";
            return p;
        }
        size = size * 10 + (c - '0');
    }
    p.done = values[0] == "done";
    p.run.product = values[1];
    p.run.versionBefore = values[2];
    p.run.imagePath = values[3];
    p.run.imageVersion = values[4];
    p.run.imageSize = size;
    p.run.imageSha256 = values[6];
    p.run.backup = fs::u8path(values[7]);
    p.run.started = values[8];
    p.run.stage = values[9];
    p.run.portKnown = !v1;
    if (!v1) {
        p.run.port = values[10];
        p.run.portId = values[11] == "-" ? std::string() : values[11];
        p.run.backupSha256 = values[12] == "-" ? std::string() : values[12];
        // This check comes after most of the run is filled in, yet a failure still returns with ok
        // false.
        if (values[13] != "yes" && values[13] != "no") {
            p.why = "two_areas neither yes nor no";
            return p;
        }
        p.run.twoAreas = values[13] == "yes";
    }
    p.ok = true;
    return p;
}

// Characters of the product ID outside letters, digits, ".", "-" and "+" become "-", so a slash in
// it cannot lead into another folder. The journal's content keeps the ID unchanged; only the file
// name is altered.
SavedFile Create(const fs::path& dataFolder, UnfinishedRun& run) {
    std::string base;
    for (unsigned char c : run.product) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                          c == '-' || c == '+';
        base.push_back(keep ? static_cast<char>(c) : '-');
    }
    if (base.empty() || base == "." || base == "..") base = "-";
    std::string stamp = run.started;  // "2026-12-15 14:25:30" -> "20261215-142530"
    stamp.erase(std::remove(stamp.begin(), stamp.end(), '-'), stamp.end());
    stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
    std::replace(stamp.begin(), stamp.end(), ' ', '-');
    SavedFile saved = SaveNewFile(dataFolder / kFolder, base + "_" + stamp, kExt, Format(run));
    // Set only on success, so a failed Create leaves the run's path as it was.
    if (saved.ok) run.file = saved.path;
    return saved;
}

SavedFile Update(const UnfinishedRun& run) { return ReplaceFile(run.file, Format(run)); }

std::string Close(const UnfinishedRun& run) {
    std::error_code ec;
    // remove returns false without an error when the file is already gone; that counts as closed
    // too.
    if (fs::remove(run.file, ec) || !ec) return {};
    // Not removable (a read-only folder, say): marked done, which every later run ignores.
    const SavedFile marked = ReplaceFile(run.file, Format(run, true));
    // ec still holds the failed removal, so the message gives both reasons: why it could not be
    // removed and why it could not be marked.
    return marked.ok ? std::string() : PathText(run.file) + ": " + ec.message() + "; " + marked.reason;
}

std::vector<UnfinishedRun> List(const fs::path& dataFolder, std::vector<std::string>* ignored) {
    std::vector<UnfinishedRun> runs;
    std::error_code ec;
    const fs::path folder = dataFolder / kFolder;
    std::vector<fs::path> files;
    // A missing folder sets ec and the loop never starts, giving an empty list rather than a
    // failure. An error while stepping on ends the loop, and the files found so far are still
    // read.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == kExt) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting by path fixes the order of the ignored messages and,
    // through the stable sort below, of runs with the same start time.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const BoundedRead read = ReadRegularFile(f, kSizeLimit);
        Parsed p;
        if (read.tooLarge) p.why = "too large";
        else if (!read.ok) p.why = read.reason.empty() ? std::string("not a regular file") : read.reason;
        else p = Parse(read.bytes);
        if (!p.ok) {
            if (ignored != nullptr) ignored->push_back(PathText(f) + ": " + p.why);
            continue;
        }
        // A run marked done is skipped silently: it is not reported in ignored.
        if (p.done) continue;
        // Parse sees only text, so the path is added here for a later Update or Close.
        p.run.file = f;
        runs.push_back(std::move(p.run));
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const UnfinishedRun& a, const UnfinishedRun& b) { return a.started < b.started; });
    return runs;
}

}  // namespace verup::journal
