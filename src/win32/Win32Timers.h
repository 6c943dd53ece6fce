#pragma once
// The update run's three timers on the main window's message loop (WM_TIMER), so that they
// keep coming inside every nested loop the program runs (message boxes, the file dialog, a
// window being dragged) and the program starts no thread.
//
// The line poll must really come every 10 ms: the transfer sends one 50-byte block per poll.
// Windows' timers fire on the system's timer tick, 15.6 ms by default, which would cut the
// transfer to about 3,200 B/s. While the poll (Timer1) runs, the program therefore asks for a
// 1 ms tick with timeBeginPeriod(1) and gives it back with timeEndPeriod(1) when the poll
// stops: the finer tick costs power, and the run is the only time it is needed. (winmm.dll's
// functions, loaded at run time from the system folder only: platform/SystemLibraries.h.) The
// timers are made non-coalescable (SetCoalescableTimer with TIMERV_NO_COALESCING) where the
// system has that, and Windows 11 is asked to keep the finer tick even when the program's
// windows are covered (PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION).

#include "win32/Win.h"

#include <array>

#include "update/Timers.h"

namespace verup::win32 {

class Win32Timers : public Timers {
public:
    // The timers' WM_TIMER messages go to `window`.
    explicit Win32Timers(HWND window);
    ~Win32Timers() override;
    Win32Timers(const Win32Timers&) = delete;
    Win32Timers& operator=(const Win32Timers&) = delete;

    // 0 stops the timer; a value different from the current one starts a fresh period counted
    // from now; the value it already has changes nothing.
    void SetInterval(TimerId id, int ms) override;
    int Interval(TimerId id) const override { return intervals_[Index(id)]; }

    // The timer of a WM_TIMER's wParam; false for a timer that is not one of these three or is
    // stopped (a message that was already on its way when it was stopped).
    bool FromMessage(WPARAM timerId, TimerId& id) const;

    // Whether the 1 ms tick is requested now.
    bool FineTick() const { return fineTick_; }
    // Whether the system took it (false without winmm.dll's timer functions).
    bool FineTickTaken() const { return fineTickTaken_; }

private:
    static std::size_t Index(TimerId id) { return static_cast<std::size_t>(id); }
    void UpdateTick();

    HWND window_;
    std::array<int, 3> intervals_{};
    bool fineTick_ = false;
    bool fineTickTaken_ = false;
    unsigned period_ = 1;
};

}  // namespace verup::win32
