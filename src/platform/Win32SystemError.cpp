// The system's words for an error on Windows: FormatMessageW for its error codes, the C library's
// for errno values.

#include "platform/SystemError.h"

#include <string_view>
#include <system_error>

#include "platform/WideText.h"
#include "platform/WindowsApi.h"

namespace verup {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

std::string LastSystemErrorText() { return Win32SystemMessage(GetLastError()); }

std::string Win32SystemMessage(unsigned long err, unsigned short lang) {
    wchar_t* buf = nullptr;
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, lang, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    std::string text;
    if (len > 0 && buf != nullptr) {
        int n = static_cast<int>(len);
        while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
        text = Narrow(std::wstring_view(buf, static_cast<std::size_t>(n)));
    }
    if (buf != nullptr) LocalFree(buf);
    if (text.empty()) text = "error " + std::to_string(err);
    return text;
}

}  // namespace verup
