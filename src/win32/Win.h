#pragma once
// <windows.h> for the Windows program. The engine's View has a member named MessageBox, which
// the header's macro of that name would silently rename in some files and not in others; the
// program calls MessageBoxW by its own name.

#include <windows.h>
#undef MessageBox
