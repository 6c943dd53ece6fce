#pragma once
// Drives the Windows program from outside, as a user would, through the Win32 API: starts it,
// finds its windows by class and caption, reads what they show, presses their buttons and keys,
// and takes pictures of them. Everything here works across processes (the program is a process
// of its own under the same Wine server and desktop).

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace verup::guitest {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view text);
std::wstring Env(const wchar_t* name);

// CR LF as LF, so that texts compare as written in the program.
std::string Lf(std::string s);

class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts `exe` with `args` (each quoted); extra environment entries "NAME=value" are added
    // to the driver's own.
    bool Start(const std::wstring& exe, const std::vector<std::wstring>& args, const std::vector<std::wstring>& env = {});
    DWORD pid() const { return pid_; }
    HANDLE handle() const { return process_; }
    // Waits for the end; false on time-out. exitCode is set when it ended.
    bool Wait(DWORD ms, DWORD& exitCode);
    bool Running() const;
    void Kill();

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// Polls `probe` every 20 ms until it returns true or `ms` have passed.
bool WaitFor(DWORD ms, const std::function<bool()>& probe);

// Top-level windows of a process, optionally only visible ones of a class (and caption).
std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className = nullptr, bool visibleOnly = true);
HWND FindTop(DWORD pid, const wchar_t* className, const std::wstring* caption = nullptr);
HWND WaitTop(DWORD pid, const wchar_t* className, const std::wstring* caption, DWORD ms);

// A descendant with the control ID.
HWND Child(HWND top, int id);

// The text of any window (edit boxes included), across processes.
std::wstring TextOf(HWND h);
// The selected item of a drop-down list.
std::wstring ComboSelection(HWND combo);

// A message box as shown.
struct Box {
    HWND hwnd = nullptr;
    std::string caption;  // UTF-8
    std::string text;     // UTF-8, line breaks as LF
    bool hasOk = false;
    bool hasCancel = false;
};
Box ReadBox(HWND box);

// Presses a button (as a click would) / a key on the focused control of a window.
void Click(HWND button);
// A click of the left mouse button at the middle of `control`, as the system delivers one: to the
// window under the pointer, and not at all to a disabled window.
bool MouseClick(HWND control);
void PressKey(HWND target, WORD vk);
// A key pressed on the keyboard: it goes where the system sends keyboard input (the focus of
// the foreground window), whichever window that is. extended: the key's extended twin (VK_RETURN
// extended is the keypad's Enter).
bool TypeKey(WORD vk, bool extended = false);

// The control that has the keyboard focus in the process's GUI thread of `window`.
HWND FocusOf(HWND window);

// A control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND control);
SIZE ClientSize(HWND window);

// A picture of the window as the display shows it, frame included: asks the run script, which
// watches `folder`, to cut the window's rectangle out of the X server's frame buffer into
// folder\name.png, and waits until it has.
bool RequestPicture(HWND window, const std::wstring& folder, const std::wstring& name);

}  // namespace verup::guitest
