// A winmm.dll as someone would plant it beside a program in the Downloads folder: when a process
// loads it, its DllMain leaves the file winmm-loaded.txt (the process's program path) in the DLL's
// own folder. It exports the timer functions that a program importing winmm.dll takes from it, so
// that such a program starts and runs with it as with the real one.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // leaves mmsystem.h out: the functions below are this DLL's own
#endif
#include <windows.h>

extern "C" {

__declspec(dllexport) UINT WINAPI timeBeginPeriod(UINT) { return 0; }  // TIMERR_NOERROR
__declspec(dllexport) UINT WINAPI timeEndPeriod(UINT) { return 0; }
__declspec(dllexport) UINT WINAPI timeGetDevCaps(void*, UINT) { return 97; }  // TIMERR_NOCANDO

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH] = {};
    const DWORD len = GetModuleFileNameW(self, path, MAX_PATH);
    if (len == 0 || len >= MAX_PATH) return TRUE;
    wchar_t* slash = path + len;
    while (slash > path && slash[-1] != L'\\' && slash[-1] != L'/') --slash;
    const wchar_t marker[] = L"winmm-loaded.txt";
    if (static_cast<size_t>(slash - path) + sizeof marker / sizeof marker[0] > MAX_PATH) return TRUE;
    for (size_t i = 0; i < sizeof marker / sizeof marker[0]; ++i) slash[i] = marker[i];
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return TRUE;
    char program[MAX_PATH + 2] = {};
    DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
    program[n++] = '\n';
    DWORD written = 0;
    WriteFile(f, program, n, &written, nullptr);
    CloseHandle(f);
    return TRUE;
}

}  // extern "C"
