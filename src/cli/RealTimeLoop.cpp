#include "cli/RealTimeLoop.h"

#include <algorithm>

#include "platform/SystemLibraries.h"

namespace verup::cli {

void RealTimeLoop::SetInterval(TimerId id, int ms) {
    Slot& s = slots_[static_cast<std::size_t>(id)];
    if (s.interval == ms) return;
    s.interval = ms;
    s.due = Clock::now() + std::chrono::milliseconds(ms);
}

void TimerSet::SetInterval(TimerId id, int ms) {
    RealTimeLoop::Slot& s = slots_[static_cast<std::size_t>(id)];
    if (s.interval == ms) return;
    s.interval = ms;
    s.due = RealTimeLoop::Clock::now() + std::chrono::milliseconds(ms);
}

void RealTimeLoop::Add(TimerSet* set) { sets_.push_back(set); }

void RealTimeLoop::Remove(TimerSet* set) { sets_.erase(std::remove(sets_.begin(), sets_.end(), set), sets_.end()); }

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
        // The timer due first, among the loop's own and those of the sets it serves.
        Slot* next = nullptr;
        const std::function<void(TimerId)>* nextHandler = nullptr;
        int nextId = 0;
        auto consider = [&](std::array<Slot, 3>& slots, const std::function<void(TimerId)>& handler) {
            for (int i = 0; i < 3; ++i) {
                Slot& s = slots[static_cast<std::size_t>(i)];
                if (s.interval > 0 && (next == nullptr || s.due < next->due)) {
                    next = &s;
                    nextHandler = &handler;
                    nextId = i;
                }
            }
        };
        consider(slots_, handler_);
        for (TimerSet* set : sets_) consider(set->slots_, set->handler_);
        auto wake = next == nullptr ? deadline : std::min(deadline, next->due);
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
        if (next == nullptr) continue;
        if (next->due > now) continue;  // woken early: wait again
        // Next period from the planned moment, as a precise timer does; never in the past.
        next->due = std::max(next->due + std::chrono::milliseconds(next->interval), now);
        // A copy: the handler may stop its own timers or end its run.
        const std::function<void(TimerId)> handler = *nextHandler;
        if (handler) handler(static_cast<TimerId>(nextId));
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
