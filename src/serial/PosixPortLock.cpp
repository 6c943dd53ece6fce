// The mark of a run on a device, POSIX: an flock()ed file in the user's private folder and a
// UUCP lock file in /run/lock.

#include "serial/PortLock.h"

#include "platform/SystemError.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include "serial/Port.h"
#include "serial/PortHints.h"

namespace verup {

namespace {

constexpr const char* kUucpFolder = "/run/lock";
// A UUCP lock file that names no process may be one being written this very moment; once it is
// this old it is a broken one, and taken over.
constexpr std::time_t kNamelessLockAgeS = kNamelessLockHoldsS;


std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// A real folder (not a link) of this user that no one else can write: no other user can put a
// lock file of our name in the way, or take ours away.
bool IsPrivateFolder(const std::string& dir) {
    struct stat st {};
    if (dir.empty() || dir[0] != '/' || ::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// dir, made with mode 0700 where it is missing, when it is private (checked after making it:
// someone else may have made it first); else empty.
std::string MadePrivate(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') return {};
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(dir) ? dir : std::string();
}

std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The user's name and home folder from the password database (the name as the runtime folder's
// fallback is named, the folder when HOME is unset).
struct UserEntry {
    std::string name;
    std::string home;
};
UserEntry User() {
    UserEntry u;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(static_cast<std::size_t>(size > 0 ? size : 16384), '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        if (found->pw_name != nullptr) u.name = found->pw_name;
        if (found->pw_dir != nullptr) u.home = found->pw_dir;
    }
    if (u.name.empty()) u.name = std::to_string(::geteuid());
    return u;
}

// UUCP lock files this process holds: a lock file naming this process is one of ours only when
// it is in here (otherwise an earlier process had our ID).
std::mutex g_uucpMutex;
std::set<std::string>& UucpHeld() {
    static std::set<std::string> held;
    return held;
}
bool HeldHere(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_uucpMutex);
    return UucpHeld().count(path) != 0;
}
void SetHeldHere(const std::string& path, bool held) {
    std::lock_guard<std::mutex> guard(g_uucpMutex);
    if (held) UucpHeld().insert(path);
    else UucpHeld().erase(path);
}

// What an existing UUCP lock file says.
struct LockFileSays {
    bool exists = false;
    long pid = 0;            // 0: it names no process (empty, binary or garbage)
    std::time_t mtime = 0;
};
LockFileSays ReadLockFile(const std::string& path) {
    LockFileSays says;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Gone meanwhile, or not readable: one that cannot be read names no one we can ask, and
        // counts by its age as a lock file that names no process.
        struct stat st {};
        says.exists = errno != ENOENT;
        if (says.exists && ::lstat(path.c_str(), &st) == 0) says.mtime = st.st_mtime;
        else says.mtime = std::time(nullptr);
        return says;
    }
    says.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) says.mtime = st.st_mtime;
    char buf[64];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return says;
    buf[n] = '\0';
    // HDB: the ID in ASCII, padded with spaces (some write zeros) to ten characters; a second
    // line (the program's name) may follow.
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    long pid = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        pid = pid * 10 + (*p - '0');
        if (pid > INT_MAX) return says;  // no process has such an ID
    }
    if (digits && (*p == '\0' || *p == '\n' || *p == ' ' || *p == '\r')) says.pid = pid;
    return says;
}

bool ProcessLives(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

PortError Busy(const std::string& device, const std::string& detail) {
    return PortError("open " + device + ": " + ErrnoText(EBUSY) + detail, PortError::Kind::Busy, hint::kPortBusy,
                     hint::BusySaid(device));
}

// The UUCP lock of realPath in dir: the path of the lock file made, or empty when none could be
// made (the folder is missing or not writable, the file system cannot link). Throws Busy when a
// living process holds it.
std::string TakeUucpLock(const std::string& dir, const std::string& realPath, const std::string& device) {
    const std::string name = dir + "/LCK.." + realPath.substr(realPath.rfind('/') + 1);
    const pid_t self = ::getpid();
    char content[32];
    const int len = std::snprintf(content, sizeof content, "%10ld\n", static_cast<long>(self));
    const std::string temp = dir + "/LTMP." + std::to_string(self);

    for (int attempt = 0; attempt < 3; ++attempt) {
        // Written under a name of our own first and then linked to the lock file's name, so that
        // the lock file never exists without the ID in it.
        bool canWrite = false;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        if (fd < 0 && errno == EEXIST) {
            ::unlink(temp.c_str());  // left by an earlier process with our ID
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        }
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // readable by every program that checks it, whatever the umask
            const bool written = ::write(fd, content, static_cast<std::size_t>(len)) == len;
            ::close(fd);
            int err = 0;
            if (written) {
                if (::link(temp.c_str(), name.c_str()) == 0) {
                    ::unlink(temp.c_str());
                    SetHeldHere(name, true);
                    return name;
                }
                err = errno;
            }
            ::unlink(temp.c_str());
            if (!written || err != EEXIST) return {};
            canWrite = true;
        }

        // The name is taken (or we cannot write here): does its process live?
        const LockFileSays says = ReadLockFile(name);
        if (!says.exists) {
            if (!canWrite) return {};
            continue;  // gone meanwhile
        }
        bool stale;
        if (says.pid > 0) {
            if (says.pid == self) {
                if (HeldHere(name)) throw Busy(device, " (" + name + ")");
                stale = true;  // an earlier process had our ID
            } else {
                stale = !ProcessLives(says.pid);
            }
            if (!stale) throw Busy(device, " (" + name + ", PID " + std::to_string(says.pid) + ")");
        } else {
            stale = std::time(nullptr) - says.mtime >= kNamelessLockAgeS;
            if (!stale) throw Busy(device, " (" + name + ")");
        }
        if (!canWrite) return {};
        // Its process has ended: the lock is taken over. One that cannot be removed (another
        // user's, in a sticky folder) holds no one back either; the run goes on without one.
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) return {};
    }
    return {};
}

