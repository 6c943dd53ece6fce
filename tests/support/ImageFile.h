#pragma once
// Firmware image files for tests: 16 bytes of version/product-ID text (NUL-filled), 8 address
// characters, then the payload.

#include <filesystem>
#include <fstream>
#include <string>

namespace verup::test {

inline std::string WriteImageAt(const std::filesystem::path& path, const std::string& text16,
                                const std::string& addr8, const std::string& payload) {
    std::string h = text16;
    h.resize(16, '\0');
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << h << addr8 << payload;
    return path.string();
}

}  // namespace verup::test
