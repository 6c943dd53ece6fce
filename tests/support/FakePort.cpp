/*
 * Plays a serial line in memory, driven by the clock function it was given. Scripted bytes wait in
 * a time-ordered schedule and move to the input queue when a call that looks at the input finds
 * them due. Writes are recorded with their time and passed to a callback, which can feed the
 * answer. Calls on the open port first check for an injected failure or a closed port.
 */
#include "support/FakePort.h"

#include <algorithm>

namespace verup::test {

void FakePort::FeedAt(std::int64_t at, const std::string& bytes) {
    std::string clean;
    for (char c : bytes)
        if (c != '\0') clean.push_back(c);
    // Keeps the schedule sorted, which Deliver relies on. upper_bound places equal times in
    // feeding order: "A" then "B", both at 10, are read as "AB".
    auto it = std::upper_bound(scheduled_.begin(), scheduled_.end(), at,
                               [](std::int64_t t, const Arrival& a) { return t < a.at; });
    scheduled_.insert(it, Arrival{at, clean});
}

std::string FakePort::AllWritten() const {
    std::string all;
    for (const auto& w : written) all += w.bytes;
    return all;
}

std::size_t FakePort::Pending() const {
    std::size_t n = input_.size();
    for (const auto& a : scheduled_) n += a.bytes.size();
    return n;
}

void FakePort::Check() const {
    // Tested before the open state, so a failing port reports failReason even when closed.
    if (failing) throw PortError(failReason);
    if (!open_) throw PortError("port not open");
}

void FakePort::Deliver() {
    const std::int64_t t = now_();
    while (!scheduled_.empty() && scheduled_.front().at <= t) {
        input_ += scheduled_.front().bytes;
        scheduled_.pop_front();
    }
}

void FakePort::Open(const std::string& device, int baud) {
    // Every refusal comes before any state changes, so a refused open is not listed in opened.
    if (refuseWith) throw *refuseWith;
    if (refuseOpen) throw PortError("cannot open " + device, refuseKind, refuseHint);
    if (failing) throw PortError("cannot open " + device);
    // The line runs at these speeds only, as the real backends' lines do.
    if (baud != 38400 && baud != 115200)
        throw PortError("open " + device + ": " + std::to_string(baud) + " bit/s は使用できません");
    if (open_) throw PortError("already open");
    open_ = true;
    opened.push_back(device + "@" + std::to_string(baud));
    if (!locked) ++opensUnlocked;
}

void FakePort::Lock(const std::string& device) {
    if (refuseLock) throw PortError("open " + device + ": Device or resource busy", PortError::Kind::Busy, lockHint);
    locked = true;
    locks.push_back(device);
}

void FakePort::Close() {
    // No Check here: closing works on a failing port, and a second close is not counted.
    if (!open_) return;
    open_ = false;
    ++closeCount;
}

void FakePort::ClearBuffer(bool input, bool output) {
    Check();
    ++clearCount;
    if (input) {
        // Bytes already due are dropped too; later arrivals stay scheduled.
        Deliver();
        input_.clear();
    }
    if (output) outputCount = 0;
}

int FakePort::Write(const std::uint8_t* data, int count) {
    Check();
    const int n = takes ? std::clamp(takes(count), 0, count) : count;
    // A write of which nothing is taken leaves no record and does not reach onWrite.
    if (n == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    written.push_back({now_(), bytes});
    if (onWrite) onWrite(bytes);
    return n;
}

int FakePort::Read(std::uint8_t* data, int count) {
    Check();
    // Never waits: with nothing due the result is 0.
    Deliver();
    const int n = std::min<int>(count, static_cast<int>(input_.size()));
    std::copy_n(input_.begin(), n, data);
    input_.erase(0, static_cast<std::size_t>(n));
    return n;
}

int FakePort::InputCount() {
    Check();
    ++statusQueries;
    Deliver();
    return static_cast<int>(input_.size());
}

int FakePort::OutputCount() {
    Check();
    ++statusQueries;
    return outputCount;
}

int FakePort::Signals() {
    Check();
    ++statusQueries;
    return signals;
}

}  // namespace verup::test
