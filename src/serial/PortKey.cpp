// Which device a port's name means (PortKey.h).

#include "serial/PortKey.h"

#ifndef _WIN32
#include <filesystem>
#include <system_error>
#endif

namespace verup {

namespace {

#ifndef _WIN32
std::string Utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}
#endif

}  // namespace

std::string WindowsPortKey(const std::string& name) {
    std::string key = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

std::string PortKey(const std::string& name) {
    if (name.empty()) return {};
#ifdef _WIN32
    return WindowsPortKey(name);
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(name), ec);
    if (ec) return Utf8(fs::u8path(name).lexically_normal());
    const fs::path real = fs::weakly_canonical(absolute, ec);
    return Utf8(ec ? absolute.lexically_normal() : real);
#endif
}

std::string PortNameKey(const std::string& name) {
    if (name.empty()) return {};
#ifdef _WIN32
    return WindowsPortKey(name);
#else
    return Utf8(std::filesystem::u8path(name).lexically_normal());
#endif
}

}  // namespace verup
