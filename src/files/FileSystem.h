#pragma once
// Each system's calls behind Files.h (PosixFiles.cpp, Win32Files.cpp); not for use outside this
// folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "files/Files.h"

namespace verup::fsys {

// What went wrong with which file, as a user reads it: "path: reason".
std::string About(const std::filesystem::path& p, const std::string& reason);
// The system's words for its last error.
std::string LastReason();

// One folder, readable by the user alone; true when it is there afterwards (made or found).
bool MakeOneFolder(const std::filesystem::path& folder, std::string& reason);
// Everything to a new temporary file in `folder`, flushed to the disk; its path, or an empty path
// and the reason.
std::filesystem::path WriteTemporary(const std::filesystem::path& folder, const std::string& base,
                                     std::string_view bytes, std::string& reason);
enum class Move { Done, Taken, Failed };
// Gives the temporary file its name in one step, unless a file of that name exists.
Move MoveNoReplace(const std::filesystem::path& tmp, const std::filesystem::path& target, std::string& reason);
// Gives the temporary file its name in one step, replacing a file of that name.
bool MoveReplace(const std::filesystem::path& tmp, const std::filesystem::path& target, std::string& reason);
// The folder's own entry on the disk, so that a new name survives a power cut.
void SyncFolder(const std::filesystem::path& folder);
// The end of a bounded read: `got` bytes of `bytes` (limit + 1 long) were read.
BoundedRead ReadDone(std::string bytes, std::size_t got, std::size_t limit);
// ReadRegularFile once the name was found to lead to a regular file.
BoundedRead ReadOpened(const std::filesystem::path& path, std::size_t limit);

}  // namespace verup::fsys
