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

bool SingleInstance::BringRunningCopyForward() {
    HWND main = FindWindowW(kMainClass, nullptr);
    if (main == nullptr) return false;
    HWND target = GetLastActivePopup(main);
    if (target == nullptr || !IsWindowVisible(target)) target = main;
    SetForegroundWindow(target);
    return true;
}

}  // namespace verup::win32
