#pragma once
// A port in front of another that takes only part of each write, as a driver whose small buffer
// is busy does: every Write hands the port behind it a random share of what it is given (at
// least one byte, and with a small chance nothing at all). Everything else passes through.

#include <cstdint>

#include "serial/Port.h"

namespace tasim {

class ChoppyPort : public verup::Port {
public:
    ChoppyPort(verup::Port& inner, std::uint64_t seed) : inner_(inner), state_(seed) {}

    bool chop = true;               // off: every write is taken whole
    int zeroPerMille = 0;           // chance in 1000 that a write takes nothing
    int maxTake = 0;                // 0: no cap; otherwise at most this many bytes per write

    void Open(const std::string& device, int baud) override { inner_.Open(device, baud); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    void ClearBuffer(bool input, bool output) override { inner_.ClearBuffer(input, output); }
    int Write(const std::uint8_t* data, int count) override {
        if (!chop || count <= 0) return inner_.Write(data, count);
        if (static_cast<int>(Next() % 1000) < zeroPerMille) return 0;
        int n = 1 + static_cast<int>(Next() % static_cast<std::uint64_t>(count));
        if (maxTake > 0 && n > maxTake) n = maxTake;
        return inner_.Write(data, n);
    }
    int Read(std::uint8_t* data, int count) override { return inner_.Read(data, count); }
    int InputCount() override { return inner_.InputCount(); }
    int OutputCount() override { return inner_.OutputCount(); }
    int Signals() override { return inner_.Signals(); }
    void Lock(const std::string& device) override { inner_.Lock(device); }
    void Unlock() override { inner_.Unlock(); }

private:
    std::uint64_t Next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    verup::Port& inner_;
    std::uint64_t state_;
};

}  // namespace tasim
