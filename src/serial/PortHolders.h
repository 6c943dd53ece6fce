#pragma once
// Which other processes have a device open (POSIX): the search that doctor's "held" check makes
// and that the port's open makes before the run's first byte, so that a program that opened the
// port before us (without an exclusive lock of its own) is named instead of reading half the
// adapter's replies.
//
// A holder is a living process that
// - the UUCP lock file of the device names (LCK..<device's base name>), judged as the run's own
//   lock judges it (PortLock.h: JudgeUucpLock), or
// - has the device among its open files (proc's fd links), unless it also has the master side of
//   this very pseudo-terminal open (fdinfo's tty-index; where fdinfo has none, any master): the
//   maker of a pseudo-terminal (a terminal window, the simulator) keeps the slave open beside its
//   master and is the line's other end, not a program in the way.
// selfPid is never one. Other users' processes show their open files to root alone: `unreadable`
// says that some could not be looked at.

#ifndef _WIN32

#include <string>
#include <vector>

namespace verup {

struct PortHolder {
    long pid = 0;
    std::string program;  // proc's comm, cleaned for display; "?" when it cannot be read
};

struct PortHolders {
    std::vector<PortHolder> holders;  // each process once, in the order found
    bool unreadable = false;          // a process's open files could not be read
    // The UUCP lock file when it names no process and still holds the device (it may be being
    // written this moment: PortLock.h), else empty.
    std::string namelessLock;
    // The UUCP lock file when it is there but holds nothing (its process ended, or it names none
    // and is older than a run waits for one): a run takes it over. Else empty.
    std::string staleLock;
};

// realPath: the device's real path (links followed). proc and uucpLocks: normally /proc and
// /run/lock (tests give trees of their own).
PortHolders FindPortHolders(const std::string& realPath, const std::string& proc, const std::string& uucpLocks,
                            long selfPid);

// "minicom (PID 1234)、sleep (PID 99)": the holders as doctor and the open's refusal name them.
std::string HoldersText(const std::vector<PortHolder>& holders);

}  // namespace verup

#endif
