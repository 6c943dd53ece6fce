#pragma once
// The names the port box offers, and what the system says about each.

#include <filesystem>
#include <string>
#include <vector>

namespace verup {

// Windows: "COM1" to "COM20", then every other COM port the system has, in number order
// ("COM21", "COM104"). Elsewhere: the serial devices present on the machine (USB, ACM and
// platform serial ports that have a device behind them) as paths, in natural order
// ("/dev/ttyS2" before "/dev/ttyS10").
std::vector<std::string> ListSerialPorts();

// What the system says about one port, so that a user can tell which adapter is which. Every
// field but the name may be empty: the system knows nothing of it (a pseudo-terminal, a COM
// number with nothing behind it).
struct PortDescription {
    std::string name;          // the port as given: "/dev/ttyUSB0", "COM3"
    std::string driver;        // Linux: the kernel driver ("ftdi_sio", "cdc_acm", "serial")
    std::string vendorId;      // USB vendor and product ID as the device gives them ("0403", "6001")
    std::string productId;
    std::string manufacturer;  // the USB device's own strings
    std::string product;
    std::string serial;
    std::string byId;          // Linux: the name under /dev/serial/by-id that leads to this device
    std::string friendlyName;  // Windows: the device's name in Device Manager ("USB Serial Port (COM3)")
    std::string hardwareId;    // Windows: the device's first hardware ID ("FTDIBUS\VID_0403+PID_6001+...")
    // What names this very device whatever name it gets next time, empty when the system gives
    // nothing stable (a pseudo-terminal, a COM number with nothing behind it): Linux
    // "by-id:NAME" (its /dev/serial/by-id link), else "usb:VID:PID:SERIAL", else
    // "usb:VID:PID@PATH" (the USB port it is plugged into); Windows "instance:ID" (the device
    // instance ID).
    std::string stableId;
};

// The ports' descriptions, in the order given. Linux: from sysfs and the links in
// /dev/serial/by-id (a name that is itself such a link, or any other link to a device, is
// followed). Windows: from the Ports device class of SetupAPI, matched by the device's port name.
std::vector<PortDescription> DescribeSerialPorts(const std::vector<std::string>& names);

// A few words for people: the friendly name; else manufacturer, product and serial number
// ("FTDI FT232R USB UART (A1B2C3)"); else the USB IDs ("USB 0403:6001"); else the driver.
// Empty when nothing is known.
std::string PortSummary(const PortDescription& d);

// The stable identity of one port (PortDescription::stableId), empty when the system has none.
std::string StablePortIdentity(const std::string& name);

#ifndef _WIN32
// Where the system shows its serial devices: the sysfs tree and the device folder. Another tree
// than the machine's own is a test's or a packaging check's fake one.
struct SystemTree {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
};
// ListSerialPorts and DescribeSerialPorts on the devices of that tree.
std::vector<std::string> ListSerialPortsIn(const SystemTree& tree);
std::vector<PortDescription> DescribeSerialPortsIn(const std::vector<std::string>& names, const SystemTree& tree);
#endif

namespace portlist {
// The number of a Windows port name: "COM23", "com23" or "\\.\COM23" give 23. 0 for anything
// else (another device, "COM0", "COM023", a number above 9999).
int ComPortNumber(const std::string& name);
}  // namespace portlist

}  // namespace verup
