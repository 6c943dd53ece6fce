// The control of the planted-DLL test: a program that imports winmm.dll, as ta-verup.exe and
// ta-verup-cli.exe did before they loaded it at run time from the system folder. Started beside
// the planted winmm.dll it loads that one, which shows that the test can see a DLL taken from the
// program's folder.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

int main() {
    if (timeBeginPeriod(1) == TIMERR_NOERROR) timeEndPeriod(1);
    return 0;
}
