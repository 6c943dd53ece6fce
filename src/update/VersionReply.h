#pragma once
// The shape of the adapter's reply to "AT\I" CR.

#include <string_view>

namespace verup {

// Is the reply shaped as a version reply: CR LF, the four characters of the version (printable,
// no space), a space or CR behind them, and nothing but printable characters up to the end of
// that line (or of what has been received)? Only such a reply is judged.
bool VersionReplyShaped(std::string_view reply);

}  // namespace verup
