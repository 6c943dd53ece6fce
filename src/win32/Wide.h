#pragma once
// Texts between the engine (UTF-8, CR LF line breaks) and the Win32 W functions (UTF-16): the
// program's one pair of conversions, under the names the windows' code uses.

// The windows need the full <windows.h> (common dialogs, ...): it comes first, so that the lean
// one of the conversions is the same header already included.
#include "win32/Win.h"
#include "platform/WideText.h"

namespace verup::win32 {

using verup::Narrow;
using verup::Widen;

}  // namespace verup::win32
