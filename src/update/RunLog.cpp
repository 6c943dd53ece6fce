// The run's log file.

#include "update/RunLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace verup {

namespace {

// "20261215-142530.log" or "20261215-142530-2.log": a log of this program's making. Returns the
// order of the name (time stamp, then number), or nothing for any other file.
bool LogName(const std::string& name, std::string& stamp, int& number) {
    auto digits = [](std::string_view s) {
        if (s.empty()) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (name.size() < 19 || name.compare(name.size() - 4, 4, ".log") != 0) return false;
    const std::string core = name.substr(0, name.size() - 4);
    if (core.size() < 15 || core[8] != '-' || !digits(std::string_view(core).substr(0, 8)) ||
        !digits(std::string_view(core).substr(9, 6)))
        return false;
    stamp = core.substr(0, 15);
    number = 1;
    if (core.size() == 15) return true;
    if (core[15] != '-' || !digits(std::string_view(core).substr(16)) || core.size() > 22) return false;
    number = std::stoi(core.substr(16));
    return true;
}

void Prune(const fs::path& folder, int keep) {
    struct Entry {
        fs::file_time_type written;
        std::string stamp;
        int number;
        fs::path path;
    };
    std::vector<Entry> logs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string stamp;
        int number = 0;
        if (!LogName(it->path().filename().string(), stamp, number)) continue;
        std::error_code ec2;
        if (!it->is_regular_file(ec2)) continue;
        logs.push_back({it->last_write_time(ec2), stamp, number, it->path()});
    }
    if (static_cast<int>(logs.size()) <= keep) return;
    // Newest first: by the time the file was last written, then by its name.
    std::sort(logs.begin(), logs.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.written, a.stamp, a.number) > std::tie(b.written, b.stamp, b.number);
    });
    for (std::size_t i = static_cast<std::size_t>(keep); i < logs.size(); ++i) fs::remove(logs[i].path, ec);
}

}  // namespace

bool RunLog::Begin(const fs::path& folder) {
    End();
    path_.clear();
    error_.clear();
    lines_ = 0;
    if (std::string why = MakeFolder(folder); !why.empty()) {
        error_ = why;
        return false;
    }
    const std::string base = FileTimeStamp(LocalTime(std::chrono::system_clock::now()));
    for (int n = 1; n <= 99; ++n) {
        const fs::path p = folder / (n == 1 ? base + ".log" : base + "-" + std::to_string(n) + ".log");
        // A new file only, never one that is there (nor a link planted in its place), readable by
        // the user alone whatever the umask: a log holds the settings listing, the user's ISDN
        // numbers among them.
        std::string why;
        const AppendFile::Open opened = file_.CreateNew(p, why);
        if (opened == AppendFile::Open::Taken) continue;
        if (opened == AppendFile::Open::Failed) {
            error_ = PathText(p) + ": " + why;
            return false;
        }
        path_ = p;
        Prune(folder, kKeep);
        return true;
    }
    error_ = PathText(folder / (base + ".log")) + ": " + std::make_error_code(std::errc::file_exists).message();
    return false;
}

void RunLog::End() { file_.Close(); }

void RunLog::Write(char direction, std::string_view text) {
    if (!file_.IsOpen()) return;
    std::string line = LogTimeStamp(std::chrono::system_clock::now());
    line.push_back(' ');
    line.push_back(direction);
    line.push_back(' ');
    line.append(text);
    line.push_back('\n');
    // Each line goes to the system at once, so the file is complete up to the last line even
    // when the program is killed.
    const std::string why = file_.Write(line);
    if (why.empty()) {
        ++lines_;
        return;
    }
    // A full disk, say: the run goes on, the log stops here, and the user is told once.
    End();
    error_ = PathText(path_) + ": " + why;
    if (on_failure_) on_failure_(error_);
}

std::string RunLog::Escape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\n') {
            out += "<LF>";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        }
    }
    return out;
}

std::string RunLog::OneLine(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += " / ";
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            out += " / ";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace verup
