// The data folder and files written whole or not at all.

#include "update/SettingsBackup.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "update/RunLog.h"

#ifdef _WIN32
#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace verup {

std::string PathText(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

namespace {

#ifdef _WIN32

std::string SystemReason(DWORD err) {
    wchar_t* buf = nullptr;
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
        reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    std::string text;
    if (len > 0 && buf != nullptr) {
        int n = static_cast<int>(len);
        while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
        text = PathText(fs::path(std::wstring(buf, static_cast<std::size_t>(n))));
    }
    if (buf != nullptr) LocalFree(buf);
    if (text.empty()) text = "error " + std::to_string(err);
    return text;
}

std::string LastReason() { return SystemReason(GetLastError()); }

#else

std::string Reason(int err) { return std::generic_category().message(err); }
std::string LastReason() { return Reason(errno); }

#endif

// What went wrong with which file, as a user reads it: "path: reason".
std::string About(const fs::path& p, const std::string& reason) { return PathText(p) + ": " + reason; }

// Writes everything to a new temporary file in `folder`; returns its path, or an empty path and
// the reason.
fs::path WriteTemporary(const fs::path& folder, const std::string& base, std::string_view bytes, std::string& reason) {
#ifdef _WIN32
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path tmp = folder / (".tmp-" + base + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(attempt));
        HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            reason = About(folder, SystemReason(err));
            return {};
        }
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            if (!WriteFile(h, bytes.data() + done, want, &n, nullptr) || n == 0) {
                ok = false;
                break;
            }
            done += n;
        }
        if (ok && !FlushFileBuffers(h)) ok = false;
        const DWORD err = ok ? 0 : GetLastError();
        CloseHandle(h);
        if (!ok) {
            DeleteFileW(tmp.c_str());
            reason = About(tmp, SystemReason(err));
            return {};
        }
        return tmp;
    }
    reason = About(folder, SystemReason(ERROR_FILE_EXISTS));
    return {};
#else
    std::string tmpl = (folder / (".tmp-" + base + "-XXXXXX")).string();
    const int fd = mkstemp(tmpl.data());  // mode 0600
    if (fd < 0) {
        reason = About(folder, LastReason());
        return {};
    }
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        unlink(tmpl.c_str());
        reason = About(tmpl, Reason(err));
        return {};
    }
    return tmpl;
#endif
}

enum class Move { Done, Taken, Failed };

// Gives the temporary file its name in one step, unless a file of that name exists.
Move MoveNoReplace(const fs::path& tmp, const fs::path& target, std::string& reason) {
#ifdef _WIN32
    if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return Move::Done;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return Move::Taken;
    reason = About(target, SystemReason(err));
    return Move::Failed;
#else
    // A second name for the finished file: link() fails when the name is taken, so an earlier
    // file is never replaced, and the file appears complete or not at all.
    if (link(tmp.c_str(), target.c_str()) == 0) {
        unlink(tmp.c_str());
        return Move::Done;
    }
    if (errno == EEXIST) return Move::Taken;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
        reason = About(target, LastReason());
        return Move::Failed;
    }
    // A file system without hard links (FAT on a USB stick): the name is taken first with an
    // exclusive create, then the finished file replaces that empty placeholder of our own.
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return Move::Taken;
        reason = About(target, LastReason());
        return Move::Failed;
    }
    close(fd);
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        reason = About(target, LastReason());
        unlink(target.c_str());
        return Move::Failed;
    }
    return Move::Done;
#endif
}

// The folder's own entry on the disk, so that the new name survives a power cut.
void SyncFolder(const fs::path& folder) {
#ifndef _WIN32
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#else
    (void)folder;  // MOVEFILE_WRITE_THROUGH has done it
#endif
}

void RemoveQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

DataFolder DefaultDataFolder() {
    DataFolder d;
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && *local != L'\0') {
        d.path = fs::path(local) / "ta-verup";
    } else {
        d.error = "LOCALAPPDATA is not set";
    }
#else
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules: a relative value is invalid and is ignored like an unset one.
    if (xdg != nullptr && *xdg == '/') {
        d.path = fs::path(xdg) / "ta-verup";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        d.path = fs::path(home) / ".local" / "share" / "ta-verup";
    } else {
        d.error = "HOME is not set";
    }
#endif
    return d;
}

std::string MakeFolder(const fs::path& folder) {
    if (folder.empty()) return "no folder";
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, ec)) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
#ifdef _WIN32
        if (!CreateDirectoryW(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return About(*it, LastReason());
#else
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return About(*it, LastReason());
#endif
    }
    if (!fs::is_directory(folder, ec)) {
#ifdef _WIN32
        return About(folder, SystemReason(ERROR_DIRECTORY));
#else
        return About(folder, Reason(ENOTDIR));
#endif
    }
    return {};
}

