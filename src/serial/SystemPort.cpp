/*
 * Picks the serial backend at compile time; the caller owns the port and must Open it before any
 * I/O.
 */
#include "serial/SystemPort.h"

#ifdef _WIN32
#include "serial/Win32Port.h"
#else
#include "serial/PosixPort.h"
#endif

namespace verup {

std::unique_ptr<Port> MakeSystemPort() {
#ifdef _WIN32
    return std::make_unique<Win32Port>();
#else
    return std::make_unique<PosixPort>();
#endif
}

}  // namespace verup
