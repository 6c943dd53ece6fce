#pragma once
// The feed of the progress model: what the progress shows as the run's phases set it (on screen,
// the adapter restarting, "中止" offered, the gauge), put together with the stage and its bytes
// into the report that the front end's progress dialog (update/ProgressDialog.h) and the command
// line's status line draw. The view is told a report only when it differs from the last one.
// The engine owns one and tells it after every tick (Engine::TellProgress).

#include <algorithm>
#include <cstdint>

#include "update/Stage.h"
#include "update/View.h"

namespace verup {

class ProgressFeed {
public:
    explicit ProgressFeed(View& view) : view_(view) {}

    void SetShown(bool shown) { shown_ = shown; }
    void SetWaiting(bool waiting) { waiting_ = waiting; }
    void SetCancellable(bool cancellable) { cancellable_ = cancellable; }
    // The gauge, held to 0 to 100.
    void SetPercent(std::int64_t percent) { percent_ = static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)); }
    // The run has ended: the progress leaves the screen; the gauge keeps its last figure.
    void Hide() {
        shown_ = false;
        waiting_ = false;
        cancellable_ = false;
    }

    bool Shown() const { return shown_; }
    bool Waiting() const { return waiting_; }
    bool Cancellable() const { return cancellable_; }
    int Percent() const { return percent_; }

    // The report of `stage` with its bytes (`done` of `total`; 0 of 0 where the stage counts
    // none), told to the view when it changed since it was last told.
    void Tell(Stage stage, std::int64_t done, std::int64_t total) {
        ProgressReport r;
        r.stage = stage;
        r.shown = shown_;
        r.waiting = waiting_;
        r.cancellable = cancellable_;
        r.percent = percent_;
        r.done = done;
        r.total = total;
        if (r == told_) return;
        told_ = r;
        view_.ProgressChanged(r);
    }

private:
    View& view_;
    bool shown_ = false;
    bool waiting_ = false;
    bool cancellable_ = false;
    int percent_ = 0;
    ProgressReport told_;  // as the view was last told
};

}  // namespace verup