SavedFile SaveNewFile(const fs::path& folder, const std::string& base, const std::string& ext, std::string_view bytes) {
    SavedFile r;
    if (std::string why = MakeFolder(folder); !why.empty()) {
        r.reason = why;
        return r;
    }
    const fs::path tmp = WriteTemporary(folder, base, bytes, r.reason);
    if (tmp.empty()) return r;
    for (int n = 1; n <= 999; ++n) {
        const fs::path target = folder / (n == 1 ? base + ext : base + "-" + std::to_string(n) + ext);
        switch (MoveNoReplace(tmp, target, r.reason)) {
            case Move::Done:
                SyncFolder(folder);
                r.ok = true;
                r.path = target;
                return r;
            case Move::Taken: continue;
            case Move::Failed: RemoveQuietly(tmp); return r;
        }
    }
    RemoveQuietly(tmp);
    r.reason = About(folder / (base + ext), "too many files of this name");
    return r;
}

SavedFile SaveFileAs(const fs::path& path, std::string_view bytes) {
    SavedFile r;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        r.reason = About(folder, std::make_error_code(std::errc::no_such_file_or_directory).message());
        return r;
    }
    const fs::path tmp = WriteTemporary(folder, path.filename().string(), bytes, r.reason);
    if (tmp.empty()) return r;
    switch (MoveNoReplace(tmp, path, r.reason)) {
        case Move::Done:
            SyncFolder(folder);
            r.ok = true;
            r.path = path;
            return r;
        case Move::Taken:
            r.reason = About(path, std::make_error_code(std::errc::file_exists).message());
            break;
        case Move::Failed: break;
    }
    RemoveQuietly(tmp);
    return r;
}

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

std::optional<std::string> ProductFromBackupName(const std::string& fileName) {
    std::string name = fileName;
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".txt") name.resize(name.size() - 4);
    }
    auto isDigits = [](std::string_view s, std::size_t n) {
        if (s.size() != n) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // product _ version _ YYYYMMDD-HHMMSS [-N]
    const auto last = name.rfind('_');
    if (last == std::string::npos || last == 0) return std::nullopt;
    std::string_view stamp = std::string_view(name).substr(last + 1);
    if (stamp.size() > 15) {
        const auto dash = stamp.find('-', 15);
        if (dash != 15 || !isDigits(stamp.substr(16), stamp.size() - 16) || stamp.size() == 16) return std::nullopt;
        stamp = stamp.substr(0, 15);
    }
    if (stamp.size() != 15 || stamp[8] != '-' || !isDigits(stamp.substr(0, 8), 8) || !isDigits(stamp.substr(9), 6))
        return std::nullopt;
    const auto middle = name.rfind('_', last - 1);
    if (middle == std::string::npos || middle == 0 || middle + 1 == last) return std::nullopt;
    std::string product = name.substr(0, middle);
    if (product.find('_') != std::string::npos) return std::nullopt;
    return product;
}

namespace {

// What the name leads to when it is not a regular file, as the refusal says it.
const char* KindOfNonFile(const fs::file_status& st) {
    switch (st.type()) {
        case fs::file_type::directory: return "フォルダーです";
        case fs::file_type::fifo: return "FIFO (名前付きパイプ) です";
        case fs::file_type::character:
        case fs::file_type::block: return "デバイスです";
        case fs::file_type::socket: return "ソケットです";
        default: return "通常のファイルではありません";
    }
}

}  // namespace

ReadSettings ReadSettingsFile(const fs::path& path, std::size_t limit) {
    ReadSettings r;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);  // through links: what the name leads to
    if (ec) {
        r.reason = About(path, ec.message());
        return r;
    }
    if (!fs::is_regular_file(st)) {
        r.reason = About(path, KindOfNonFile(st));
        return r;
    }
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        r.reason = About(path, LastReason());
        return r;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        r.reason = About(path, "通常のファイルではありません");
        return r;
    }
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(h, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
            r.reason = About(path, LastReason());
            CloseHandle(h);
            return r;
        }
        if (n == 0) break;
        got += n;
    }
    CloseHandle(h);
#else
    // Non-blocking: the name may have been swapped for a FIFO since the check above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.reason = About(path, LastReason());
        return r;
    }
    struct stat fst {};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        r.reason = About(path, "通常のファイルではありません");
        return r;
    }
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.reason = About(path, LastReason());
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
#endif
    if (got > limit) {
        r.tooLarge = true;
        return r;
    }
    bytes.resize(got);
    r.bytes = std::move(bytes);
    r.ok = true;
    return r;
}

std::string ListingForRestore(std::string bytes) {
    if (bytes.empty()) return bytes;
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

}  // namespace verup
