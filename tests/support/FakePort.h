#pragma once
// A scriptable port for engine tests: input bytes that arrive at given moments, everything
// written captured with its time, settable modem lines and output-queue count, injected failures.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/Port.h"

namespace verup::test {

class FakePort : public Port {
public:
    struct Written {
        std::int64_t at;
        std::string bytes;
    };
    struct Arrival {
        std::int64_t at;
        std::string bytes;
    };

    explicit FakePort(std::function<std::int64_t()> now = [] { return std::int64_t{0}; }) : now_(std::move(now)) {}

    // --- script -----------------------------------------------------------------------------
    // Bytes that are waiting from now on (NUL bytes are dropped, as the driver does).
    void Feed(const std::string& bytes) { FeedAt(now_(), bytes); }
    void FeedAt(std::int64_t at, const std::string& bytes);
    // How many of `count` bytes the line takes now (a driver whose buffer is full takes fewer,
    // or none); unset, it takes them all.
    std::function<int(int count)> takes;
    // Called after every Write with the bytes written; lets a test answer commands.
    std::function<void(const std::string&)> onWrite;

    int signals = kSigCTS | kSigDSR;
    int outputCount = 0;
    std::optional<PortError> refuseWith;  // Open throws this one (a real backend's, say)
    bool refuseOpen = false;       // Open throws, with the kind and hint below
    PortError::Kind refuseKind = PortError::Kind::Other;
    std::string refuseHint;
    bool refuseLock = false;       // Lock throws Busy, as when another run holds the device
    std::string lockHint = "held by another run";
    bool failing = false;          // every operation throws, as if unplugged
    std::string failReason = "Input/output error";

    // --- what happened ----------------------------------------------------------------------
    std::vector<Written> written;     // the bytes the line took, write by write
    std::vector<std::string> opened;  // "device@baud" for every successful open
    std::vector<std::string> locks;   // the device of every Lock that took
    bool locked = false;              // a Lock holds the device now
    int opensUnlocked = 0;            // successful opens while no Lock held the device
    int closeCount = 0;
    int clearCount = 0;
    int statusQueries = 0;            // InputCount + OutputCount + Signals calls
    // Everything written, in order, as one byte string.
    std::string AllWritten() const;
    // Bytes scripted but not yet read.
    std::size_t Pending() const;

    // --- Port -------------------------------------------------------------------------------
    void Open(const std::string& device, int baud) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void ClearBuffer(bool input, bool output) override;
    int Write(const std::uint8_t* data, int count) override;
    int Read(std::uint8_t* data, int count) override;
    int InputCount() override;
    int OutputCount() override;
    int Signals() override;
    void Lock(const std::string& device) override;
    void Unlock() override { locked = false; }

private:
    void Check() const;
    // Moves arrivals that are due into the input queue.
    void Deliver();

    std::function<std::int64_t()> now_;
    std::deque<Arrival> scheduled_;
    std::string input_;
    bool open_ = false;
};

}  // namespace verup::test
