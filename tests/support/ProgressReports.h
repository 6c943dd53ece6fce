#pragma once
// A progress report as a run tells it, in one line: the stage, on screen, the adapter restarting,
// "中止" offered, the percent.

#include "update/View.h"

namespace verup::test {

inline ProgressReport ReportAt(Stage stage, bool shown = true, bool waiting = false, bool cancellable = false,
                               int percent = 0) {
    ProgressReport r;
    r.stage = stage;
    r.shown = shown;
    r.waiting = waiting;
    r.cancellable = cancellable;
    r.percent = percent;
    return r;
}

}  // namespace verup::test
