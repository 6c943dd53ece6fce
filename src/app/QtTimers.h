#pragma once
// The update run's three periodic timers on QTimer. A 10 ms line poll must really come every
// 10 ms (the transfer's speed depends on it), so every timer is a precise one.

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>

#include "update/Timers.h"

namespace verup::app {

class QtTimers : public QObject, public Timers {
    Q_OBJECT
public:
    using Handler = std::function<void(TimerId)>;

    explicit QtTimers(QObject* parent = nullptr);

    // Called on every firing; the main window passes Engine::OnTimer.
    void SetHandler(Handler h) { handler_ = std::move(h); }

    // 0 stops the timer; a value different from the current one starts a fresh period counted
    // from now; the value it already has changes nothing.
    void SetInterval(TimerId id, int ms) override;
    int Interval(TimerId id) const override { return intervals_[Index(id)]; }

    const QTimer& timer(TimerId id) const { return *timers_[Index(id)]; }

private:
    static std::size_t Index(TimerId id) { return static_cast<std::size_t>(id); }

    std::array<QTimer*, 3> timers_{};
    std::array<int, 3> intervals_{};
    Handler handler_;
};

}  // namespace verup::app
