// The thread's execution state: the system neither sleeps nor counts the user idle while it is
// set. Several runs of one process (the command line's gang) share the one thread, so the state
// is set by the first hold and cleared by the last release.

#include "platform/KeepAwake.h"
#include "platform/WindowsApi.h"

namespace verup::platform {

namespace {

int g_holds = 0;  // the program's one thread only

class ExecutionStateKeepAwake final : public KeepAwake {
public:
    ~ExecutionStateKeepAwake() override { Release(); }

    std::string Hold(const std::string& who, const std::string& why) override {
        (void)who;
        (void)why;  // the shutdown block reason is the window's (the Win32 program)
        if (held_) return {};
        if (g_holds == 0 && SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
            return "SetThreadExecutionState failed";
        ++g_holds;
        held_ = true;
        return {};
    }

    void Release() override {
        if (!held_) return;
        held_ = false;
        if (--g_holds == 0) SetThreadExecutionState(ES_CONTINUOUS);
    }

    bool Held() const override { return held_; }

    std::optional<bool> OnBattery() const override {
        SYSTEM_POWER_STATUS status{};
        if (!GetSystemPowerStatus(&status) || status.ACLineStatus == 255) return std::nullopt;
        return status.ACLineStatus == 0;
    }

private:
    bool held_ = false;
};

}  // namespace

std::unique_ptr<KeepAwake> SystemKeepAwake() { return std::make_unique<ExecutionStateKeepAwake>(); }

}  // namespace verup::platform
