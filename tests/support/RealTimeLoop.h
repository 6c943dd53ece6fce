#pragma once
// The three timers in real time without a GUI toolkit: Run() sleeps until the next timer is due
// and fires it, until a condition holds or a deadline passes. For end-to-end tests over a real
// line; the app uses QTimer instead.

#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "update/Timers.h"

namespace verup::test {

class RealTimeLoop : public Timers {
public:
    using Clock = std::chrono::steady_clock;

    void SetHandler(std::function<void(TimerId)> h) { handler_ = std::move(h); }

    void SetInterval(TimerId id, int ms) override {
        Slot& s = slots_[static_cast<std::size_t>(id)];
        if (s.interval == ms) return;
        s.interval = ms;
        s.due = Clock::now() + std::chrono::milliseconds(ms);
    }
    int Interval(TimerId id) const override { return slots_[static_cast<std::size_t>(id)].interval; }

    // Runs fn from the loop before the next timer, as a front end answers a question after the
    // handler that asked it has returned.
    void Post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }

    // Returns whether done() held before the limit.
    bool Run(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (!posted_.empty()) {
                auto fn = std::move(posted_.front());
                posted_.erase(posted_.begin());
                fn();
                continue;
            }
            int next = -1;
            for (int i = 0; i < 3; ++i) {
                const Slot& s = slots_[static_cast<std::size_t>(i)];
                if (s.interval > 0 && (next < 0 || s.due < slots_[static_cast<std::size_t>(next)].due)) next = i;
            }
            const auto wake = next < 0 ? deadline : std::min(deadline, slots_[static_cast<std::size_t>(next)].due);
            std::this_thread::sleep_until(wake);
            if (Clock::now() >= deadline) return done();
            if (next < 0) continue;
            Slot& s = slots_[static_cast<std::size_t>(next)];
            // Next period from the planned moment, as a precise timer does; never in the past.
            s.due = std::max(s.due + std::chrono::milliseconds(s.interval), Clock::now());
            if (handler_) handler_(static_cast<TimerId>(next));
        }
        return true;
    }

private:
    struct Slot {
        int interval = 0;
        Clock::time_point due{};
    };
    std::array<Slot, 3> slots_{};
    std::function<void(TimerId)> handler_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace verup::test
