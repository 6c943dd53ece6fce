#pragma once
// The serial port on POSIX systems: a tty device driven through termios and its ioctls.
//
// Line: raw, 8N1, 38400 or 115200 bit/s, CTS output flow (CRTSCTS, which also drives RTS from
// the fill of the input queue), DTR on while open, carrier detect ignored (CLOCAL: an adapter
// that does not drive CD must neither block the open nor hang the line up). The device is
// ours alone while it is open:
// TIOCEXCL keeps other programs from opening it, flock() also refuses a second open by a
// privileged process and by this process itself.
//
// Behaviour worth knowing:
// - Read drops received NUL bytes (the adapter's line noise; the update run never wants them).
//   InputCount reports the driver's count (FIONREAD), which includes NUL bytes not yet read, so
//   a Read of InputCount() bytes may return fewer.
// - Write hands the tty driver what it takes now and returns at once with that count; it never
//   waits for room (the update run polls on the window's thread and sends the rest on a later
//   tick). Bytes the driver holds back while CTS is off stay in its queue (OutputCount) and
//   leave when CTS returns.
// - Open empties the driver's input queue once the line's settings are in place, so that a late
//   reply to an earlier run (an adapter that answered after that run had ended) is never read
//   as an answer to this one. Close gives the line back with the settings it had before the
//   open (a terminal given as the port is left as it was, not raw at 115200).
// - Open failures say what a user can do about them: a device without access names the group
//   that owns it, a device that another program holds says so (PortError::kind and hint).
// - Lock marks the device for a whole run (PortLock.h): an flock()ed file in the user's runtime
//   folder and a UUCP lock file in /run/lock.
// - A device without modem lines (pseudo-terminals, some USB gadget ports: TIOCMGET answers
//   ENOTTY or EINVAL) reports CTS and DSR on, so such a line can be used at all.
// - A device that goes away while open (USB adapter pulled out, pseudo-terminal master closed)
//   is hung up by the kernel: every later operation throws PortError, none blocks.

#include <termios.h>

#include <string>

#include "serial/Port.h"
#include "serial/PortLock.h"

namespace verup {

class PosixPort : public Port {
public:
    PosixPort() = default;
    ~PosixPort() override;
    PosixPort(const PosixPort&) = delete;
    PosixPort& operator=(const PosixPort&) = delete;

    // Opening an already open port closes it first.
    void Open(const std::string& device, int baud) override;
    // Never throws: errors while flushing or closing a dying device are of no use to anyone.
    // The line's settings from before the open are put back first.
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    void ClearBuffer(bool input, bool output) override;
    int Write(const std::uint8_t* data, int count) override;
    int Read(std::uint8_t* data, int count) override;
    int InputCount() override;
    int OutputCount() override;
    int Signals() override;
    void Lock(const std::string& device) override { lock_.Acquire(device); }
    void Unlock() override { lock_.Release(); }

private:
    [[noreturn]] void Fail(const char* op, int err) const;
    [[noreturn]] void FailOpen(int err) const;
    void RequireOpen(const char* op) const;

    int fd_ = -1;
    std::string device_;
    termios saved_{};  // the line's settings before the open, put back at the close
    PortLock lock_;
};

}  // namespace verup
