// The mark of a run on a device, Windows: the port's named object.

#include "serial/PortLock.h"

#include "platform/WideText.h"
#include "platform/WindowsApi.h"

#include <string>

#include "serial/Port.h"
#include "serial/PortHints.h"
#include "serial/PortKey.h"
#include "serial/Win32Config.h"
#include "serial/Win32Port.h"

namespace verup {

namespace {

// The object's name: the device's key (PortKey.h), "COM7" whether written "com7" or "\\.\COM7".
std::string GuardKey(const std::string& device) {
    std::string name = PortKey(device);
    for (char& c : name)
        if (c == '\\') c = '/';  // a backslash would make the name a path in the namespace
    return name;
}

}  // namespace

void PortLock::Acquire(const std::string& device) {
    const std::string key = GuardKey(device);
    if (held_) {
        if (key == key_) return;
        Release();
    }
    // In the session's namespace: every copy of the program this user runs sees it.
    HANDLE guard = CreateMutexW(nullptr, FALSE, (L"Local\\ta-verup.port." + Widen(key)).c_str());
    if (guard == nullptr) return;  // cannot be made: the driver's own refusal of a second opener still holds
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(guard);
        // The words Windows gives for a COM port that another program holds.
        throw PortError("open " + device + ": " + Win32SystemMessage(ERROR_ACCESS_DENIED), PortError::Kind::Busy,
                        hint::kPortBusy, hint::BusySaid(device));
    }
    held_ = true;
    device_ = device;
    key_ = key;
    guard_ = guard;
}

void PortLock::Release() noexcept {
    if (!held_) return;
    if (guard_ != nullptr) CloseHandle(static_cast<HANDLE>(guard_));
    guard_ = nullptr;
    held_ = false;
    device_.clear();
    key_.clear();
}

bool PortLock::Covers(const std::string& device) const { return held_ && GuardKey(device) == key_; }

}  // namespace verup
