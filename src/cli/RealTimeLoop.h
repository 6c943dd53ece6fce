#pragma once
// The three timers in real time without a GUI toolkit: Run() waits until the next timer is due
// and fires it, until a condition holds or a deadline passes. A 10 ms line poll really runs every
// 10 ms (the transfer's speed depends on it): the loop waits for the planned moment of each
// period, and on Windows the system's timer resolution is 1 ms while Run() is running.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "update/Timers.h"

namespace verup::cli {

class TimerSet;

class RealTimeLoop : public Timers {
public:
    using Clock = std::chrono::steady_clock;

    void SetHandler(std::function<void(TimerId)> h) { handler_ = std::move(h); }

    void SetInterval(TimerId id, int ms) override;
    int Interval(TimerId id) const override { return slots_[static_cast<std::size_t>(id)].interval; }

    // Runs fn from the loop before the next timer, as a front end answers a question after the
    // handler that asked it has returned. Safe from any thread; wakes the loop.
    void Post(std::function<void()> fn);
    // Called from the loop every everyMs while Run() runs (progress display, Ctrl-C).
    void SetIdle(std::function<void()> fn, int everyMs);

    // Returns whether done() held before the limit.
    bool Run(const std::function<bool()>& done, std::chrono::milliseconds limit);

    struct Slot {
        int interval = 0;
        Clock::time_point due{};
    };

private:
    friend class TimerSet;
    // The timers served besides the loop's own: one set per run when several run at once.
    void Add(TimerSet* set);
    void Remove(TimerSet* set);

    std::array<Slot, 3> slots_{};
    std::function<void(TimerId)> handler_;
    std::vector<TimerSet*> sets_;
    std::function<void()> idle_;
    int idleEvery_ = 0;
    Clock::time_point idleDue_{};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
};

// One run's three timers on a loop that serves other runs' too (the update of several adapters at
// once): each set fires its own handler, every period planned as the loop's own timers are.
class TimerSet : public Timers {
public:
    explicit TimerSet(RealTimeLoop& loop) : loop_(loop) { loop_.Add(this); }
    ~TimerSet() override { loop_.Remove(this); }
    TimerSet(const TimerSet&) = delete;
    TimerSet& operator=(const TimerSet&) = delete;

    void SetHandler(std::function<void(TimerId)> h) { handler_ = std::move(h); }
    void SetInterval(TimerId id, int ms) override;
    int Interval(TimerId id) const override { return slots_[static_cast<std::size_t>(id)].interval; }

private:
    friend class RealTimeLoop;
    RealTimeLoop& loop_;
    std::array<RealTimeLoop::Slot, 3> slots_{};
    std::function<void(TimerId)> handler_;
};

// While it lives, the system's timers run at 1 ms resolution (Windows: timeBeginPeriod(1), from
// winmm.dll loaded at run time from the system folder, platform/SystemLibraries.h; elsewhere
// there is nothing to do).
class FineTimerResolution {
public:
    FineTimerResolution();
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

private:
    bool active_ = false;
};

}  // namespace verup::cli
