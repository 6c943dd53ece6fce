// The update history's records: made from what the run tells its view, appended whole.

#include "update/UpdateHistory.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "files/Files.h"
#include "platform/SystemError.h"
#include "serial/PortList.h"

#ifdef _WIN32
#include "platform/WideText.h"
#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace fs = std::filesystem;

namespace verup {

namespace {

// The length of the UTF-8 sequence starting at s[i] (0: not one).
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xE3 >> 4 is 0xE, so three bytes. A continuation
    // byte such as 0x82 matches no pattern and gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // inside the string.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 0;
    return n;
}

// Gives the form "2026-12-15T14:25:30Z", to the whole second. tm_year counts from 1900 and tm_mon
// from 0, hence the additions.
std::string UtcStamp(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &tt);
#else
    gmtime_r(&tt, &utc);
#endif
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

// These words go into the record's "mode" field. The switch names each mode without a default; the
// last return only serves a value outside them.
const char* ModeName(RunMode mode) {
    switch (mode) {
        case RunMode::Update: return "update";
        case RunMode::Identify: return "identify";
        case RunMode::BackupSettings: return "backup-settings";
        case RunMode::RestoreSettings: return "restore-settings";
    }
    return "update";
}

// The line written at the end of the file in one call, then synced. A file that does not end
// with a line break (its last record torn by a crash) gets one first, in the same write.
std::string AppendWhole(const fs::path& file, std::string line) {
#ifdef _WIN32
    // Append access without general write access makes the system put the write at the file's end,
    // wherever the file pointer stands. Read access is there for the look at the last byte.
    HANDLE h = CreateFileW(Widen(PathText(file)).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathText(file) + ": " + Win32SystemMessage(GetLastError());
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        LARGE_INTEGER at{};
        at.QuadPart = size.QuadPart - 1;
        // Starts as a line break, so a read that fails adds nothing to the record.
        char last = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ReadFile(h, &last, 1, &got, nullptr) && got == 1 &&
            last != '\n')
            line.insert(line.begin(), '\n');
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    // Taken before the flush and the close, since either call may replace the thread's last error.
    const DWORD error = ok ? 0 : GetLastError();
    FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok) return PathText(file) + ": " + Win32SystemMessage(error);
    if (written != line.size()) return PathText(file) + ": the disk took part of the record";
    return {};
#else
    // O_APPEND sends the write to the end of the file; reading is needed for the last byte.
    // O_NOFOLLOW makes the open fail when the file's own name is a symbolic link, and a new file
    // is for its owner alone.
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return PathText(file) + ": " + ErrnoText(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        // pread takes the byte at size - 1 and leaves the file offset alone. An empty file never
        // gets here, so its first record has no blank line before it.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
    }
    const ssize_t n = ::write(fd, line.data(), line.size());
    // Kept now because fsync and close may set errno themselves.
    const int error = n < 0 ? errno : 0;
    ::fsync(fd);
    ::close(fd);
    if (n < 0) return PathText(file) + ": " + ErrnoText(error);
    if (static_cast<std::size_t>(n) != line.size()) return PathText(file) + ": " + "the disk took part of the record";
    return {};
#endif
}

}  // namespace

// Quotes a text for JSON. Valid UTF-8 passes through as it is; quotes, backslashes and control
// characters are escaped. With line breaks escaped, a value can't split a record over two lines.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8Length(text, i);
        char buf[8];
        if (n == 0) {
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
            ++i;
            continue;
        }
        if (n == 1) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        std::snprintf(buf, sizeof buf, "\\u%04X", c);
                        out += buf;
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

