#pragma once
// A ta-sim program beside a test (POSIX): started with the test's options on a pseudo-terminal of
// its own, its device name read from its first line, its log kept in a file of the test's choice,
// ended by its process ID. Every wait is bounded.
//
// Pseudo-terminal numbers are reused by the system: once the simulator has ended, its device name
// may already be another program's. The object never opens the name itself; a test that needs a
// simulator again starts another object (another pseudo-terminal, or the same --link name
// pointing at a new one), never the old name. A simulator that ends under a program still
// running (killed, the line pulled) should serve through --link: ta-sim removes the link before
// its line hangs up, whatever ends it, so the program's next open of that name finds nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "process/ChildProcess.h"

namespace verup::test {

class TaSimProcess {
public:
    // Starts `program` with `args` and "--log <log>"; `env` as SpawnWith takes it (empty: this
    // process's environment). Device() is empty when it did not start or gave no device name.
    TaSimProcess(const std::string& program, std::vector<std::string> args, std::filesystem::path log,
                 std::vector<std::string> env = {});
    // Ends a simulator still running (Stop()).
    ~TaSimProcess();
    TaSimProcess(const TaSimProcess&) = delete;
    TaSimProcess& operator=(const TaSimProcess&) = delete;
    TaSimProcess(TaSimProcess&& other) noexcept;
    TaSimProcess& operator=(TaSimProcess&& other) noexcept;

    // The device name the simulator gave (its pseudo-terminal, or the --link name): for the
    // program under test while this simulator runs.
    const std::string& Device() const { return device_; }
    // Whether it has ended (and was waited for).
    bool Ended() const { return ended_; }
    const std::filesystem::path& LogPath() const { return log_; }
    // The log as it stands now.
    std::string Log() const;
    // The log's verdict line without "verdict: " ("update complete", "update NOT complete"), empty
    // while there is none.
    std::string Verdict() const;
    // Waits up to timeoutMs for the simulator to end on its own: its exit status (128 + signal for
    // a signal), -1 when it had to be killed at the end of the wait. Once ended, the same status.
    // With --link, the link is gone once this has returned, however the simulator ended.
    int Wait(int timeoutMs);
    // Sends `signal` to the simulator while it runs (SIGKILL: the line pulled), without waiting;
    // to one not started or already ended, nothing.
    void Signal(int signal);
    // Signal(signal), then Wait(timeoutMs).
    int Kill(int signal, int timeoutMs = 5000);
    // Ends the simulator as a user would (SIGTERM) and returns its log with the verdict.
    std::string Stop();

private:
    void Release() noexcept;

    Child child_;
    std::string device_;
    std::filesystem::path log_;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace verup::test
