// The logind inhibitor lock, asked for over the system bus with sd-bus.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/KeepAwake.h"

#if VERUP_HAVE_SD_BUS
#include <systemd/sd-bus.h>
#endif

namespace verup::platform {

namespace {

class LogindKeepAwake final : public KeepAwake {
public:
    ~LogindKeepAwake() override { Release(); }

    std::string Hold(const std::string& who, const std::string& why) override {
        if (fd_ >= 0) return {};
#if VERUP_HAVE_SD_BUS
        sd_bus* bus = nullptr;
        // DBUS_SYSTEM_BUS_ADDRESS is honoured: the tests' private bus.
        int r = sd_bus_open_system(&bus);
        if (r < 0) return std::string("no system bus (") + std::strerror(-r) + ")";
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
        if (r >= 0) r = sd_bus_message_append(call, "ssss", "sleep:shutdown:idle", who.c_str(), why.c_str(), "block");
        // The run's thread waits for the answer: bounded, so that a bus that does not answer
        // costs the update two seconds, not the library's 25.
        if (r >= 0) r = sd_bus_call(bus, call, 2'000'000, &error, &reply);
        sd_bus_message_unref(call);
        std::string problem;
        if (r < 0) {
            problem = std::string("logind refused or is missing: ") +
                      (error.message != nullptr ? error.message : std::strerror(-r));
        } else {
            int fd = -1;
            r = sd_bus_message_read(reply, "h", &fd);
            if (r < 0 || fd < 0) {
                problem = std::string("logind's answer held no lock (") + std::strerror(r < 0 ? -r : EBADF) + ")";
            } else {
                // The message owns the descriptor it carries: the lock is ours only as a copy.
                fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
                if (fd_ < 0) problem = std::string("the lock could not be kept (") + std::strerror(errno) + ")";
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return problem;
#else
        (void)who;
        (void)why;
        return "built without sd-bus";
#endif
    }

    void Release() override {
        if (fd_ < 0) return;
        close(fd_);
        fd_ = -1;
    }

    bool Held() const override { return fd_ >= 0; }

    std::optional<bool> OnBattery() const override {
#if VERUP_HAVE_SD_BUS
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return std::nullopt;
        sd_bus_set_method_call_timeout(bus, 2'000'000);  // as the inhibitor's: two seconds at most
        int on = 0;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_get_property_trivial(bus, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                                  "org.freedesktop.UPower", "OnBattery", &error, 'b', &on);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        if (r < 0) return std::nullopt;
        return on != 0;
#else
        return std::nullopt;
#endif
    }

private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<KeepAwake> SystemKeepAwake() { return std::make_unique<LogindKeepAwake>(); }

}  // namespace verup::platform