// Builds the record as one JSON object on one line, the line break included. The keys appear in
// every record in the same order; a value that isn't known is null rather than left out.
std::string HistoryLine(const HistoryRecord& r) {
    std::string j = "{";
    auto key = [&j](const char* name) {
        // Only the opening brace is there before the first key, so a size of 1 means no comma.
        if (j.size() > 1) j += ",";
        j += "\"";
        j += name;
        j += "\":";
    };
    auto str = [&](const char* name, const std::string& value) {
        key(name);
        j += JsonString(value);
    };
    auto num = [&](const char* name, std::int64_t value) {
        key(name);
        j += std::to_string(value);
    };
    auto optStr = [&](const char* name, const std::string& value) {
        key(name);
        j += value.empty() ? "null" : JsonString(value);
    };
    str("time", r.time);
    str("time_utc", r.timeUtc);
    str("mode", r.mode);
    str("port", r.port);
    str("port_id", r.portId);
    str("product", r.product);
    str("version_before", r.versionBefore);
    optStr("version_after", r.versionAfter);
    optStr("image", r.image);
    key("image_size");
    // A negative size stands for unknown; the exit code below follows the same rule.
    j += r.imageSize < 0 ? "null" : std::to_string(r.imageSize);
    optStr("image_version", r.imageVersion);
    optStr("image_sha256", r.imageSha256);
    optStr("image_checked_against", r.imageCheckedAgainst);
    str("outcome", r.outcome);
    key("exit_code");
    j += r.exitStatus < 0 ? "null" : std::to_string(r.exitStatus);
    num("duration_ms", r.durationMs);
    key("stages");
    j += "[";
    for (std::size_t i = 0; i < r.stages.size(); ++i) {
        if (i > 0) j += ",";
        j += "{\"stage\":" + JsonString(r.stages[i].stage) + ",\"at\":" + JsonString(r.stages[i].at) +
             ",\"ms\":" + std::to_string(r.stages[i].ms) + "}";
    }
    j += "]";
    optStr("backup", r.backup);
    optStr("settings_from", r.settingsFrom);
    key("settings_checked");
    j += r.settingsChecked ? "true" : "false";
    key("settings_confirmed");
    // Without a check there is no result, so this count and "settings_held" are null, not 0 and
    // false.
    j += r.settingsChecked ? std::to_string(r.settingsConfirmed) : "null";
    key("settings_held");
    j += r.settingsChecked ? (r.settingsHeld ? "true" : "false") : "null";
    optStr("log", r.log);
    return j + "}\n";
}

// Returns an empty string once the record is written, else the reason as text.
std::string AppendHistory(const fs::path& dataFolder, const HistoryRecord& record) {
    if (dataFolder.empty()) return "no data folder";
    if (std::string made = MakeFolder(dataFolder); !made.empty()) return made;
    return AppendWhole(dataFolder / kHistoryFile, HistoryLine(record));
}

// Clears what the previous run left, so it must come before RunStarted, which fills in the time
// and looks up the identity of the port set here.
void HistoryRecorder::Starting(std::string port, std::string image) {
    record_ = HistoryRecord{};
    record_.port = std::move(port);
    record_.image = std::move(image);
    if (!record_.image.empty()) {
        std::error_code ec;
        const auto size = fs::file_size(fs::u8path(record_.image), ec);
        // A size that can't be read is no error here: the field keeps the fresh record's value.
        if (!ec) record_.imageSize = static_cast<std::int64_t>(size);
    }
    started_ = false;
    sent_ = false;
    identified_ = false;
    stage_ = Stage::Idle;
    furthest_ = Stage::Idle;
}

void HistoryRecorder::ProgressChanged(const ProgressReport& report) {
    // Progress may be reported many times within a stage; only a change is recorded. Idle is never
    // listed, nor is anything before RunStarted or after the record is made.
    if (started_ && report.stage != stage_ && report.stage != Stage::Idle) {
        const auto now = std::chrono::system_clock::now();
        record_.stages.push_back(
            {StageId(report.stage), LogTimeStamp(now),
             std::chrono::duration_cast<std::chrono::milliseconds>(now - begun_).count()});
        // Kept apart from stage_, which may go back: RunEnded judges the version by the furthest
        // stage reached.
        if (report.stage > furthest_) furthest_ = report.stage;
        if (report.stage >= Stage::SavingSettings) identified_ = true;
    }
    // Set for Idle too, so a stage entered again after Idle gets a second entry.
    stage_ = report.stage;
    inner_.ProgressChanged(report);
}

