#pragma once
// The serial port of the system the program runs on: the POSIX backend, or the Win32 one. Every
// front end (the windows, the command line) makes its port here.

#include <memory>

#include "serial/Port.h"

namespace verup {

std::unique_ptr<Port> MakeSystemPort();

}  // namespace verup
