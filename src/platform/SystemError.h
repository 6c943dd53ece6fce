#pragma once
// The system's words for an error, written once for every layer that reports one (the serial
// backends and their locks, the files, the image file): the C library's for an errno value on
// every system, and on Windows the system's own message for its error codes (FormatMessageW).

#include <string>

namespace verup {

// The C library's words for an errno value ("No such file or directory"). errno values mean the
// same on every system; on Windows too (std::system_category would read them as Windows error
// codes there: 13, EACCES, would come out as "The data is invalid").
std::string ErrnoText(int err);

// The system's words for its last error: errno here, GetLastError() on Windows.
std::string LastSystemErrorText();

#ifdef _WIN32
// Windows' message for one of its error codes, in the language lang (a LANGID; 0: the user's),
// without its closing line end; "error N" when the system has none.
std::string Win32SystemMessage(unsigned long err, unsigned short lang = 0);
#endif

}  // namespace verup
