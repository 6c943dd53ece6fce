#pragma once
// The command line's real-time loop (src/cli), as the end-to-end tests use it: the three timers
// in real time without a GUI toolkit, with Post for answers given after the asking handler.

#include "cli/RealTimeLoop.h"

namespace verup::test {

using RealTimeLoop = verup::cli::RealTimeLoop;

}  // namespace verup::test
