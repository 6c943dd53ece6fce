#pragma once
// Texts between the engine (UTF-8, CR LF line breaks) and the Win32 W functions (UTF-16).

#include <string>
#include <string_view>

namespace verup::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view text);

}  // namespace verup::win32
