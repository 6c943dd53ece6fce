#pragma once
// Firmware image files for tests: 16 bytes of version/product-ID text (NUL-filled), 8 address
// characters, then the payload.

#include <filesystem>
#include <fstream>
#include <string>

#include "image/Sha256.h"

namespace verup::test {

// IMAGE.sha256 beside the image, as a download carries it: "HEX  NAME".
inline void WriteDigestBeside(const std::filesystem::path& image, const std::string& bytes) {
    std::filesystem::path side = image;
    side += ".sha256";
    std::ofstream s(side, std::ios::binary | std::ios::trunc);
    s << Sha256Hex(bytes) << "  " << image.filename().string() << "\n";
}

// The image file and, unless told not to, its digest beside it (every run checks the image
// against one before it opens a port).
inline std::string WriteImageAt(const std::filesystem::path& path, const std::string& text16,
                                const std::string& addr8, const std::string& payload, bool withDigest = true) {
    std::string h = text16;
    h.resize(16, '\0');
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << h << addr8 << payload;
    f.close();
    if (withDigest) WriteDigestBeside(path, h + addr8 + payload);
    return path.string();
}

}  // namespace verup::test
