// The serial port on POSIX systems.

#include "serial/PosixPort.h"

#include "platform/SystemError.h"
#include "serial/PortHints.h"
#include "serial/PortHolders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace verup {

namespace {


// A device that has no modem lines at all answers the modem ioctls like this.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// The other programs that have the device open (PortHolders.h), named; empty when none is seen.
std::string OtherHolders(const std::string& device) {
    char* real = ::realpath(device.c_str(), nullptr);
    if (real == nullptr) return {};
    const std::string path(real);
    std::free(real);
    return HoldersText(FindPortHolders(path, "/proc", "/run/lock", static_cast<long>(::getpid())).holders);
}

}  // namespace

PosixPort::~PosixPort() { Close(); }

void PosixPort::Fail(const char* op, int err) const {
    const std::string what = std::string(op) + " " + device_ + ": " + ErrnoText(err);
    // A USB adapter pulled out answers every call so; a device that went away the same.
    if (err == EIO || err == ENXIO || err == ENODEV || err == EPIPE)
        throw PortError(what, PortError::Kind::Other, hint::kPortLost, hint::LostSaid(device_));
    throw PortError(what, PortError::Kind::Other, {}, hint::FailedSaid(device_));
}

void PosixPort::FailOpen(int err) const {
    std::string what = "open " + device_ + ": " + ErrnoText(err);
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            throw PortError(what, PortError::Kind::NotFound, hint::kPortNotFound, hint::NotFoundSaid(device_));
        case EACCES:
        case EPERM: {
            // Serial devices belong to a group (dialout on Debian) whose members may use them.
            std::string groupName;
            struct stat st {};
            if (::stat(device_.c_str(), &st) == 0) {
                if (const struct group* g = ::getgrgid(st.st_gid)) groupName = g->gr_name;
                else groupName = std::to_string(st.st_gid);
            }
            throw PortError(what, PortError::Kind::AccessDenied,
                            groupName.empty() ? std::string(hint::kNoAccess) : hint::JoinGroup(groupName),
                            hint::NoAccessSaid(device_));
        }
        case EBUSY:
            throw PortError(what, PortError::Kind::Busy, hint::kPortBusy, hint::BusySaid(device_));
        case ENOTTY:  // a file or a device that is no terminal (/dev/null)
            throw PortError(what, PortError::Kind::Other, hint::kNotSerial, hint::NotSerialSaid(device_));
        default:
            throw PortError(what, PortError::Kind::Other, {}, hint::CannotOpenSaid(device_));
    }
}

void PosixPort::RequireOpen(const char* op) const {
    // The engine never calls a closed port; a caller that does gets the system's word for it.
    if (fd_ < 0) throw PortError(std::string(op) + ": " + ErrnoText(EBADF));
}

void PosixPort::Open(const std::string& device, int baud) {
    Close();
    device_ = device;

    speed_t speed;
    if (baud == 38400) speed = B38400;
    else if (baud == 115200) speed = B115200;
    else throw PortError("open " + device + ": " + std::to_string(baud) + " bit/s は使用できません");

    // Non-blocking so that the open itself never waits for carrier, and so that reads return
    // at once; writes wait in poll() with their own bound.
    int fd;
    do {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) FailOpen(errno);

    bool exclusive = false;
    bool applied = false;
    termios saved{};
    auto give_up = [&](int err) {
        if (applied) ::tcsetattr(fd, TCSANOW, &saved);
        if (exclusive) Ioctl(fd, TIOCNXCL, nullptr);
        ::close(fd);
        FailOpen(err);
    };

    // flock() locks the open file description: a second open of the device, in this process
    // or in another, is refused even for root, which TIOCEXCL lets through. Only "already
    // locked" refuses: a device node on a file system without locks still works, TIOCEXCL
    // guards it then.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) give_up(EBUSY);  // the same words TIOCEXCL gives other users
        if (err != ENOLCK && err != EINVAL && err != EOPNOTSUPP) give_up(err);
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) give_up(errno);  // ENOTTY: not a serial device at all
    saved = tio;

    if (Ioctl(fd, TIOCEXCL, nullptr) < 0) give_up(errno);
    exclusive = true;

    // TIOCEXCL and flock() keep out whoever comes after us; a program that opened the device
    // before us (without an exclusive lock of its own) would still read what the adapter sends.
    // Such a port is refused before the first byte, with the holders named. Looked for once the
    // device is exclusive, so that none can come in between.
    if (const std::string holders = OtherHolders(device); !holders.empty()) {
        Ioctl(fd, TIOCNXCL, nullptr);
        ::close(fd);
        throw PortError("open " + device + ": " + ErrnoText(EBUSY), PortError::Kind::Busy,
                        hint::HeldBy(holders), hint::BusySaid(device));
    }

    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | ISTRIP);
    tio.c_iflag |= IGNBRK;  // a break would read as a NUL byte, which the update run never wants
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS | HUPCL;  // HUPCL: DTR drops on close, as it
                                                           // does on Windows
    // With VMIN 0 a read of an empty queue answers 0 even on a non-blocking descriptor, which
    // looks like end of file; with VMIN 1 it answers EAGAIN. The descriptor stays non-blocking,
    // so VMIN never makes a read wait.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0) give_up(errno);
    applied = true;  // tcsetattr may change part of the settings even when it fails
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) give_up(errno);

    // tcsetattr succeeds when any part of the change took; a driver that cannot do the speed
    // keeps its old one, and talking at the wrong speed would only produce garbage.
    termios check{};
    if (::tcgetattr(fd, &check) < 0) give_up(errno);
    if (::cfgetospeed(&check) != speed) give_up(EINVAL);

    int dtr = TIOCM_DTR;
    if (Ioctl(fd, TIOCMBIS, &dtr) < 0 && !NoModemLines(errno)) give_up(errno);

    // Whatever waits in the input queue arrived before this open: a late reply to an earlier
    // run, or noise from before the line had its settings. Emptied last, after the settings,
    // since a driver may hand over bytes it received under the old ones.
    if (::tcflush(fd, TCIFLUSH) < 0) give_up(errno);

    fd_ = fd;
    saved_ = saved;
}

