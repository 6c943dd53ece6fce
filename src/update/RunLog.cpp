// The run's log file.

#include "update/RunLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <tuple>
#include <vector>

#include "update/SettingsBackup.h"

#ifdef _WIN32
#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace verup {

std::tm LocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &tt);
#else
    localtime_r(&tt, &local);
#endif
    return local;
}

std::string FileTimeStamp(const std::tm& local) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string LogTimeStamp(std::chrono::system_clock::time_point t) {
    const std::tm local = LocalTime(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return buf;
}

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

namespace {

#ifdef _WIN32
std::string WindowsReason(DWORD err) { return std::system_category().message(static_cast<int>(err)); }
#endif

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
#ifdef _WIN32
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            error_ = PathText(p) + ": " + WindowsReason(err);
            return false;
        }
        file_ = h;
#else
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error_ = PathText(p) + ": " + std::generic_category().message(errno);
            return false;
        }
        (void)::fchmod(fd, 0600);  // a default ACL of the folder may have widened it
        file_ = fd;
#endif
        path_ = p;
        Prune(folder, kKeep);
        return true;
    }
    error_ = PathText(folder / (base + ".log")) + ": " + std::make_error_code(std::errc::file_exists).message();
    return false;
}

void RunLog::End() {
    if (file_ == kNoFile) return;
#ifdef _WIN32
    CloseHandle(file_);
#else
    ::close(file_);
#endif
    file_ = kNoFile;
}

void RunLog::Write(char direction, std::string_view text) {
    if (file_ == kNoFile) return;
    std::string line = LogTimeStamp(std::chrono::system_clock::now());
    line.push_back(' ');
    line.push_back(direction);
    line.push_back(' ');
    line.append(text);
    line.push_back('\n');
    // Each line goes to the system at once, so the file is complete up to the last line even
    // when the program is killed.
    std::size_t done = 0;
    std::string why;
    while (done < line.size()) {
#ifdef _WIN32
        DWORD n = 0;
        if (!WriteFile(file_, line.data() + done, static_cast<DWORD>(line.size() - done), &n, nullptr) || n == 0) {
            why = WindowsReason(GetLastError());
            break;
        }
#else
        const ssize_t n = ::write(file_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::generic_category().message(n < 0 ? errno : ENOSPC);
            break;
        }
#endif
        done += static_cast<std::size_t>(n);
    }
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
