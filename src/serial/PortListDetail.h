#pragma once
// The pieces of ListSerialPorts that do not touch the machine, so that they can be tested.

#include <filesystem>
#include <string>
#include <vector>

#include "serial/PortList.h"

namespace verup::portlist {

// Natural order of two names: runs of digits compare by their value, everything else byte by
// byte ("ttyS2" before "ttyS10", "ttyS9" before "ttyUSB0").
bool NaturalLess(const std::string& a, const std::string& b);

// Sorts device paths for the port box: USB serial adapters (ttyUSB) first, since that is what a
// user plugs a terminal adapter into today, then USB modems (ttyACM), then every other serial
// device (ttyS, ttyAMA, ...); natural order within each group, by the name after the last "/".
void SortPortPaths(std::vector<std::string>& paths);

// The serial devices that the tty class directory (normally /sys/class/tty) shows with a device
// behind them and that exist in devDir (normally /dev), as devDir/name, sorted by SortPortPaths.
// A platform serial port whose "type" file says 0 (no UART there) is left out.
std::vector<std::string> ScanSerialPorts(const std::filesystem::path& ttyClassDir,
                                         const std::filesystem::path& devDir);

// A text the system gave (a sysfs attribute, a registry value) made fit to show and to put into
// JSON: surrounding white space trimmed, control bytes and bytes that are not UTF-8 as "?", at
// most 200 bytes.
std::string CleanText(const std::string& raw);

// The names of the Windows port box from the COM port names the system gave (in any order, any
// case, some more than once, other devices among them): "COM1" to "COM20" in that order, then
// every other COM port among the names, in number order, each once, as "COMn".
std::vector<std::string> WindowsPortNames(const std::vector<std::string>& systemNames);

#ifdef _WIN32
// The COM port names Windows has, unsorted and not merged: the port names of the Ports device
// class (SetupAPI), the values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and the COM names among
// the DOS device names (QueryDosDeviceW). Wine fills the last two for the ports it knows at the
// start of its server: those of HKLM\Software\Wine\Ports and its own /dev/ttyS* ports.
std::vector<std::string> SystemComPortNames();
#endif

// The description of one port (a device path, or a link to one) from the sysfs tree under
// sysRoot (normally /sys: class/tty/NAME, its device and the USB device above it) and the links
// in devRoot/serial/by-id (devRoot normally /dev). Nothing is opened but sysfs files and folders.
PortDescription DescribeTty(const std::string& name, const std::filesystem::path& sysRoot,
                            const std::filesystem::path& devRoot);

}  // namespace verup::portlist
