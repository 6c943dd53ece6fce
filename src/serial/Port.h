#pragma once
// The serial port as the update run uses it. Implemented by the POSIX and Win32 backends, by the
// in-process adapter simulator and by the test fakes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace verup {

// Every failure of a port operation. what() carries the system's own words (for the run log);
// kind() sorts the failures a user can do something about, hint() may say what, and said() says
// what happened in the user's words (display texts, may be empty).
class PortError : public std::runtime_error {
public:
    enum class Kind { Other, NotFound, AccessDenied, Busy };
    explicit PortError(const std::string& what, Kind kind = Kind::Other, std::string hint = {}, std::string said = {})
        : std::runtime_error(what), kind_(kind), hint_(std::move(hint)), said_(std::move(said)) {}
    Kind kind() const { return kind_; }
    const std::string& hint() const { return hint_; }
    const std::string& said() const { return said_; }
    // What a message shows: said() with the system's words after it in brackets (or the
    // system's words alone when there is no said()), then the hint on a line of its own.
    std::string Shown() const {
        std::string text = said_.empty() ? std::string(what()) : said_ + " (" + what() + ")";
        if (!hint_.empty()) text += "\r\n" + hint_;
        return text;
    }

private:
    Kind kind_;
    std::string hint_;
    std::string said_;
};

// Modem input lines as Port::Signals() reports them.
enum Signal : int {
    kSigCTS = 1,
    kSigDSR = 2,
    kSigRing = 4,
    kSigRLSD = 8,
};

class Port {
public:
    virtual ~Port() = default;

    // Opens the device (a path on POSIX, "COMn" on Windows) at 38400 or 115200 bit/s, 8N1,
    // CTS output flow, RTS handshake, DTR on, exclusive. Bytes that arrived before (a late
    // reply to an earlier run) are dropped once the line's settings are in place: the first byte
    // read is one sent after the open. Throws PortError; on a throw the port is closed again.
    virtual void Open(const std::string& device, int baud) = 0;
    // Aborts what is pending and closes. Nothing happens when the port is closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Discards received bytes not yet read and/or bytes not yet sent.
    virtual void ClearBuffer(bool input, bool output) = 0;
    // Hands over what the driver takes now and returns at once with that count (0 when the
    // driver's buffer is full, as when CTS holds the line). Never blocks the caller's thread:
    // the caller sends the rest later.
    virtual int Write(const std::uint8_t* data, int count) = 0;
    // Returns at once with up to count bytes already received (NUL bytes never appear).
    virtual int Read(std::uint8_t* data, int count) = 0;
    // Received bytes waiting to be read.
    virtual int InputCount() = 0;
    // Bytes still in the driver's output queue.
    virtual int OutputCount() = 0;
    // Modem lines as a 4-bit value: CTS 1, DSR 2, Ring 4, RLSD 8.
    virtual int Signals() = 0;

    // Marks the device as this run's until Unlock, across the closes and reopens of the
    // adapter's restarts, so that no other run (of this copy of the program or another) and no
    // program that honours serial lock files opens it meanwhile (PortLock.h). Throws PortError
    // of kind Busy when another holds it. Ports that are not devices (the simulator, test
    // fakes) have nothing to mark.
    virtual void Lock(const std::string& device) { (void)device; }
    // Lets the mark go. Nothing happens when none is held. Never throws.
    virtual void Unlock() {}
};

}  // namespace verup
