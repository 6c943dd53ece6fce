#include "cli/Console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include "platform/WideText.h"
#include "platform/WindowsApi.h"
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace verup::cli::console {

namespace {

std::atomic<bool> g_interrupt{false};
bool g_cursorMoves = true;

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD type) {
    g_interrupt = true;
    // Ctrl-C and Ctrl-Break are handled by the loop; the close, logoff and shutdown events end
    // the process after this returns (the system closes the port with it).
    return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? TRUE : FALSE;
}
#else
void OnSignal(int) { g_interrupt = true; }
#endif

}  // namespace

void Init() {
#ifdef _WIN32
    // The console's code page is left as it is: the text goes to it as wide text (Write), and the
    // code page stays the user's for what runs in the console afterwards.
    // The escape sequences that move the cursor: the console takes them in its virtual terminal
    // mode (Windows 10 on); without it the several ports' lines become one line.
    g_cursorMoves = false;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0)
        g_cursorMoves = SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#endif
}

bool CursorMoves() { return g_cursorMoves; }

void Write(std::FILE* to, std::string_view text) {
    std::fflush(to);
#ifdef _WIN32
    const HANDLE handle = GetStdHandle(to == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0) {
        // A console: UTF-16 in pieces the console takes at once (a piece never ends inside a
        // surrogate pair).
        const std::wstring wide = verup::Widen(text);
        std::size_t at = 0;
        while (at < wide.size()) {
            std::size_t n = std::min<std::size_t>(wide.size() - at, 8192);
            if (at + n < wide.size() && wide[at + n - 1] >= 0xD800 && wide[at + n - 1] <= 0xDBFF) --n;
            DWORD written = 0;
            if (WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) == 0 || written == 0)
                break;  // the console is gone: nothing more can be shown
            at += written;
        }
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

int TerminalColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns >= 20) return columns;
    }
#else
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
#endif
    return 80;
}

bool StdinIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

bool StdoutIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

void InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A closed pipe on stdout (| head) must not end a run in the middle.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool TakeInterrupt() { return g_interrupt.exchange(false); }

namespace {

// The input is the process's: one read at a time, whichever question asked for it.
struct Input {
    std::mutex mutex;
    bool reading = false;               // a thread waits for a line
    std::optional<std::string> line;    // read, not yet taken
    bool end = false;                   // that read found the end of the input
};

Input& TheInput() {
    static Input* input = new Input;  // never destroyed: a reading thread may outlive main
    return *input;
}

}  // namespace

void LineReader::Start() {
    Input& in = TheInput();
    std::lock_guard<std::mutex> lock(in.mutex);
    // What was read for an earlier question is not this one's answer.
    in.line.reset();
    in.end = false;
    waiting_ = true;
    if (in.reading) return;  // the read under way serves this question
    in.reading = true;
    std::thread([&in] {
        std::string text;
        const bool got = static_cast<bool>(std::getline(std::cin, text));
        if (!got) {
            text.clear();
            std::cin.clear();  // a later question reads again (a terminal's Ctrl-D is not the end)
        }
        std::lock_guard<std::mutex> lock(in.mutex);
        in.line = text;
        in.end = !got;
        in.reading = false;
    }).detach();
}

std::optional<std::string> LineReader::Take() {
    if (!waiting_) return std::nullopt;
    Input& in = TheInput();
    std::lock_guard<std::mutex> lock(in.mutex);
    if (!in.line) return std::nullopt;
    std::optional<std::string> line;
    line.swap(in.line);
    atEnd_ = in.end;
    waiting_ = false;
    return line;
}

}  // namespace verup::cli::console
