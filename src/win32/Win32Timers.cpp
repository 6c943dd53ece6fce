#include "win32/Win32Timers.h"

#include "platform/SystemLibraries.h"
#include "win32/TestHooks.h"

namespace verup::win32 {

namespace {

constexpr UINT_PTR kTimerBase = 0x7100;

using SetCoalescableTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC, ULONG);
constexpr ULONG kNoCoalescing = 0xFFFFFFFF;  // TIMERV_NO_COALESCING

SetCoalescableTimerFn CoalescableTimer() {
    static const auto fn = reinterpret_cast<SetCoalescableTimerFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetCoalescableTimer")));
    return fn;
}

// Windows 11 may ignore a process's timer resolution while its windows cannot be seen; the
// transfer must not slow down because another window covers the progress dialog.
void KeepTimerResolutionWhenHidden() {
    struct PowerThrottlingState {
        ULONG Version;
        ULONG ControlMask;
        ULONG StateMask;
    };
    using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    static bool done = false;
    if (done) return;
    done = true;
    const auto fn = reinterpret_cast<SetProcessInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
    if (fn == nullptr) return;
    constexpr int kProcessPowerThrottling = 4;           // ProcessPowerThrottling
    constexpr ULONG kIgnoreTimerResolution = 0x4;        // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
    PowerThrottlingState s{1, kIgnoreTimerResolution, 0};  // control the flag, and leave it off
    fn(GetCurrentProcess(), kProcessPowerThrottling, &s, sizeof s);
}

}  // namespace

// timeGetDevCaps, timeBeginPeriod and timeEndPeriod come from winmm.dll loaded at run time from
// the system folder (platform/SystemLibraries.h): the program does not import it, so that a
// winmm.dll lying beside the program (in the Downloads folder, say) is never loaded. Without
// them the timers run on the system's default tick, and the run log says so.
Win32Timers::Win32Timers(HWND window) : window_(window), period_(syslib::SmallestTimerPeriod()) {
    testhooks::Log("system timer: " + syslib::TimerPeriodNote());
}

Win32Timers::~Win32Timers() {
    for (TimerId id : {TimerId::Timer1, TimerId::Timer2, TimerId::Tm_timeout}) SetInterval(id, 0);
}

void Win32Timers::SetInterval(TimerId id, int ms) {
    if (ms < 0) ms = 0;
    int& current = intervals_[Index(id)];
    if (ms == current) return;
    current = ms;
    const UINT_PTR timerId = kTimerBase + Index(id);
    if (ms == 0) {
        KillTimer(window_, timerId);
    } else if (auto fn = CoalescableTimer()) {
        // Setting a timer that runs already restarts its period.
        fn(window_, timerId, static_cast<UINT>(ms), nullptr, kNoCoalescing);
    } else {
        SetTimer(window_, timerId, static_cast<UINT>(ms), nullptr);
    }
    UpdateTick();
}

void Win32Timers::UpdateTick() {
    const bool want = intervals_[Index(TimerId::Timer1)] > 0;
    if (want == fineTick_) return;
    fineTick_ = want;
    if (want) {
        KeepTimerResolutionWhenHidden();
        fineTickTaken_ = syslib::BeginTimerPeriod(period_);
        testhooks::Log(fineTickTaken_ ? "fine tick on" : "fine tick refused");
    } else if (fineTickTaken_) {
        syslib::EndTimerPeriod(period_);
        fineTickTaken_ = false;
        testhooks::Log("fine tick off");
    }
}

bool Win32Timers::FromMessage(WPARAM timerId, TimerId& id) const {
    for (TimerId t : {TimerId::Timer1, TimerId::Timer2, TimerId::Tm_timeout}) {
        if (timerId == kTimerBase + Index(t)) {
            id = t;
            return intervals_[Index(t)] > 0;
        }
    }
    return false;
}

}  // namespace verup::win32
