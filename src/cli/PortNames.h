#pragma once
// The ports a command is given: --port as given, one port once its name is settled, and the
// check of the names before any port is opened.

#include <string>
#include <vector>

#include "cli/Output.h"

namespace verup::cli {

// One port, once its name is settled.
struct PortChoice {
    std::string port;        // a device, or "auto"
    int speed = 115200;      // 38400 or 115200
};

// --port as given (each time it was given) and --speed.
struct PortOptions {
    std::vector<std::string> ports;
    int speed = 115200;
};

// The names given with --port, checked before any port is opened: one device is not named twice
// (by its real path; on Windows by its COM name in any case), a command for one adapter
// (several false) takes one, and "auto" and "all" stand alone. kExitDone, or kExitUsage once
// said why (Presenter::UsageError).
int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several);

}  // namespace verup::cli
