#pragma once
// The three periodic timers that drive an update run.
//
// SetInterval(ms): 0 stops the timer; a value different from the current one starts a fresh
// period counted from now; the value it already has changes nothing. The owner of a Timers
// implementation calls Engine::OnTimer(id) each time a timer fires.

namespace verup {

enum class TimerId { Timer1 = 0, Timer2 = 1, Tm_timeout = 2 };

class Timers {
public:
    virtual ~Timers() = default;
    virtual void SetInterval(TimerId id, int ms) = 0;
    virtual int Interval(TimerId id) const = 0;
};

}  // namespace verup
