#pragma once
// Windows' DLLs beyond the system's "known DLLs", loaded from the system folder only.
//
// Windows looks for a program's DLLs in the program's own folder first, except for the known
// DLLs (kernel32, user32, gdi32, gdiplus, comdlg32, ole32, shell32, msvcrt, advapi32, ...: the
// registry's Session Manager\KnownDLLs), which always come from the system folder, and for the
// side-by-side assemblies that the manifest names (the common controls 6). The Windows zip is
// unpacked and started anywhere, typically in the Downloads folder, where a web page can drop a
// file without asking: a "winmm.dll" lying there would be loaded with the program and run its
// code with the user's rights (DLL search-order hijacking). So both programs import known DLLs
// only (tests/wine/check_imports.sh holds the list and fails the build's tests on any other),
// and everything else is loaded here, at run time, from the system folder alone: winmm.dll, for
// the system timer's 1 ms tick that the 10 ms line poll needs.
//
// Elsewhere than on Windows there is nothing to load: the functions do nothing.

#include <string>

namespace verup::syslib {

// First thing in each program's entry: every DLL loaded from now on by name, by the program or by
// the system's DLLs on its behalf, is looked for in the system folder only
// (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)). False when the system refused.
bool LoadDllsFromSystemFolderOnly();

// winmm.dll's timeBeginPeriod and timeEndPeriod, loaded the first time one of these is asked
// for. Without them (a system without winmm.dll, or one whose winmm.dll lacks them) the program
// runs with the system's default tick: the timers fire every 15.6 ms at best and the transfer is
// slower, but it works.
bool TimerPeriodAvailable();
// For the run log: where the functions were loaded from, or why the run goes with the default
// tick. Empty where there is nothing to say (not Windows).
std::string TimerPeriodNote();
// timeBeginPeriod(ms): true when the system took it.
bool BeginTimerPeriod(unsigned ms);
// timeEndPeriod(ms), for each BeginTimerPeriod that returned true.
void EndTimerPeriod(unsigned ms);
// The smallest period the system's timer offers (timeGetDevCaps), 1 where it is not known.
unsigned SmallestTimerPeriod();

}  // namespace verup::syslib
