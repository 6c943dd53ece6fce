#pragma once
// The simulated adapter as a serial port on a clock: the engine's tests run whole updates against
// it on the virtual clock. Bytes written go to the adapter as long as its CTS is on; while CTS is
// off they wait in the "driver's" output queue (OutputCount reports them) and go out when CTS
// returns, as the real driver's CTS flow control does. Replies that come due while the port is
// closed are lost, as on a real line. Once the adapter's line is gone (the unplug fault) every
// operation throws PortError.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "TaSim.h"
#include "serial/Port.h"

namespace tasim {

class SimPort : public verup::Port {
public:
    struct Written {
        std::int64_t at;
        std::string bytes;
    };

    explicit SimPort(std::function<std::int64_t()> now, Config cfg = {});

    TaSim sim;

    // --- script ------------------------------------------------------------------------------
    int extraOutputCount = 0;   // added to OutputCount, as if the driver were slow to drain
    bool refuseOpen = false;    // Open throws (the device cannot be opened)
    std::string failReason = "Input/output error";

    // --- what happened -----------------------------------------------------------------------
    std::vector<Written> written;
    std::vector<std::string> opened;  // "device@baud" for every successful open
    int closeCount = 0;
    int failures = 0;                 // operations that threw because the line was gone
    std::string AllWritten() const;

    // --- Port --------------------------------------------------------------------------------
    void Open(const std::string& device, int baud) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void ClearBuffer(bool input, bool output) override;
    int Write(const std::uint8_t* data, int count) override;
    int Read(std::uint8_t* data, int count) override;
    int InputCount() override;
    int OutputCount() override;
    int Signals() override;

private:
    void Check();
    // Lets the adapter's time pass: held bytes go out while CTS is on, due replies arrive.
    void Pump();

    std::function<std::int64_t()> now_;
    bool open_ = false;
    std::deque<std::uint8_t> held_;  // written, waiting for CTS
    std::string input_;              // arrived, not yet read
};

}  // namespace tasim
