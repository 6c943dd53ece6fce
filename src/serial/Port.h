#pragma once
// The serial port as the update run uses it. Implemented by the POSIX and Win32 backends, by the
// in-process adapter simulator and by the test fakes.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace verup {

// Every failure of a port operation. what() carries the system's own words.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    // CTS output flow, RTS handshake, DTR on, exclusive. Throws PortError; on a throw the port
    // is closed again.
    virtual void Open(const std::string& device, int baud) = 0;
    // Aborts what is pending and closes. Nothing happens when the port is closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Discards received bytes not yet read and/or bytes not yet sent.
    virtual void ClearBuffer(bool input, bool output) = 0;
    // Blocks until all bytes are handed to the driver or 1000 ms + 100 ms per byte have passed.
    // Returns the count handed over.
    virtual int Write(const std::uint8_t* data, int count) = 0;
    // Returns at once with up to count bytes already received (NUL bytes never appear).
    virtual int Read(std::uint8_t* data, int count) = 0;
    // Received bytes waiting to be read.
    virtual int InputCount() = 0;
    // Bytes still in the driver's output queue.
    virtual int OutputCount() = 0;
    // Modem lines as a 4-bit value: CTS 1, DSR 2, Ring 4, RLSD 8.
    virtual int Signals() = 0;
};

}  // namespace verup
