// A ta-sim program beside a test (TaSimProcess.h).

#include "support/TaSimProcess.h"

#include <signal.h>

#include <utility>

#include "support/TextFiles.h"

namespace verup::test {

TaSimProcess::TaSimProcess(const std::string& program, std::vector<std::string> args, std::filesystem::path log,
                           std::vector<std::string> env)
    : log_(std::move(log)) {
    args.insert(args.end(), {"--log", log_.string()});
    child_ = env.empty() ? Spawn(program, args) : SpawnWith(program, args, SpawnOptions{env, false});
    if (child_.pid <= 0) {
        ended_ = true;
        return;
    }
    device_ = FirstLine(child_.out);
}

TaSimProcess::~TaSimProcess() { Release(); }

TaSimProcess::TaSimProcess(TaSimProcess&& other) noexcept
    : child_(std::exchange(other.child_, Child{})),
      device_(std::move(other.device_)),
      log_(std::move(other.log_)),
      ended_(std::exchange(other.ended_, true)),
      status_(other.status_) {}

TaSimProcess& TaSimProcess::operator=(TaSimProcess&& other) noexcept {
    if (this != &other) {
        Release();
        child_ = std::exchange(other.child_, Child{});
        device_ = std::move(other.device_);
        log_ = std::move(other.log_);
        ended_ = std::exchange(other.ended_, true);
        status_ = other.status_;
    }
    return *this;
}

void TaSimProcess::Release() noexcept {
    if (ended_ || child_.pid <= 0) return;
    Kill(SIGTERM, 5000);
}

std::string TaSimProcess::Log() const { return Slurp(log_); }

std::string TaSimProcess::Verdict() const {
    static const std::string kVerdict = "verdict: ";
    const std::string log = Log();
    const auto at = log.rfind("\n" + kVerdict);
    const std::size_t start = at != std::string::npos ? at + 1 : (log.rfind(kVerdict, 0) == 0 ? 0 : std::string::npos);
    if (start == std::string::npos) return {};
    const auto end = log.find('\n', start);
    return log.substr(start + kVerdict.size(), end == std::string::npos ? std::string::npos : end - start - kVerdict.size());
}

int TaSimProcess::Wait(int timeoutMs) {
    if (ended_) return status_;
    status_ = WaitExit(child_, timeoutMs);
    ended_ = true;
    return status_;
}

void TaSimProcess::Signal(int signal) {
    // Never to pid -1 or 0 (every process of the user, the whole group).
    if (!ended_ && child_.pid > 0) ::kill(child_.pid, signal);
}

int TaSimProcess::Kill(int signal, int timeoutMs) {
    Signal(signal);
    return Wait(timeoutMs);
}

std::string TaSimProcess::Stop() {
    Kill(SIGTERM, 5000);
    return Log();
}

}  // namespace verup::test
