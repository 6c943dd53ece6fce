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

namespace {

int Usage() {
    std::fprintf(stderr,
                 "Usage: ta-make-sample DIR [--size BYTES] [--version VER] [--product ID]\n"
                 "Writes DIR/RV230_211.BIN (or RV<ID>_<VER>.BIN) and DIR/settings.txt and prints the\n"
                 "image's path. Defaults: 65536 payload bytes, version 2.11, product RV230.\n");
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
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    f.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::uint32_t x = 0x2545F491u;
    for (long i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const char b = static_cast<char>(x & 0xFF);
        f.write(&b, 1);
    }
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", image.string().c_str());
        return 1;
    }

    std::ofstream s(dir / "settings.txt", std::ios::trunc);
    s << "ATE1M1Q1V0X4\nATS0=2\nAT&D2\nAT%B1=0312345678\nATS7=45\n";

    std::printf("%s\n", std::filesystem::absolute(image).string().c_str());
    return 0;
}
