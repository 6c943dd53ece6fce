// Windows' DLLs beyond the known DLLs, from the system folder only (see the header for why).

#include "platform/SystemLibraries.h"

#ifdef _WIN32
#include "platform/WindowsApi.h"
// The types and constants only: the functions come through GetProcAddress, so that the program
// does not import WINMM.dll (an import is looked for in the program's folder first).
#include <mmsystem.h>

#include "platform/WideText.h"
#endif

namespace verup::syslib {

#ifdef _WIN32

namespace {

using TimePeriodFn = UINT(WINAPI*)(UINT);
using TimeGetDevCapsFn = UINT(WINAPI*)(LPTIMECAPS, UINT);

struct Winmm {
    TimePeriodFn begin = nullptr;
    TimePeriodFn end = nullptr;
    TimeGetDevCapsFn devCaps = nullptr;
    std::string note;
};

template <typename Fn>
Fn Function(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Winmm& LoadWinmm() {
    static const Winmm winmm = [] {
        Winmm w;
        // The system folder and nothing else, whatever the process's search order: never a
        // winmm.dll beside the program or in the working folder.
        HMODULE m = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (m == nullptr) {
            w.note = "no 1 ms tick: winmm.dll cannot be loaded from the system folder (error " +
                     std::to_string(GetLastError()) + "); the timers run on the system's default tick";
            return w;
        }
        w.begin = Function<TimePeriodFn>(m, "timeBeginPeriod");
        w.end = Function<TimePeriodFn>(m, "timeEndPeriod");
        w.devCaps = Function<TimeGetDevCapsFn>(m, "timeGetDevCaps");
        wchar_t path[MAX_PATH] = {};
        const DWORD len = GetModuleFileNameW(m, path, MAX_PATH);
        const std::string where = len > 0 && len < MAX_PATH ? Narrow(std::wstring_view(path, len)) : "winmm.dll";
        if (w.begin == nullptr || w.end == nullptr) {
            w.begin = nullptr;
            w.end = nullptr;
            w.note = "no 1 ms tick: " + where + " has no timeBeginPeriod/timeEndPeriod; the timers run on the " +
                     "system's default tick";
        } else {
            w.note = "1 ms tick from " + where;
        }
        return w;
    }();
    return winmm;
}

}  // namespace

bool LoadDllsFromSystemFolderOnly() { return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE; }

bool TimerPeriodAvailable() { return LoadWinmm().begin != nullptr; }

std::string TimerPeriodNote() { return LoadWinmm().note; }

bool BeginTimerPeriod(unsigned ms) {
    const Winmm& w = LoadWinmm();
    return w.begin != nullptr && w.begin(ms) == TIMERR_NOERROR;
}

void EndTimerPeriod(unsigned ms) {
    const Winmm& w = LoadWinmm();
    if (w.end != nullptr) w.end(ms);
}

unsigned SmallestTimerPeriod() {
    const Winmm& w = LoadWinmm();
    TIMECAPS caps{};
    if (w.devCaps != nullptr && w.devCaps(&caps, sizeof caps) == MMSYSERR_NOERROR && caps.wPeriodMin > 1) {
        return caps.wPeriodMin;
    }
    return 1;
}

#else

bool LoadDllsFromSystemFolderOnly() { return true; }
bool TimerPeriodAvailable() { return false; }
std::string TimerPeriodNote() { return {}; }
bool BeginTimerPeriod(unsigned) { return false; }
void EndTimerPeriod(unsigned) {}
unsigned SmallestTimerPeriod() { return 1; }

#endif

}  // namespace verup::syslib
