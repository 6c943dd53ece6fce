#pragma once
// Keeping the host awake and running while an adapter has no working firmware: from the first
// byte to its loader until its settings have been read back. A laptop that goes to sleep, or a
// shutdown or log-off, in that stretch leaves an erased adapter.
//
//   Linux    a logind inhibitor lock ("sleep:shutdown:idle", mode "block") taken over the system
//            bus; held as the file descriptor logind hands out, released by closing it.
//   Windows  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) on the thread that
//            holds it (the program's one thread), cleared again on release.
//
// Where the system cannot be asked (no bus, no logind), the hold fails and says why: the update
// goes on, and the run log names the reason.

#include <memory>
#include <optional>
#include <string>

namespace verup::platform {

class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Takes the hold (a second call while held changes nothing). `who` is the program's name,
    // `why` the reason shown to the user by the system (UTF-8). Returns an empty text on
    // success, otherwise why the host is not kept awake (for the run log).
    virtual std::string Hold(const std::string& who, const std::string& why) = 0;
    // Gives it back (nothing to do when not held).
    virtual void Release() = 0;
    virtual bool Held() const = 0;
    // Whether the host runs on its battery (Linux: UPower's OnBattery over the system bus;
    // Windows: the system's power status); nothing when it cannot be told.
    virtual std::optional<bool> OnBattery() const { return std::nullopt; }
};

// The system's own (one per run; several may be held at once, the gang's ports each their own).
std::unique_ptr<KeepAwake> SystemKeepAwake();

}  // namespace verup::platform
