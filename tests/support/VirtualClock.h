#pragma once
// A virtual clock that implements the three timers and fires them in time order, so a test can
// run minutes of an update run in milliseconds. Advance() may be called from inside a handler
// (an answer that lets time pass): timers keep firing meanwhile.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "update/Timers.h"

namespace verup::test {

class VirtualClock : public Timers {
public:
    using Handler = std::function<void(TimerId)>;

    void SetHandler(Handler h) { handler_ = std::move(h); }
    void SetInterval(TimerId id, int ms) override;
    int Interval(TimerId id) const override { return slots_[Index(id)].interval; }

    std::int64_t Now() const { return now_; }
    // Lets ms milliseconds pass, firing every timer that comes due, earliest first. Timers due at
    // the same moment fire in the order Timer1, Timer2, Tm_timeout.
    void Advance(std::int64_t ms);
    // Advances until pred() holds (checked after every firing) or limitMs have passed.
    // Returns whether pred() held.
    bool AdvanceUntil(const std::function<bool()>& pred, std::int64_t limitMs);
    // Moment the timer fires next, or -1 when stopped.
    std::int64_t NextDue(TimerId id) const;
    // Runs fn once, delayMs from now, from inside Advance (as a front end answers a question
    // after the handler that asked it has returned). Posted calls due at the same moment as a
    // timer run before it, in the order they were posted.
    void Post(std::int64_t delayMs, std::function<void()> fn);
    // Number of times each timer has fired.
    std::int64_t Fired(TimerId id) const { return slots_[Index(id)].fired; }

private:
    struct Slot {
        int interval = 0;
        std::int64_t due = -1;
        std::int64_t fired = 0;
    };
    static std::size_t Index(TimerId id) { return static_cast<std::size_t>(id); }
    // Fires the earliest timer due at or before limit; returns false when none is.
    bool FireNext(std::int64_t limit);

    struct Posted {
        std::int64_t due;
        std::function<void()> fn;
    };
    std::array<Slot, 3> slots_{};
    std::vector<Posted> posted_;
    std::int64_t now_ = 0;
    Handler handler_;
};

}  // namespace verup::test
