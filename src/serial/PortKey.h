#pragma once
// Which device a port's name means, so that one device is known whichever way it is named.
//
// Windows: "COM3", "com3", "\\.\COM3" and "\\.\com3" are one device (COM10 and up the same):
// the name without "\\.\" in front, its letters in capitals.
// Elsewhere: the device's real path, through links, "." and ".." as far as the path exists; the
// part that does not exist stays as written, lexically normalised. A relative name is taken from
// the current folder.
//
// A name written down by an earlier run (an unfinished run's port) is another question: the device
// behind a name may have changed since (a pseudo-terminal's number is handed to the next one, a
// device name to the next adapter plugged in, a link may lead elsewhere), so where it leads now
// says nothing about where it led then. PortNameKey compares such a name as written: on Windows by
// the same rule as PortKey (COM names are no links), elsewhere lexically normalised, no link
// followed.
//
// The several-ports check of the command line and the Windows port mark (PortLock) ask PortKey;
// the matching of an unfinished run's port asks PortNameKey.

#include <string>

namespace verup {

// The device's key; empty for an empty name.
std::string PortKey(const std::string& name);

// The key of a name as written (see above); empty for an empty name.
std::string PortNameKey(const std::string& name);

// The Windows rule on its own (pure; the one PortKey follows in the Windows build), for the
// suites of every build.
std::string WindowsPortKey(const std::string& name);

}  // namespace verup
