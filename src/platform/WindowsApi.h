#pragma once
// <windows.h> as the engine, the serial backends and the command line include it: the lean set
// (no COM, no common dialogs) and no min/max macros, which would break std::min and std::max.
// The Windows program's own windows include win32/Win.h, which needs the full set.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
