#pragma once
// Why a port may not reach the adapter: checks of the host around one serial port (the device,
// the user's access, other programs holding it, ModemManager, brltty, on Windows the device's
// driver state). Each check gives one finding with a Japanese text and, where there is one, the
// fix. The checks read a tree of system folders that tests can replace with a fake one.
//
// Nothing here talks to the adapter: the line check (the run's first command and the
// identification) belongs to whoever drives the engine.

#include <filesystem>
#include <string>
#include <vector>

namespace verup::diagnose {

enum class Status { Ok, Warning, Problem, Skipped };

// "ok", "warning", "problem", "skipped".
const char* StatusName(Status status);

struct Finding {
    std::string id;    // "device", "by-id", "access", "held", "modemmanager", "brltty", "driver", "line"
    Status status = Status::Skipped;
    std::string text;  // Japanese, for people
    std::string fix;   // Japanese, empty when there is nothing to do or nothing known
};

// Who runs the checks: the user, the groups the group database gives the user, and the groups
// this process has (those of the last login).
struct Identity {
    unsigned uid = 0;
    unsigned gid = 0;
    std::string user;
    std::vector<unsigned> processGroups;  // the process's gid and supplementary groups
};

// Where the system's facts are read (POSIX). Tests point every folder into a fake tree.
struct Host {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
    std::filesystem::path proc = "/proc";
    std::filesystem::path etc = "/etc";                // group, passwd, systemd/system
    std::filesystem::path udevData = "/run/udev/data";  // udev's database (c<major>:<minor>)
    std::vector<std::filesystem::path> udevRules = {"/etc/udev/rules.d", "/run/udev/rules.d", "/lib/udev/rules.d",
                                                    "/usr/lib/udev/rules.d"};
    // systemd's unit folders: the enabled units' links (etc/systemd/system/*.wants) and the
    // packages' unit files.
    std::vector<std::filesystem::path> systemdUnits = {"/etc/systemd/system", "/run/systemd/system",
                                                       "/lib/systemd/system", "/usr/lib/systemd/system"};
    std::filesystem::path uucpLocks = "/run/lock";
    std::filesystem::path ownLocks;  // this program's lock folder (PortLockFolder()); empty: none
    Identity who;
    long selfPid = 0;  // left out of the holders

    // This machine and this process.
    static Host System();
    // System(), or with the test hook VERUP_TEST_HOST_ROOT set (POSIX) its folders under that
    // root (Under) for this process's user: what doctor and the windows' hints read.
    static Host ForThisProgram();
    // Every folder under root (root/sys, root/dev, root/proc, root/etc, root/run/udev/data,
    // root/etc/udev/rules.d and root/usr/lib/udev/rules.d, root/etc/systemd/system,
    // root/lib/systemd/system and root/usr/lib/systemd/system, root/run/lock); the identity as
    // given, no own lock folder.
    static Host Under(const std::filesystem::path& root, Identity who, long selfPid);
};

// The checks of one port, in this order: device, by-id, access, held, modemmanager, brltty
// (Windows: device, driver, held). A check the system cannot answer is skipped with the reason.
// The device check says what the name is (a character device, a FIFO, a folder, a regular file,
// nothing); only a character device that is a terminal (a tty: the system's tty class lists it,
// or its numbers are a tty driver's in proc/tty/drivers, or, where neither can be read, it
// answers as a terminal when opened without waiting) is a serial port. The access and
// holder checks are made for serial ports alone.
std::vector<Finding> CheckPort(const std::string& port, const Host& host);

// The finding a short hint should name after a run failed on the port or got no response: the
// first problem, else the first warning, among held, access, brltty, driver, modemmanager and
// line (in that order of likelihood). Empty id when none. A missing device is left out: the
// port message already says the system's words about it.
Finding MostLikely(const std::vector<Finding>& findings);

// One line for a window's hint: the finding's text and its fix ("使用中: minicom (PID 1234)。
// そのプログラムを終了してから…"). Empty when the finding is empty.
std::string HintLine(const Finding& finding);

// The hint line a window adds to its message after a run failed on the port before the erase: the
// most likely finding of the port's checks (HintLine(MostLikely(CheckPort(...)))). Empty for an
// empty port name or when nothing was found. The checks run here: call it only after such a
// failure, so that nothing delays a run that works.
std::string FindingHint(const std::string& port, const Host& host);

}  // namespace verup::diagnose
