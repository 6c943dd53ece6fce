/*
 * Keeps virtual time in now_ and moves it only when something fires or an advance ends, so no real
 * waiting happens. Advance and AdvanceUntil fix their target once and call FireNext until nothing
 * is due by then. FireNext updates the slot or the posted list before it calls out, so a handler
 * may set timers, post or advance again.
 */
#include "support/VirtualClock.h"

namespace verup::test {

void VirtualClock::SetInterval(TimerId id, int ms) {
    Slot& s = slots_[Index(id)];
    if (s.interval == ms) return;  // same value: nothing changes
    s.interval = ms;
    // Zero or less stops the timer: due -1 is what FireNext skips.
    s.due = ms > 0 ? now_ + ms : -1;
}

std::int64_t VirtualClock::NextDue(TimerId id) const { return slots_[Index(id)].due; }

void VirtualClock::Post(std::int64_t delayMs, std::function<void()> fn) {
    posted_.push_back({now_ + (delayMs > 0 ? delayMs : 0), std::move(fn)});
}

bool VirtualClock::FireNext(std::int64_t limit) {
    // The earliest posted call; the first posted among equals.
    std::size_t post = posted_.size();
    for (std::size_t i = 0; i < posted_.size(); ++i) {
        if (posted_[i].due > limit) continue;
        if (post == posted_.size() || posted_[i].due < posted_[post].due) post = i;
    }
    int best = -1;
    for (int i = 0; i < 3; ++i) {
        const Slot& s = slots_[static_cast<std::size_t>(i)];
        if (s.due < 0 || s.due > limit) continue;
        if (best < 0 || s.due < slots_[static_cast<std::size_t>(best)].due) best = i;
    }
    if (post < posted_.size() && (best < 0 || posted_[post].due <= slots_[static_cast<std::size_t>(best)].due)) {
        // Taken out before the call, since fn may post again and move the vector's elements.
        Posted p = std::move(posted_[post]);
        posted_.erase(posted_.begin() + static_cast<std::ptrdiff_t>(post));
        if (p.due > now_) now_ = p.due;
        p.fn();
        return true;
    }
    if (best < 0) return false;
    Slot& s = slots_[static_cast<std::size_t>(best)];
    if (s.due > now_) now_ = s.due;
    s.due += s.interval;  // next period, fixed before the handler may change it
    ++s.fired;
    if (handler_) handler_(static_cast<TimerId>(best));
    return true;
}

void VirtualClock::Advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    while (FireNext(target)) {
    }
    // A handler's own Advance may have gone past target; time is not set back.
    if (now_ < target) now_ = target;
}

bool VirtualClock::AdvanceUntil(const std::function<bool()>& pred, std::int64_t limitMs) {
    const std::int64_t target = now_ + limitMs;
    if (pred()) return true;
    while (FireNext(target)) {
        if (pred()) return true;
    }
    if (now_ < target) now_ = target;
    // Asked again because pred may depend on the time just reached.
    return pred();
}

}  // namespace verup::test
