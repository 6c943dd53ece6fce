// ta-make-sample: writes a firmware image and a settings listing of the project's own making, so
// the utility can be tried against ta-sim without a real image. The payload is a deterministic
// pseudo-random byte stream; it is not firmware for any device.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/Sha256.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "Usage: ta-make-sample DIR [--size BYTES] [--version VER] [--product ID]\n"
                 "Writes DIR/RV230_211.BIN (or RV<ID>_<VER>.BIN), its line in DIR/SHA256SUMS (as a\n"
                 "download carries it) and DIR/settings.txt and prints the image's path. Defaults:\n"
                 "65536 payload bytes, version 2.11, product RV230.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) return Usage();
    const std::filesystem::path dir = argv[1];
    long size = 65536;
    std::string version = "2.11";
    std::string product = "RV230";
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--size") size = std::strtol(argv[i + 1], nullptr, 10);
        else if (opt == "--version") version = argv[i + 1];
        else if (opt == "--product") product = argv[i + 1];
        else return Usage();
    }
    if (size < 0 || version.size() != 4 || product.empty() || product.size() > 11) return Usage();

    std::filesystem::create_directories(dir);
    std::string digits;
    for (char c : version)
        if (c != '.') digits.push_back(c);
    const auto image = dir / (product + "_" + digits + ".BIN");

    std::string header = version + " " + product;
    header.resize(16, '\0');
    header += "00010000";  // start address
    std::string bytes = header;
    std::uint32_t x = 0x2545F491u;
    for (long i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.push_back(static_cast<char>(x & 0xFF));
    }
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", image.string().c_str());
        return 1;
    }
    // SHA256SUMS: the image's line replaced or added, the other images' lines kept.
    {
        const auto sums = dir / "SHA256SUMS";
        const std::string name = image.filename().string();
        std::string kept, line;
        std::ifstream in(sums);
        while (std::getline(in, line))
            if (line.size() < 66 || line.substr(66) != name) kept += line + "\n";
        std::ofstream out(sums, std::ios::trunc);
        out << kept << verup::Sha256Hex(bytes) << "  " << name << "\n";
    }

    std::ofstream s(dir / "settings.txt", std::ios::trunc);
    s << "ATE1M1Q1V0X4\nATS0=2\nAT&D2\nAT%B1=0312345678\nATS7=45\n";

    std::printf("%s\n", std::filesystem::absolute(image).string().c_str());
    return 0;
}
