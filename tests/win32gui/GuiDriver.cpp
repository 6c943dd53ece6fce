/*
 * Starts a program and operates its windows from another process through Win32 calls. A test
 * starts a Process, uses its pid to find top-level windows, goes from a window to its controls by
 * ID, and then reads texts or sends input. Since the other program reacts in its own time, the
 * waiting functions all poll through WaitFor. Input takes two routes: messages posted straight to
 * a window, and system input that goes wherever the pointer or the keyboard focus is. Pictures are
 * requested through files in a folder shared with a script.
 */
#include "GuiDriver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace verup::guitest {

// The first call asks for the length and the second converts. Passing the length explicitly keeps
// a terminator out of the result. Empty input returns early because the API treats a length of 0
// as an error.
std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The size query counts the terminator and the second call does not, so for "COM3" n is 5 and the
// result is cut to 4. Unset and empty variables both give an empty string.
std::wstring Env(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    v.resize(GetEnvironmentVariableW(name, v.data(), n));
    return v;
}

// Drops a CR only when an LF follows, so a lone CR stays.
std::string Lf(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out.push_back(s[i]);
    }
    return out;
}

// A program still running when its test ends early is stopped here, so it cannot hold ports or
// windows that later tests need.
Process::~Process() {
    if (process_ != nullptr) {
        Kill();
        CloseHandle(process_);
    }
}

bool Process::Start(const std::wstring& exe, const std::vector<std::wstring>& args, const std::vector<std::wstring>& env) {
    std::wstring cmd = L"\"" + exe + L"\"";
    for (const std::wstring& a : args) cmd += L" \"" + a + L"\"";
    // The driver's environment plus the extra entries, sorted as Windows wants it.
    std::vector<std::wstring> entries;
    if (LPWCH block = GetEnvironmentStringsW()) {
        // The block is a run of terminated strings that ends with an empty one.
        for (LPWCH p = block; *p != 0; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const std::wstring& e : env) {
        // The key keeps its "=", so replacing PATH= does not remove PATHEXT=. The inherited entry
        // goes first, whatever its case, so the name does not occur twice.
        const std::wstring key = e.substr(0, e.find(L'=') + 1);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring& x) { return _wcsnicmp(x.c_str(), key.c_str(), key.size()) == 0; }),
                      entries.end());
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    std::wstring block;
    for (const std::wstring& e : entries) {
        block += e;
        block.push_back(L'\0');
    }
    // This second terminator, after the last entry's own, marks the end of the block.
    block.push_back(L'\0');

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The flag is needed
    // because the environment block is in wide characters.
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                        &si, &pi)) {
        return false;
    }
    // The thread handle is not used again. The process handle stays open, which also keeps the pid
    // from being given to another process.
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    return true;
}

bool Process::Wait(DWORD ms, DWORD& exitCode) {
    if (process_ == nullptr) return false;
    // A wait of 0 ms makes this a plain check. On a time-out exitCode is left as it was.
    if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(process_, &exitCode);
    return true;
}

bool Process::Running() const { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void Process::Kill() {
    if (Running()) {
        TerminateProcess(process_, 99);
        // Termination is only requested by the call above, so this waits up to 5 s for the process
        // to be gone.
        WaitForSingleObject(process_, 5000);
    }
}

bool WaitFor(DWORD ms, const std::function<bool()>& probe) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        // The probe runs before the clock is looked at, so it is tried at least once even with ms
        // = 0.
        if (probe()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className, bool visibleOnly) {
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        bool visible;
        std::vector<HWND> found;
    } s{pid, className, visibleOnly, {}};
    // The callback must be a plain function pointer and cannot capture, so the search travels
    // through the LPARAM. Returning TRUE goes on to the next window.
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner != s.pid) return TRUE;
            if (s.visible && !IsWindowVisible(h)) return TRUE;
            if (s.cls != nullptr) {
                wchar_t name[256] = {};
                GetClassNameW(h, name, 256);
                if (wcscmp(name, s.cls) != 0) return TRUE;
            }
            s.found.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND FindTop(DWORD pid, const wchar_t* className, const std::wstring* caption) {
    for (HWND h : TopWindows(pid, className)) {
        if (caption == nullptr || TextOf(h) == *caption) return h;
    }
    return nullptr;
}

