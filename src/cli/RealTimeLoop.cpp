#include "cli/RealTimeLoop.h"

#include <algorithm>

#include "update/SystemLibraries.h"

namespace verup::cli {

void RealTimeLoop::SetInterval(TimerId id, int ms) {
    Slot& s = slots_[static_cast<std::size_t>(id)];
    if (s.interval == ms) return;
    s.interval = ms;
    s.due = Clock::now() + std::chrono::milliseconds(ms);
}

void RealTimeLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

void RealTimeLoop::SetIdle(std::function<void()> fn, int everyMs) {
    idle_ = std::move(fn);
    idleEvery_ = everyMs;
    idleDue_ = Clock::now() + std::chrono::milliseconds(everyMs);
}

bool RealTimeLoop::Run(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    FineTimerResolution fine;
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!posted_.empty()) {
                fn = std::move(posted_.front());
                posted_.pop_front();
            }
        }
        if (fn) {
            fn();
            continue;
        }
        int next = -1;
        for (int i = 0; i < 3; ++i) {
            const Slot& s = slots_[static_cast<std::size_t>(i)];
            if (s.interval > 0 && (next < 0 || s.due < slots_[static_cast<std::size_t>(next)].due)) next = i;
        }
        auto wake = next < 0 ? deadline : std::min(deadline, slots_[static_cast<std::size_t>(next)].due);
        const bool idleFirst = idle_ && idleEvery_ > 0 && idleDue_ < wake;
        if (idleFirst) wake = idleDue_;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, wake, [this] { return !posted_.empty(); })) continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) return done();
        if (idleFirst) {
            idleDue_ = std::max(idleDue_ + std::chrono::milliseconds(idleEvery_), now);
            idle_();
            continue;
        }
        if (next < 0) continue;
        Slot& s = slots_[static_cast<std::size_t>(next)];
        if (s.due > now) continue;  // woken early: wait again
        // Next period from the planned moment, as a precise timer does; never in the past.
        s.due = std::max(s.due + std::chrono::milliseconds(s.interval), now);
        if (handler_) handler_(static_cast<TimerId>(next));
    }
    return true;
}

// winmm.dll's functions, loaded from the system folder only (never a winmm.dll beside the
// program); without them the loop runs on the system's default tick, and the run log says so.
FineTimerResolution::FineTimerResolution() : active_(syslib::BeginTimerPeriod(1)) {}

FineTimerResolution::~FineTimerResolution() {
    if (active_) syslib::EndTimerPeriod(1);
}

}  // namespace verup::cli
