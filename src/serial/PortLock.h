#pragma once
// The mark that a device belongs to one run of this program, from the run's start to its end.
// The run closes and reopens its port while the adapter restarts; the open itself (exclusive)
// keeps other programs out only while the port is open, so without this mark a second copy of the
// program (the window or the command line) could open the port and talk to the adapter in the
// middle of an update.
//
// POSIX: two marks, both named after the device's real path (a link such as
// /dev/serial/by-id/... is the device it points to):
// - an flock() on a lock file in the user's private runtime folder (PortLockFolder()): refuses
//   every other run of this user, the window's and the command line's alike;
// - where the folder is writable, a UUCP lock file "LCK..<device's base name>" in /run/lock
//   (HDB format: the process ID as ten characters, right-aligned, and a newline), which other
//   users' copies and other serial programs (minicom, picocom, cu, ...) honour. A lock file whose
//   process has ended is taken over; one whose process lives refuses.
// Windows: the named object of the port ("Local\ta-verup.port.COMn", the same object that
// Win32Port holds while open), kept for the run.
//
// A mark that cannot be made at all (no private folder, a lock folder that cannot be written)
// is left out: the open's own exclusiveness still holds then, as it did without the mark.

#include <string>
#include <utility>

namespace verup {

class PortLock {
public:
    // Where the marks are kept (POSIX; Windows has none). Empty userFolder: PortLockFolder();
    // empty uucpFolder: /run/lock. Tests give folders of their own.
    struct Places {
        std::string userFolder;
        std::string uucpFolder;
    };

    PortLock() = default;
    explicit PortLock(Places places) : places_(std::move(places)) {}
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Marks the device as ours. Throws PortError of kind Busy (with the busy hint) when another
    // run, program or process holds it; then nothing is held. Holding a mark already, of this
    // device it changes nothing, of another it lets that go first. A device that does not exist
    // is not marked (its open says why).
    void Acquire(const std::string& device);
    // Lets the marks go (the UUCP file is removed if it still names this process). Never throws.
    void Release() noexcept;
    bool Held() const { return held_; }
    // The device the mark was asked for, as given (empty when none is held).
    const std::string& Device() const { return device_; }
    // Whether the mark held covers this device (however its name is written).
    bool Covers(const std::string& device) const;
    // The UUCP lock file held (POSIX; empty when none).
    const std::string& UucpFile() const { return uucpFile_; }

private:
    Places places_;
    bool held_ = false;
    std::string device_;
    std::string key_;        // POSIX: the real path; Windows: the named object's name (UTF-8)
    std::string uucpFile_;   // POSIX: the LCK.. file this process made
#ifdef _WIN32
    void* guard_ = nullptr;  // HANDLE of the named object
#else
    int fd_ = -1;            // the flock()ed lock file
#endif
};

#ifndef _WIN32
// The folder for the lock files of this user: "ta-verup" in the user's runtime folder
// ($XDG_RUNTIME_DIR, else ${TMPDIR:-/tmp}/runtime-<user>, made with mode 0700 if missing), or
// with no usable runtime folder "ta-verup" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache). Each is used only when it is a real folder (not a link) of this user that no one
// else can write; the "ta-verup" folder is made with mode 0700. Empty when none will do.
std::string PortLockFolder();
// What a UUCP lock file says of its device, judged as the run's lock judges it: a file that
// names a process (HDB text, the ID padded to ten characters) holds the device while that
// process lives; a file that names none (empty, text, binary) may be one being written this very
// moment and holds it for kNamelessLockHoldsS seconds after it was last written, after which the
// run takes it over. `lives` says whether a process lives (the run asks the system; doctor may
// read another proc tree); selfPid's file holds nothing.
inline constexpr long kNamelessLockHoldsS = 5;
struct UucpLockVerdict {
    bool exists = false;
    long pid = 0;       // the process it names; 0: none
    bool holds = false;  // it keeps the run off the device
    long ageS = 0;      // seconds since it was last written
};
UucpLockVerdict JudgeUucpLock(const std::string& lockFile, bool (*lives)(long pid, const void* context),
                              const void* context, long selfPid);
// The lock file's name for a device's real path: the path without its leading "/", "/" written
// as "-", and "-", "\" and every byte other than letters, digits, "_" and "." as \xNN, then
// ".lock" ("/dev/ttyUSB0" -> "dev-ttyUSB0.lock").
std::string PortLockFileName(const std::string& realPath);
#endif

}  // namespace verup
