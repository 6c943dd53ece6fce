// The system's words for an error on POSIX systems: the C library's.

#include "platform/SystemError.h"

#include <cerrno>
#include <system_error>

namespace verup {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

std::string LastSystemErrorText() { return ErrnoText(errno); }

}  // namespace verup
