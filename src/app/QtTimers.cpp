/*
 * Runs one repeating QTimer per TimerId, whose value indexes both arrays, and passes each timeout
 * to one shared handler.
 */
#include "app/QtTimers.h"

namespace verup::app {

QtTimers::QtTimers(QObject* parent) : QObject(parent) {
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        auto* t = new QTimer(this);
        t->setTimerType(Qt::PreciseTimer);
        t->setSingleShot(false);
        const auto id = static_cast<TimerId>(i);
        connect(t, &QTimer::timeout, this, [this, id] {
            // Read at each firing, so a handler set after construction still takes effect.
            if (handler_) handler_(id);
        });
        timers_[i] = t;
    }
}

void QtTimers::SetInterval(TimerId id, int ms) {
    const std::size_t i = Index(id);
    // Clamped before the comparison, so -5 stops a running timer and changes nothing on a stopped
    // one.
    if (ms < 0) ms = 0;
    if (ms == intervals_[i]) return;
    intervals_[i] = ms;
    if (ms == 0) {
        timers_[i]->stop();
    } else {
        timers_[i]->start(ms);  // (re)starts the period from now
    }
}

}  // namespace verup::app
