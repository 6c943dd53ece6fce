#pragma once
// Child processes for tests that run a program beside them (POSIX). Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace verup::test {

struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout
};

// Starts program with args; its stdout comes back through Child::out. On failure (no pipe, no
// fork) the Child has pid -1 and out -1, and the reason is on stderr: tests check pid > 0.
inline Child Spawn(const std::string& program, const std::vector<std::string>& args) {
    // Everything the child needs is built before the fork: between fork and exec the child only
    // makes system calls, no allocation.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        std::fprintf(stderr, "Spawn %s: pipe: %s\n", program.c_str(), std::strerror(errno));
        return {};
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "Spawn %s: fork: %s\n", program.c_str(), std::strerror(errno));
        close(pipefd[0]);
        close(pipefd[1]);
        return {};
    }
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    return {pid, pipefd[0]};
}

// What a child gets besides its arguments: variables added to (or replacing those of) this
// process's environment, stderr joined to stdout, and stdin from /dev/null unless told.
struct SpawnOptions {
    std::vector<std::string> env;  // "NAME=value"
    bool mergeStderr = false;
};

inline Child SpawnWith(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& opt) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = ::environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& o : opt.env) replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& o : opt.env) envStrings.push_back(o);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDONLY);
    int pipefd[2];
    if (devNull < 0 || pipe(pipefd) != 0) {
        std::fprintf(stderr, "SpawnWith %s: %s\n", program.c_str(), std::strerror(errno));
        if (devNull >= 0) close(devNull);
        return {};
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "SpawnWith %s: fork: %s\n", program.c_str(), std::strerror(errno));
        close(pipefd[0]);
        close(pipefd[1]);
        close(devNull);
        return {};
    }
    if (pid == 0) {
        dup2(devNull, 0);
        dup2(pipefd[1], 1);
        if (opt.mergeStderr) dup2(pipefd[1], 2);
        close(devNull);
        close(pipefd[0]);
        close(pipefd[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(devNull);
    close(pipefd[1]);
    return {pid, pipefd[0]};
}

// Exit status, or -1 if it did not end within the time (it is then killed).
// A Child that never started (pid -1) gives -1 at once: no signal may go to pid -1 or 0, which
// would reach every process of the user or the whole process group.
inline int WaitExit(Child& c, int timeoutMs) {
    if (c.pid <= 0) return -1;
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
    if (fd < 0) return got;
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

// Everything the child writes until it closes its output (or the time is up), then its exit
// status as WaitExit gives it.
struct Finished {
    int status = -1;
    std::string output;
};
inline Finished ReadToEnd(Child& c, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Finished f;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (c.out >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{c.out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        const ssize_t n = read(c.out, buf, sizeof buf);
        if (n <= 0) break;
        f.output.append(buf, static_cast<std::size_t>(n));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    f.status = WaitExit(c, static_cast<int>(std::max<long long>(left, 100)));
    return f;
}

inline std::string FirstLine(int fd, int timeoutMs = 5000) {
    std::string line = ReadUntil(fd, "\n", timeoutMs);
    const auto nl = line.find('\n');
    return nl == std::string::npos ? std::string() : line.substr(0, nl);
}

}  // namespace verup::test
