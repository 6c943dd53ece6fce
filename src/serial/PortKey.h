#pragma once
// Which device a port's name means, so that one device is known whichever way it is named.
//
// Windows: "COM3", "com3", "\\.\COM3" and "\\.\com3" are one device (COM10 and up the same):
// the name without "\\.\" in front, its letters in capitals.
// Elsewhere: the device's real path, through links, "." and ".." as far as the path exists; the
// part that does not exist stays as written, lexically normalised. A relative name is taken from
// the current folder.
//
// The several-ports check of the command line, the Windows port mark (PortLock) and the matching
// of an unfinished run's port all ask this one function.

#include <string>

namespace verup {

// The device's key; empty for an empty name.
std::string PortKey(const std::string& name);

// The Windows rule on its own (pure; the one PortKey follows in the Windows build), for the
// suites of every build.
std::string WindowsPortKey(const std::string& name);

}  // namespace verup
