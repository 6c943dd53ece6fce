// A ta-sim program beside a test (TaSimProcess.h).

#include "support/TaSimProcess.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    // The end of its output first: a simulator serving through --link keeps it open, in the
    // process that removes the link, until the link is gone. A test that goes on once this
    // returns never finds the name of a simulator that has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || child_.out < 0) break;
        pollfd p{child_.out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        if (::read(child_.out, buf, sizeof buf) <= 0) break;  // the end of its output
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    status_ = WaitExit(child_, static_cast<int>(std::max<long long>(left, 0)));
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