HWND WaitTop(DWORD pid, const wchar_t* className, const std::wstring* caption, DWORD ms) {
    HWND found = nullptr;
    WaitFor(ms, [&] { return (found = FindTop(pid, className, caption)) != nullptr; });
    return found;
}

HWND Child(HWND top, int id) {
    struct Search {
        int id;
        HWND found;
    } s{id, nullptr};
    // Looks through descendants at any depth, where GetDlgItem sees direct children alone, so
    // controls inside panels are found. FALSE stops at the first match.
    EnumChildWindows(
        top,
        [](HWND h, LPARAM lp) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(lp);
            if (GetDlgCtrlID(h) == s.id) {
                s.found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Sends the messages itself because GetWindowText does not read a control's text in another
// process. A window that hangs costs at most 2 s per message and gives an empty text.
std::wstring TextOf(HWND h) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return {};
    // One more character for the terminator, which the resize below removes again.
    std::wstring s(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG, 2000, &got)) return {};
    s.resize(std::min<std::size_t>(got, len));
    return s;
}

std::wstring ComboSelection(HWND combo) { return TextOf(combo); }

Box ReadBox(HWND box) {
    Box b;
    b.hwnd = box;
    b.caption = Narrow(TextOf(box));
    b.hasOk = Child(box, IDOK) != nullptr;
    b.hasCancel = Child(box, IDCANCEL) != nullptr;
    // The text is the one static control that is not the icon.
    EnumChildWindows(
        box,
        [](HWND h, LPARAM lp) -> BOOL {
            auto& b = *reinterpret_cast<Box*>(lp);
            wchar_t cls[64] = {};
            GetClassNameW(h, cls, 64);
            if (_wcsicmp(cls, L"Static") != 0) return TRUE;
            // The style's type bits tell the icon from the text, as both are of class Static.
            if ((GetWindowLongPtrW(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return TRUE;
            const std::string t = Narrow(TextOf(h));
            if (!t.empty()) b.text += Lf(t);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&b));
    return b;
}

// Posted, not sent: a button that opens a modal box would otherwise block the caller until that
// box closed.
void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

bool MouseClick(HWND control) {
    RECT r;
    if (!GetWindowRect(control, &r)) return false;
    if (!SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2)) return false;
    // Press and release go in one call so that no other input can come between them.
    INPUT in[2] = {};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

void PressKey(HWND target, WORD vk) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    // The low bits hold a repeat count of 1 and the scan code starts at bit 16. The release also
    // sets bit 30 (key was down) and bit 31 (going up): scan code 0x1C gives 0x001C0001, then
    // 0xC01C0001.
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

bool TypeKey(WORD vk, bool extended) {
    INPUT in[2] = {};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = vk;
    in[0].ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in[0].ki.dwFlags = extended ? KEYEVENTF_EXTENDEDKEY : 0;
    in[1] = in[0];
    in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

// GetFocus knows the calling thread's windows alone, so the other thread's state is queried. Null
// when the query fails or nothing has the focus.
HWND FocusOf(HWND window) {
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gti)) return nullptr;
    return gti.hwndFocus;
}

RECT RectInParent(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // A RECT is laid out as two points, so one call converts both corners from screen coordinates.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

SIZE ClientSize(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool RequestPicture(HWND window, const std::wstring& folder, const std::wstring& name) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    // Let the last repaint reach the display first.
    Sleep(300);
    const std::wstring base = folder + L"\\" + name;
    {
        // Written under another name, closed by the block and then renamed, so the watching script
        // never reads half a request. The corners (100,50) and (420,290) give "100 50 320 240".
        std::ofstream f(std::filesystem::path(base + L".tmp"));
        f << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top) << '\n';
    }
    if (!MoveFileExW((base + L".tmp").c_str(), (base + L".req").c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    return WaitFor(10000, [&] { return GetFileAttributesW((base + L".done").c_str()) != INVALID_FILE_ATTRIBUTES; });
}

}  // namespace verup::guitest
