#pragma once
// Child processes for tests that run a program beside them (POSIX). Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace verup::test {

struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout
};

// Starts program with args; its stdout comes back through Child::out.
inline Child Spawn(const std::string& program, const std::vector<std::string>& args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    return {pid, pipefd[0]};
}

// Exit status, or -1 if it did not end within the time (it is then killed).
inline int WaitExit(Child& c, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            if (c.out >= 0) close(c.out);
            c.out = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
    if (c.out >= 0) close(c.out);
    c.out = -1;
    return -1;
}

// Reads from fd until `needle` has arrived or the time is up; returns everything read.
inline std::string ReadUntil(int fd, const std::string& needle, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

inline std::string FirstLine(int fd, int timeoutMs = 5000) {
    std::string line = ReadUntil(fd, "\n", timeoutMs);
    const auto nl = line.find('\n');
    return nl == std::string::npos ? std::string() : line.substr(0, nl);
}

}  // namespace verup::test
