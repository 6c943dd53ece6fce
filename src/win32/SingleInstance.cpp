#include "win32/SingleInstance.h"

namespace verup::win32 {

SingleInstance::~SingleInstance() {
    if (mutex_ != nullptr) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

SingleInstance::Outcome SingleInstance::Acquire() {
    if (HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kMutexName)) {
        CloseHandle(running);
        return Outcome::Running;
    }
    HANDLE h = CreateMutexW(nullptr, FALSE, kMutexName);
    if (h == nullptr) return Outcome::Unguarded;  // not reported
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return Outcome::Running;
    }
    mutex_ = h;
    return Outcome::First;
}

namespace {

// The window of the running copy that takes input: during an update run the main window is
// disabled and what the user works with is a window it owns (the progress dialog, the version
// question, a message box). The popup that was active last when it is on the screen and takes
// input; else the top one of the main window's owned windows that does; else the main window.
HWND WindowThatTakesInput(HWND main) {
    HWND last = GetLastActivePopup(main);
    if (last != nullptr && last != main && IsWindowVisible(last) && IsWindowEnabled(last)) return last;
    struct Search {
        HWND main;
        HWND found;
    } s{main, nullptr};
    // From the top of the Z order down.
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(lp);
            // Windows with a caption only: a tooltip of the main window is no place for input.
            if (!IsWindowVisible(h) || !IsWindowEnabled(h) || (GetWindowLongPtrW(h, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
                return TRUE;
            for (HWND o = GetWindow(h, GW_OWNER); o != nullptr; o = GetWindow(o, GW_OWNER)) {
                if (o == s.main) {
                    s.found = h;
                    return FALSE;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found != nullptr ? s.found : main;
}

}  // namespace

bool SingleInstance::BringRunningCopyForward() {
    HWND main = FindWindowW(kMainClass, nullptr);
    if (main == nullptr) return false;
    SetForegroundWindow(WindowThatTakesInput(main));
    return true;
}

}  // namespace verup::win32