void HistoryRecorder::Versions(const std::string& current, const std::string& image) {
    identified_ = true;
    record_.versionBefore = current;
    record_.imageVersion = image;
}

bool HistoryRecorder::Ask(const Question& question) {
    // Noted before the question is passed on, so the versions are recorded whatever the answer.
    if (question.kind == QuestionKind::Version) Versions(question.currentVersion, question.newVersion);
    return inner_.Ask(question);
}

void HistoryRecorder::VersionDecided(const VersionDecision& decision) {
    Versions(decision.currentVersion, decision.newVersion);
    inner_.VersionDecided(decision);
}

void HistoryRecorder::RunStarted() {
    started_ = true;
    begun_ = std::chrono::system_clock::now();
    // Cut to 19 characters, the length of "2026-12-15 14:25:30"; the stages keep the whole stamp.
    record_.time = LogTimeStamp(begun_).substr(0, 19);
    record_.timeUtc = UtcStamp(begun_);
    record_.portId = identity_ ? identity_(record_.port) : StablePortIdentity(record_.port);
    inner_.RunStarted();
}

void HistoryRecorder::Trace(const TraceEntry& entry) {
    // One sent entry is enough; without it RunEnded writes no record.
    if (entry.kind == TraceEntry::Kind::Sent) sent_ = true;
    inner_.Trace(entry);
}

void HistoryRecorder::SettingsChecked(const SettingsCheckReport& report) {
    record_.settingsChecked = true;
    record_.settingsConfirmed = report.confirmed;
    record_.settingsHeld = report.ok();
    inner_.SettingsChecked(report);
}

void HistoryRecorder::RunEnded(const RunEnd& end) {
    // Only a run that reached the adapter, and once.
    if (enabled_ && started_ && sent_) {
        // A second RunEnded then finds no started run and only passes the call on.
        started_ = false;
        HistoryRecord& r = record_;
        r.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - begun_).count();
        const RunFacts facts = facts_();
        r.mode = ModeName(facts.mode);
        r.outcome = RunOutcomeName(end.outcome);
        // Without a mapping from outcome to exit status, -1 becomes null in the line.
        r.exitStatus = exit_status_ ? exit_status_(end.outcome) : -1;
        const Progress& p = facts.progress;
        const AdapterInfo& adapter = facts.adapter;
        // These outcomes depend on what the adapter reported, so it counts as identified even if
        // no stage or version question showed it.
        if (end.outcome == RunOutcome::Done || end.outcome == RunOutcome::WrongProduct ||
            end.outcome == RunOutcome::AlreadyCurrent)
            identified_ = true;
        if (identified_) {
            r.product = adapter.product;
            // A version already noted from the question or the decision goes first.
            if (r.versionBefore.empty()) r.versionBefore = adapter.version;
        }
        // An update that stopped after the confirmed erase but before the replay matches neither
        // case below: version_after stays empty and is written as null.
        if (facts.mode == RunMode::Update) {
            r.imageSha256 = facts.imageSha256;
            r.imageCheckedAgainst = facts.imageCheckedAgainst;
            // The new firmware's version was read and found to be the image's once the replay
            // began; before the erase the adapter still runs what it ran.
            if (end.outcome == RunOutcome::Done || furthest_ >= Stage::RestoringSettings) r.versionAfter = r.imageVersion;
            else if (!p.eraseConfirmed) r.versionAfter = r.versionBefore;
        } else {
            // Other modes write no image, so a path given to Starting is dropped along with its
            // size, and the version stays what it was.
            r.image.clear();
            r.imageSize = -1;
            r.versionAfter = r.versionBefore;
        }
        if (!p.backupFile.empty()) r.backup = PathText(p.backupFile);
        if (!p.settingsFrom.empty()) r.settingsFrom = PathText(p.settingsFrom);
        if (!facts.logFile.empty()) r.log = PathText(facts.logFile);
        // A failed append is only kept in error_; the end of the run is still passed on below, its
        // outcome unchanged.
        error_ = AppendHistory(facts.dataFolder, r);
    }
    inner_.RunEnded(end);
}

}  // namespace verup
