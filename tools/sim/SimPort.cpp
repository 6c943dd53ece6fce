#include "SimPort.h"

#include <algorithm>

namespace tasim {

SimPort::SimPort(std::function<std::int64_t()> now, Config cfg) : sim(std::move(cfg)), now_(std::move(now)) {}

std::string SimPort::AllWritten() const {
    std::string all;
    for (const auto& w : written) all += w.bytes;
    return all;
}

void SimPort::Check() {
    if (sim.Unplugged(now_())) {
        ++failures;
        throw verup::PortError(failReason);
    }
    if (!open_) throw verup::PortError("port not open");
}

void SimPort::Pump() {
    const std::int64_t now = now_();
    sim.Advance(now);
    while (!held_.empty() && sim.Cts(now) && !sim.Unplugged(now)) {
        const char c = static_cast<char>(held_.front());
        held_.pop_front();
        sim.Receive(now, std::string_view(&c, 1));
    }
    for (char c : sim.Take(now))
        if (c != '\0') input_.push_back(c);  // the driver drops received NUL bytes
}

void SimPort::Open(const std::string& device, int baud) {
    const std::int64_t now = now_();
    if (refuseOpen) throw verup::PortError("cannot open " + device);
    // The line runs at these speeds only, as the real backends' lines do: an engine that asked
    // for another would be caught here too.
    if (baud != 38400 && baud != 115200)
        throw verup::PortError("open " + device + ": " + std::to_string(baud) + " bit/s は使用できません");
    if (sim.Unplugged(now)) {
        ++failures;
        throw verup::PortError("cannot open " + device + ": No such device");
    }
    if (open_) throw verup::PortError("already open");
    // Whatever the adapter sent while nobody listened is gone.
    sim.DropDue(now);
    input_.clear();
    held_.clear();
    open_ = true;
    opened.push_back(device + "@" + std::to_string(baud));
}

void SimPort::Close() {
    if (!open_) return;
    open_ = false;
    held_.clear();   // closing aborts what has not gone out
    input_.clear();
    ++closeCount;
}

void SimPort::ClearBuffer(bool input, bool output) {
    Check();
    if (input) {
        sim.DropDue(now_());
        input_.clear();
    }
    if (output) held_.clear();
}

int SimPort::Write(const std::uint8_t* data, int count) {
    Check();
    Pump();
    const std::int64_t now = now_();
    written.push_back({now, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count))});
    for (int i = 0; i < count; ++i) {
        // Byte by byte, so that CTS dropping in the middle of a block holds back the rest.
        if (held_.empty() && sim.Cts(now)) {
            const char c = static_cast<char>(data[i]);
            sim.Receive(now, std::string_view(&c, 1));
            if (sim.Unplugged(now)) {
                ++failures;
                throw verup::PortError(failReason);
            }
        } else {
            held_.push_back(data[i]);
        }
    }
    return count;
}

int SimPort::Read(std::uint8_t* data, int count) {
    Check();
    Pump();
    const int n = std::min<int>(count, static_cast<int>(input_.size()));
    std::copy_n(input_.begin(), n, data);
    input_.erase(0, static_cast<std::size_t>(n));
    return n;
}

int SimPort::InputCount() {
    Check();
    Pump();
    return static_cast<int>(input_.size());
}

int SimPort::OutputCount() {
    Check();
    Pump();
    return static_cast<int>(held_.size()) + extraOutputCount;
}

int SimPort::Signals() {
    Check();
    Pump();
    return (sim.Cts(now_()) ? verup::kSigCTS : 0) | verup::kSigDSR;
}

}  // namespace tasim
