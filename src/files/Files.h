#pragma once
// The program's own files, below the update run: the data folder, files written whole or not at
// all, a file read with a bound, a log file appended line by line, and the time stamps their
// names carry. One set of functions for both systems; PosixFiles.cpp and Win32Files.cpp hold each
// system's calls (FileSystem.h), FilesCommon.cpp what is the same on both.
//
// Data folder: $XDG_DATA_HOME/ta-verup, or ~/.local/share/ta-verup when XDG_DATA_HOME is unset or
// not absolute; on Windows %LOCALAPPDATA%\ta-verup. Files made here are readable by the user
// alone (settings and logs hold the user's ISDN numbers).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace verup {

// A path as display text (UTF-8).
std::string PathText(const std::filesystem::path& p);

struct DataFolder {
    std::filesystem::path path;  // empty when no folder can be named
    std::string error;           // why not (display text)
};
DataFolder DefaultDataFolder();

// Makes the folder and any missing parent, new ones readable by the user alone. Empty on
// success, else "path: the system's reason".
std::string MakeFolder(const std::filesystem::path& folder);

struct SavedFile {
    bool ok = false;
    std::filesystem::path path;  // the file written
    std::string reason;          // the system's words when not ok
};

// Writes `bytes` to a new file in `folder` (made if missing) named base + ext, or base + "-2" +
// ext, "-3" ... when that name is taken: first into a temporary file in the same folder, flushed
// and synced to the disk, then moved to its name in one step that never replaces an existing
// file. On failure nothing is left behind.
SavedFile SaveNewFile(const std::filesystem::path& folder, const std::string& base, const std::string& ext,
                      std::string_view bytes);
// The same for exactly `path`; an existing file is not replaced (the result says so).
SavedFile SaveFileAs(const std::filesystem::path& path, std::string_view bytes);
// The same for exactly `path`, replacing the file there in one step: a reader sees the old
// content or the new, never part of either; a kill between the two steps leaves the old file
// (and no temporary one once the next write succeeds).
SavedFile ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

// A file read whole with a bound: only a regular file (the name followed through links), and at
// most limit + 1 bytes of it, so that a FIFO never blocks, a device such as /dev/zero never grows
// memory, and a file over the limit is known as such (tooLarge) without reading it all.
struct BoundedRead {
    enum class Refusal { None, NotFound, Folder, Fifo, Device, Socket, NotRegular, System };
    bool ok = false;
    bool tooLarge = false;
    Refusal refusal = Refusal::None;
    std::string bytes;
    std::string reason;  // the system's words for Refusal::System and NotFound
};
BoundedRead ReadRegularFile(const std::filesystem::path& path, std::size_t limit);

// A new file written line by line: created only where no file (nor a link) has the name,
// readable by the user alone whatever the umask, every write handed to the system at once.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    enum class Open { Done, Taken, Failed };
    // `reason` gets the system's words when it failed.
    Open CreateNew(const std::filesystem::path& path, std::string& reason);
    // Empty when everything was written, else the system's words.
    std::string Write(std::string_view bytes);
    void Close();
    bool IsOpen() const { return handle_ != kNone; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // a descriptor, or a HANDLE on Windows
};

// The local time of a moment, and its texts: "20261215-142530" for file names, and
// "2026-12-15 14:25:30.123" for log lines.
std::tm LocalTime(std::chrono::system_clock::time_point t);
std::string FileTimeStamp(const std::tm& local);
std::string LogTimeStamp(std::chrono::system_clock::time_point t);

}  // namespace verup
