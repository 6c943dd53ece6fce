// A console of its own for one program, and what that console shows once the program has ended:
//
//   console_capture.exe SCREEN.txt [--type TEXT] [--press-keys] -- PROGRAM [ARGS...]
//
// PROGRAM runs in a new console (its standard handles are the console's, as in a window that
// cmd or the Start menu opens). --type puts TEXT into the console's input before it starts, as if
// typed (\n: Enter); --press-keys presses Enter every half second once the typed text is read, so
// that a "press a key" at the end is answered. When PROGRAM has ended, every line of the screen
// buffer up to the cursor is written to SCREEN.txt as UTF-8 (the characters the console holds,
// trailing blanks cut), and PROGRAM's exit status is this program's own (90 and up: the capture
// itself failed).

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

void Key(HANDLE in, wchar_t c) {
    INPUT_RECORD rec[2] = {};
    for (int i = 0; i < 2; ++i) {
        rec[i].EventType = KEY_EVENT;
        rec[i].Event.KeyEvent.bKeyDown = i == 0;
        rec[i].Event.KeyEvent.wRepeatCount = 1;
        rec[i].Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
        rec[i].Event.KeyEvent.uChar.UnicodeChar = c;
    }
    DWORD n = 0;
    WriteConsoleInputW(in, rec, 2, &n);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 90;
    const std::wstring screenFile = argv[1];
    std::wstring typed;
    bool pressKeys = false;
    int i = 2;
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
        if (std::wstring(argv[i]) == L"--type" && i + 1 < argc) typed = argv[++i];
        else if (std::wstring(argv[i]) == L"--press-keys") pressKeys = true;
        else return 90;
    }
    if (i + 1 >= argc) return 90;
    std::wstring command;
    for (++i; i < argc; ++i) command += (command.empty() ? L"" : L" ") + Quote(argv[i]);

    FreeConsole();
    if (!AllocConsole()) return 91;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                   OPEN_EXISTING, 0, nullptr);
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return 92;
    SetConsoleScreenBufferSize(out, COORD{120, 400});
    for (const wchar_t c : typed) Key(in, c == L'\n' ? L'\r' : c);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 93;
    CloseHandle(pi.hThread);
    while (WaitForSingleObject(pi.hProcess, 500) == WAIT_TIMEOUT) {
        DWORD pending = 0;
        if (pressKeys && GetNumberOfConsoleInputEvents(in, &pending) && pending == 0) Key(in, L'\r');
    }
    DWORD status = 94;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return 95;
    std::string screen;
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD n = 0;
        ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &n);
        std::wstring line(row.data(), n);
        while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
        screen += Utf8(line) + "\n";
    }
    const HANDLE file = CreateFileW(screenFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 96;
    DWORD written = 0;
    WriteFile(file, screen.data(), static_cast<DWORD>(screen.size()), &written, nullptr);
    CloseHandle(file);
    return static_cast<int>(status);
}
