/*
 * Reads the environment afresh at each call and keeps no state; an unset or unusable variable
 * yields no answer, no log line or 0.
 */
#include "win32/TestHooks.h"

#include "win32/Win.h"

#include "win32/Wide.h"

namespace verup::win32::testhooks {

namespace {

std::wstring Env(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    // The first call's count includes the terminating null, the second's does not: "ok" gives n =
    // 3, then a length of 2.
    v.resize(GetEnvironmentVariableW(name, v.data(), n));
    return v;
}

}  // namespace

std::optional<bool> AutoConfirm() {
    const std::wstring v = Env(L"VERUP_TEST_AUTOCONFIRM");
    if (v == L"ok") return true;
    if (v == L"cancel") return false;
    return std::nullopt;
}

void Log(const std::string& event) {
    const std::wstring path = Env(L"VERUP_TEST_LOG");
    if (path.empty()) return;
    // Append access alone makes each write land at the file's current end, even after another
    // process wrote.
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    // One write per line, so that lines of copies running at once do not mix.
    const std::string line = std::to_string(GetCurrentProcessId()) + " " + event + "\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

int QuitAfterMs() {
    const std::wstring v = Env(L"VERUP_TEST_QUIT_AFTER_MS");
    if (v.empty()) return 0;
    try {
        // "500ms" gives 500; text with no leading number, or one beyond int, throws and ends as 0.
        const int n = std::stoi(v);
        return n > 0 ? n : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace verup::win32::testhooks
