#pragma once
// SHA-256 (FIPS 180-4), small and self-contained: the image file read for a run is named by the
// digest of its bytes (the run journal), and so is a settings backup.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace verup {

class Sha256 {
public:
    Sha256();
    void Add(std::string_view bytes);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buf_{};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace verup