void PosixPort::Close() {
    if (fd_ < 0) return;
    // Flushing first also keeps close() from waiting (up to the driver's closing_wait, 30 s by
    // default) for bytes that CTS holds back.
    ::tcflush(fd_, TCIOFLUSH);
    // DTR drops at the close, as it does on Windows: by HUPCL where the line's own settings have
    // it, else here, since they go back before the close.
    if ((saved_.c_cflag & HUPCL) == 0) {
        int dtr = TIOCM_DTR;
        Ioctl(fd_, TIOCMBIC, &dtr);
    }
    // The line as it was before the open: a terminal given as the port is usable again after.
    ::tcsetattr(fd_, TCSANOW, &saved_);
    // The exclusive flag belongs to the tty, not to this descriptor: a pseudo-terminal keeps it
    // after our close while its master is open, and our next open would then be refused.
    Ioctl(fd_, TIOCNXCL, nullptr);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);  // on Linux the descriptor is gone even when close reports an error
    fd_ = -1;
}

void PosixPort::ClearBuffer(bool input, bool output) {
    RequireOpen("clear");
    if (!input && !output) return;
    const int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (::tcflush(fd_, queue) < 0) Fail("clear", errno);
}

int PosixPort::Write(const std::uint8_t* data, int count) {
    RequireOpen("write");
    if (count <= 0) return 0;
    int written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd_, data + written, static_cast<std::size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Fail("write", errno);
        break;  // the driver's buffer is full (CTS off, or a slow line): the rest goes later
    }
    if (written == 0) {
        // A hung-up device (adapter unplugged) would never take the bytes; say so now instead
        // of letting the run wait for a line that is gone.
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) Fail("write", EIO);
    }
    return written;
}

int PosixPort::Read(std::uint8_t* data, int count) {
    RequireOpen("read");
    if (count <= 0) return 0;
    ssize_t n;
    do {
        n = ::read(fd_, data, static_cast<std::size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        Fail("read", errno);
    }
    if (n == 0) {
        // End of file: normally the kernel has hung the line up (device unplugged,
        // pseudo-terminal master closed), and then the tty's ioctls fail too, with the system's
        // own words. Should one still answer, there was simply nothing to read.
        int waiting = 0;
        if (Ioctl(fd_, FIONREAD, &waiting) < 0) Fail("read", errno);
        return 0;
    }
    int kept = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (data[i] != 0) data[kept++] = data[i];
    }
    return kept;
}

int PosixPort::InputCount() {
    RequireOpen("input count");
    int n = 0;
    if (Ioctl(fd_, FIONREAD, &n) < 0) Fail("input count", errno);
    return n;
}

int PosixPort::OutputCount() {
    RequireOpen("output count");
    int n = 0;
    if (Ioctl(fd_, TIOCOUTQ, &n) < 0) Fail("output count", errno);
    return n;
}

int PosixPort::Signals() {
    RequireOpen("modem lines");
    int m = 0;
    if (Ioctl(fd_, TIOCMGET, &m) < 0) {
        if (NoModemLines(errno)) return kSigCTS | kSigDSR;
        Fail("modem lines", errno);
    }
    int s = 0;
    if (m & TIOCM_CTS) s |= kSigCTS;
    if (m & TIOCM_DSR) s |= kSigDSR;
    if (m & TIOCM_RNG) s |= kSigRing;
    if (m & TIOCM_CAR) s |= kSigRLSD;
    return s;
}

}  // namespace verup