// The real path of a device, or empty when it does not exist.
std::string RealPath(const std::string& device) {
    char* real = ::realpath(device.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string s(real);
    std::free(real);
    return s;
}

}  // namespace

UucpLockVerdict JudgeUucpLock(const std::string& lockFile, bool (*lives)(long pid, const void* context),
                              const void* context, long selfPid) {
    const LockFileSays says = ReadLockFile(lockFile);
    UucpLockVerdict v;
    v.exists = says.exists;
    if (!says.exists) return v;
    v.pid = says.pid;
    const std::time_t age = std::time(nullptr) - says.mtime;
    v.ageS = age > 0 ? static_cast<long>(age) : 0;
    if (says.pid > 0) v.holds = says.pid != selfPid && lives(says.pid, context);
    else v.holds = age < kNamelessLockAgeS;
    return v;
}

std::string PortLockFolder() {
    // As the window program's single-instance guard finds its folder: the runtime folder, Qt's
    // fallback for it, then the cache folder.
    std::string runtime = WithoutTrailingSlash(Env("XDG_RUNTIME_DIR"));
    if (!IsPrivateFolder(runtime)) {
        std::string tmp = WithoutTrailingSlash(Env("TMPDIR"));
        if (tmp.empty() || tmp[0] != '/') tmp = "/tmp";
        runtime = MadePrivate(tmp + "/runtime-" + User().name);
    }
    if (!runtime.empty()) {
        if (std::string own = MadePrivate(runtime + "/ta-verup"); !own.empty()) return own;
    }
    std::string cache = WithoutTrailingSlash(Env("XDG_CACHE_HOME"));
    if (cache.empty() || cache[0] != '/') {
        std::string home = WithoutTrailingSlash(Env("HOME"));
        if (home.empty() || home[0] != '/') home = User().home;
        if (home.empty() || home[0] != '/') return {};
        cache = home + "/.cache";
        ::mkdir(cache.c_str(), 0700);
    }
    return MadePrivate(cache + "/ta-verup");
}

std::string PortLockFileName(const std::string& realPath) {
    std::string name;
    for (std::size_t i = realPath.rfind('/', 0) == 0 ? 1 : 0; i < realPath.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(realPath[i]);
        if (c == '/') {
            name += '-';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.') {
            name += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            name += esc;
        }
    }
    return name + ".lock";
}

void PortLock::Acquire(const std::string& device) {
    if (held_) {
        if (Covers(device)) return;
        Release();
    }
    // A link (/dev/serial/by-id/...) marks the device it points to.
    const std::string real = RealPath(device);
    if (real.empty()) return;  // no such device: nothing to mark, and its open says why

    // This user's runs: the lock file in the private folder.
    int fd = -1;
    const std::string folder = places_.userFolder.empty() ? PortLockFolder() : places_.userFolder;
    if (!folder.empty()) {
        const std::string path = folder + "/" + PortLockFileName(real);
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            int r;
            do {
                r = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (r < 0 && errno == EINTR);
            if (r < 0) {
                const int err = errno;
                ::close(fd);
                fd = -1;
                if (err == EWOULDBLOCK) throw Busy(device, "");  // the words a held device gives
                // A file system without locks: left out.
            }
        }
        // The file is left in place when the lock goes: removing it would let a third run lock
        // a new file while a second still waits on the old one.
    }

    // Everyone else's: the UUCP lock file.
    std::string uucp;
    try {
        uucp = TakeUucpLock(places_.uucpFolder.empty() ? std::string(kUucpFolder) : places_.uucpFolder, real, device);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        throw;
    }
    held_ = true;
    device_ = device;
    key_ = real;
    fd_ = fd;
    uucpFile_ = uucp;
}

void PortLock::Release() noexcept {
    if (!held_) return;
    if (!uucpFile_.empty()) {
        // Removed only while it still names this process.
        if (ReadLockFile(uucpFile_).pid == static_cast<long>(::getpid())) ::unlink(uucpFile_.c_str());
        SetHeldHere(uucpFile_, false);
    }
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    fd_ = -1;
    held_ = false;
    device_.clear();
    key_.clear();
    uucpFile_.clear();
}

bool PortLock::Covers(const std::string& device) const { return held_ && RealPath(device) == key_; }

}  // namespace verup
