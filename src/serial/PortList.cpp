// The names the port box offers.

#include "serial/PortList.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "serial/PortListDetail.h"

namespace verup {

namespace portlist {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Group(const std::string& name) {
    if (name.rfind("ttyUSB", 0) == 0) return 0;
    if (name.rfind("ttyACM", 0) == 0) return 1;
    return 2;
}

// The first line of a small sysfs file, or "" when it cannot be read.
std::string ReadLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the values of the two digit runs without converting (no overflow):
            // leading zeros skipped, then the longer run is larger, then digit by digit.
            std::size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            const std::size_t la = ie - is, lb = je - js;
            if (la != lb) return la < lb;
            const int c = a.compare(is, la, b, js, lb);
            if (c != 0) return c < 0;
            // Same value: fewer leading zeros first, so the order stays strict and stable.
            if (ie - i != je - j) return ie - i < je - j;
            i = ie;
            j = je;
            continue;
        }
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

void SortPortPaths(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& x, const std::string& y) {
        const std::string bx = BaseName(x), by = BaseName(y);
        const int gx = Group(bx), gy = Group(by);
        if (gx != gy) return gx < gy;
        if (NaturalLess(bx, by)) return true;
        if (NaturalLess(by, bx)) return false;
        return NaturalLess(x, y);
    });
}

std::vector<std::string> ScanSerialPorts(const std::filesystem::path& ttyClassDir,
                                         const std::filesystem::path& devDir) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(ttyClassDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        std::error_code e2;
        // Virtual consoles, pseudo-terminals and the like have no device behind them.
        if (!fs::exists(entry / "device", e2)) continue;
        // The 8250 driver registers ttyS0..ttyS31 whether or not a UART answers there; those
        // without one say type 0 and cannot be opened usefully.
        if (name.rfind("ttyS", 0) == 0 && fs::exists(entry / "type", e2) && ReadLine(entry / "type") == "0") {
            continue;
        }
        const fs::path dev = devDir / name;
        if (!fs::exists(dev, e2)) continue;
        out.push_back(dev.string());
    }
    SortPortPaths(out);
    return out;
}

}  // namespace portlist

std::vector<std::string> ListSerialPorts() {
#ifdef _WIN32
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i) names.push_back("COM" + std::to_string(i));
    return names;
#else
    return portlist::ScanSerialPorts("/sys/class/tty", "/dev");
#endif
}

}  // namespace verup
