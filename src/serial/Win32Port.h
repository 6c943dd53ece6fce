#pragma once
// The serial port on Windows: "COMn" through the Win32 comm API, opened exclusively, with the
// line settings of Win32Config (8N1, CTS output flow, RTS handshake, DTR on, NUL bytes dropped,
// reads that return at once). Writes are overlapped, so the caller's thread never waits for the
// line. Built only for Windows.

#include <string>

#include "platform/SystemError.h"  // Win32SystemMessage, for the port's errors
#include "serial/Port.h"
#include "serial/PortLock.h"

namespace verup {

class Win32Port : public Port {
public:
    Win32Port() = default;
    ~Win32Port() override;
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    // device: "COM1" .. "COM20" (any "COMn" works; a "\\.\" name is taken as it stands).
    // Opening an already open port closes it first. A port that this program has open already
    // (through another Win32Port), or that another run holds (Lock), is refused with the
    // system's words for "access denied", as a serial driver refuses a second opener; Wine's
    // ports do not refuse by themselves. Received bytes waiting from before the open are
    // dropped (PurgeComm) once the settings are in place.
    void Open(const std::string& device, int baud) override;
    // Aborts the write in flight and what is queued, and closes. Never throws.
    void Close() override;
    bool IsOpen() const override { return handle_ != nullptr; }
    // Clearing the output also aborts the write in flight: its bytes are dropped.
    void ClearBuffer(bool input, bool output) override;
    // Hands the driver up to one output queue's worth (1024 bytes) as one overlapped write and
    // returns that count at once. While an earlier write is still in flight it hands over
    // nothing and returns 0: the caller sends the rest later. A write that the driver's write
    // time-out cuts short is continued by the port itself, so no byte handed over is lost.
    int Write(const std::uint8_t* data, int count) override;
    int Read(std::uint8_t* data, int count) override;
    int InputCount() override;
    // The driver's output queue, or the bytes of the write in flight when the driver counts less
    // (some drivers, Wine's among them, count only bytes already taken from the write).
    int OutputCount() override;
    // A port without modem lines (the driver answers "not supported" or "invalid function", as
    // virtual COM ports and Wine on a pseudo-terminal do) reports CTS and DSR on.
    int Signals() override;
    // The port's named object, held from Lock to Unlock: across the closes and reopens of a run
    // a second open of the device, by this program or another copy of it, is refused.
    void Lock(const std::string& device) override { lock_.Acquire(device); }
    void Unlock() override { lock_.Release(); }

    // The device's HANDLE while open (nullptr when closed), for tests that read the settings back.
    void* NativeHandle() const { return handle_; }

private:
    struct Io;

    [[noreturn]] void Fail(const char* op, unsigned long err) const;
    [[noreturn]] void FailOpen(unsigned long err) const;
    void RequireOpen(const char* op) const;
    void QueueCounts(const char* op, unsigned long& in, unsigned long& out);
    // Collects the write in flight if it has ended, and sends on what a time-out left unsent.
    void SettleWrite(const char* op);
    void IssueWrite(const char* op);
    // Cancels the write in flight and drops its bytes.
    void AbortWrite();

    void* handle_ = nullptr;  // HANDLE of the device; nullptr when closed
    PortLock lock_;           // the named object held for a run (Lock)
    PortLock openGuard_;      // the same object held while open, when the run does not hold it
    Io* io_ = nullptr;        // overlapped state, alive while the port is open
    unsigned long handOver_ = 0;
    std::string device_;
};

}  // namespace verup
