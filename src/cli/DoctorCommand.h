#pragma once
// ta-verup-cli doctor: why a port may not reach the adapter. The host's checks around each port
// (diagnose/Diagnose.h) and, for a port named with --port, the line itself: the modem lines and
// the run's first command and identification at 115,200 and 38,400 bit/s.

#include <string>

#include "cli/Output.h"

namespace verup::cli {

struct DoctorOptions {
    std::string port;  // empty: every port the system lists (no line check)
};

// Prints one finding per check and port (text, or one "check" event each with --json) and
// returns kExitDone when nothing is a problem, kExitProblemFound otherwise.
int Doctor(Output& out, const DoctorOptions& options);

}  // namespace verup::cli
