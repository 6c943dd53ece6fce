#pragma once
// One running copy per desktop: the named mutex "quillon_utility" says that a copy runs, and its
// main window is found by its window class "TMain_Form".

#include "win32/Win.h"

namespace verup::win32 {

inline constexpr wchar_t kMutexName[] = L"quillon_utility";
inline constexpr wchar_t kMainClass[] = L"TMain_Form";

class SingleInstance {
public:
    enum class Outcome {
        First,      // this copy holds the mutex
        Running,    // another copy runs: bring it forward and end
        Unguarded,  // the mutex could not be made: run without the guard
    };

    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Releases the mutex (it was made without ownership, so that changes nothing) and closes
    // the handle: the name is free once the process has ended.
    ~SingleInstance();

    // Opens the mutex if it exists, else creates it; a creation that finds it already there
    // (two copies started together) counts as a running copy, so exactly one goes on.
    Outcome Acquire();

    // Asks for the running copy's main window to come to the foreground: the window that takes
    // input in it, which is the main window itself or, in front of it, the window it owns that
    // the user works with (the start confirmation before the main window is shown; during an
    // update run the progress dialog, the version question, a message box).
    // Nothing else is done to it: a minimised window stays minimised, no message is sent, the
    // command line is not handed over. Returns false when no such window was found.
    static bool BringRunningCopyForward();

private:
    HANDLE mutex_ = nullptr;
};

}  // namespace verup::win32
