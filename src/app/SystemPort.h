#pragma once
// The serial port the program uses on this system.

#include <memory>

#include "serial/Port.h"

namespace verup::app {

std::unique_ptr<Port> MakeSystemPort();

}  // namespace verup::app
