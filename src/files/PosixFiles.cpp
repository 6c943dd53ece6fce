// The program's files on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "files/FileSystem.h"
#include "platform/SystemError.h"
#include "files/Files.h"

namespace fs = std::filesystem;

namespace verup {

namespace {


}  // namespace

namespace fsys {

std::string LastReason() { return LastSystemErrorText(); }

bool MakeOneFolder(const fs::path& folder, std::string& reason) {
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
    reason = About(folder, LastReason());
    return false;
}

fs::path WriteTemporary(const fs::path& folder, const std::string& base, std::string_view bytes, std::string& reason) {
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
        reason = About(tmpl, ErrnoText(err));
        return {};
    }
    return tmpl;
}

Move MoveNoReplace(const fs::path& tmp, const fs::path& target, std::string& reason) {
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
}

bool MoveReplace(const fs::path& tmp, const fs::path& target, std::string& reason) {
    if (rename(tmp.c_str(), target.c_str()) == 0) return true;
    reason = About(target, LastReason());
    return false;
}

void SyncFolder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

BoundedRead ReadOpened(const fs::path& path, std::size_t limit) {
    BoundedRead r;
    // Non-blocking: the name may have been swapped for a FIFO since it was looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.refusal = BoundedRead::Refusal::System;
        r.reason = About(path, LastReason());
        return r;
    }
    struct stat fst {};
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        r.refusal = BoundedRead::Refusal::NotRegular;
        return r;
    }
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.refusal = BoundedRead::Refusal::System;
            r.reason = About(path, LastReason());
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ReadDone(std::move(bytes), got, limit);
}

}  // namespace fsys

DataFolder DefaultDataFolder() {
    DataFolder d;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules: a relative value is invalid and is ignored like an unset one.
    if (xdg != nullptr && *xdg == '/') {
        d.path = fs::path(xdg) / "ta-verup";
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        d.path = fs::path(home) / ".local" / "share" / "ta-verup";
    } else {
        d.error = "HOME is not set";
    }
    return d;
}

AppendFile::Open AppendFile::CreateNew(const fs::path& path, std::string& reason) {
    Close();
    // Never a file that is there, nor a link planted in its place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return Open::Taken;
        reason = fsys::LastReason();
        return Open::Failed;
    }
    (void)::fchmod(fd, 0600);  // a default ACL of the folder may have widened it
    handle_ = fd;
    return Open::Done;
}

std::string AppendFile::Write(std::string_view bytes) {
    if (handle_ == kNone) return ErrnoText(EBADF);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ErrnoText(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void AppendFile::Close() {
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

}  // namespace verup
