#pragma once
// Helpers of the simulator suites: an engine wired to the simulated adapter on the virtual clock,
// and firmware images written into a temporary folder.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimPort.h"
#include "support/EngineHarness.h"
#include "support/ImageFile.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace tasim::test {

struct SimHarness : verup::test::BasicHarness<SimPort> {
    explicit SimHarness(Config cfg) : BasicHarness<SimPort>([this] { return clock.Now(); }, std::move(cfg)) {}
    TaSim& sim() { return port.sim; }
    // Runs until the update run is over (or the limit of virtual time has passed).
    bool RunToEnd(std::int64_t limitMs = 10 * 60 * 1000) {
        return clock.AdvanceUntil([this] { return !engine.RunActive(); }, limitMs);
    }
};

struct TestImage {
    std::string path;
    std::string version;
    std::string id;
    std::array<std::uint8_t, 4> address{};
    std::vector<std::uint8_t> payload;

    std::string PayloadString() const { return std::string(payload.begin(), payload.end()); }
    // "A", the address, the payload length less 4 (most significant byte first), CR.
    std::string StartRecord() const {
        const std::uint32_t announced = static_cast<std::uint32_t>(payload.size()) - 4;
        std::string r = "A";
        for (auto b : address) r.push_back(static_cast<char>(b));
        for (int shift = 24; shift >= 0; shift -= 8) r.push_back(static_cast<char>((announced >> shift) & 0xFF));
        r.push_back('\r');
        return r;
    }
};

// Header: version, a space and the product ID, NUL-filled to 16 bytes; the address as 8 hex
// characters; then `size` payload bytes from a fixed generator (every byte value occurs).
inline TestImage MakeImage(const std::string& name, const std::string& version, const std::string& id,
                           const std::string& addr8, std::size_t size, std::uint32_t seed = 1) {
    TestImage img;
    img.version = version;
    img.id = id;
    static verup::test::TempDir dir("tasim_test");  // one per process, removed at its end
    for (int i = 0; i < 4; ++i) img.address[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::stoi(addr8.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16));
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        img.payload.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    img.path = verup::test::WriteImageAt(dir / name, version + " " + id, addr8, img.PayloadString());
    return img;
}

// A file's bytes ("" when it cannot be read).
using verup::test::Slurp;

// Lines as the adapter lists them, each ended by CR LF.
inline std::string ListingOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// The entries of a folder (none when it is not there).
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    return files;
}

inline Config ConfigFor(const TestImage& img) {
    Config c;
    c.productId = img.id;
    c.newVersion = img.version;
    c.expectedPayload = img.payload;
    c.expectedAddress = std::vector<std::uint8_t>(img.address.begin(), img.address.end());
    return c;
}

}  // namespace tasim::test
