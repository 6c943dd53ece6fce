#pragma once
// The names the port box offers.

#include <string>
#include <vector>

namespace verup {

// Windows: "COM1" to "COM20". Elsewhere: the serial devices present on the machine (USB, ACM and
// platform serial ports that have a device behind them) as paths, in natural order
// ("/dev/ttyS2" before "/dev/ttyS10").
std::vector<std::string> ListSerialPorts();

}  // namespace verup
