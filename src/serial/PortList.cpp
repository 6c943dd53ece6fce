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

// The first line of a small sysfs file, or "" when it cannot be read. Regular files only, and
// a few kilobytes at most: a FIFO or a device in a tree that is not sysfs is never waited on.
std::string ReadLine(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return {};
    std::ifstream in(p, std::ios::binary);
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const auto nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

namespace fs = std::filesystem;

// The canonical path, or empty when it does not exist.
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::path() : c;
}

// Whether p lies inside the folder root (both canonical).
bool Inside(const fs::path& p, const fs::path& root) {
    const std::string ps = p.string(), rs = root.string();
    return !rs.empty() && ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 &&
           (rs.back() == '/' || ps[rs.size()] == '/');
}

// The name a sysfs link points at ("ftdi_sio" for .../drivers/ftdi_sio), or "".
std::string LinkName(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_symlink(link, ec)) return {};
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The link in byIdDir that leads to the device `real`; the first by name when several do (one
// per interface of the same adapter).
std::string ByIdLink(const fs::path& byIdDir, const fs::path& real) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::directory_iterator it(byIdDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path link = it->path();
        std::error_code e2;
        if (!fs::is_symlink(link, e2) || Canonical(link) != real) continue;
        // A name that cannot be shown as it stands is of no use to type in.
        const std::string s = link.string();
        if (CleanText(s) == s) found.push_back(s);
    }
    if (found.empty()) return {};
    return *std::min_element(found.begin(), found.end());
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

std::string CleanText(const std::string& raw) {
    std::size_t b = 0, e = raw.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (b < e && space(raw[b])) ++b;
    while (e > b && space(raw[e - 1])) --e;
    constexpr std::size_t kLimit = 200;
    std::string out;
    std::size_t i = b;
    while (i < e && out.size() < kLimit) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x80) {
            out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, continuation bytes, no overlong
        // form, no surrogate, nothing above U+10FFFF.
        const std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        bool ok = n != 0 && i + n <= e;
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xc0) == 0x80;
        if (ok && n >= 3) {
            const auto c1 = static_cast<unsigned char>(raw[i + 1]);
            if (c == 0xe0) ok = c1 >= 0xa0;
            else if (c == 0xed) ok = c1 < 0xa0;
            else if (c == 0xf0) ok = c1 >= 0x90;
            else if (c == 0xf4) ok = c1 < 0x90;
        }
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        if (out.size() + n > kLimit) break;
        out.append(raw, i, n);
        i += n;
    }
    return out;
}

PortDescription DescribeTty(const std::string& name, const fs::path& sysRoot, const fs::path& devRoot) {
    PortDescription d;
    d.name = name;
    const fs::path real = Canonical(name);
    if (real.empty()) return d;
    d.byId = ByIdLink(devRoot / "serial" / "by-id", real);
    if (!d.byId.empty()) d.stableId = "by-id:" + fs::path(d.byId).filename().string();

    const fs::path root = Canonical(sysRoot);
    const std::string tty = real.filename().string();
    if (root.empty() || tty.empty()) return d;
    const fs::path device = Canonical(root / "class" / "tty" / tty / "device");
    if (device.empty() || !Inside(device, root)) return d;
    // The driver: that of the device, or of the first one above it, past the serial core's own
    // port and controller devices ("serial-base", Linux 6.5 on), which stand between a platform
    // UART and its driver.
    fs::path p = device;
    for (int level = 0; level < 4 && Inside(p, root); ++level, p = p.parent_path()) {
        if (LinkName(p / "subsystem") == "serial-base") continue;
        if (std::string driver = LinkName(p / "driver"); !driver.empty()) {
            d.driver = CleanText(driver);
            break;
        }
    }
    // The USB device: the first folder above the tty's device with a vendor ID (the interface
    // for an ACM device, the interface's USB serial port for a USB serial adapter).
    p = device;
    for (int level = 0; level < 6 && Inside(p, root); ++level, p = p.parent_path()) {
        std::error_code ec;
        if (!fs::exists(p / "idVendor", ec)) continue;
        d.vendorId = CleanText(ReadLine(p / "idVendor"));
        d.productId = CleanText(ReadLine(p / "idProduct"));
        d.manufacturer = CleanText(ReadLine(p / "manufacturer"));
        d.product = CleanText(ReadLine(p / "product"));
        d.serial = CleanText(ReadLine(p / "serial"));
        // The USB device's own folder is named after the port it is plugged into ("1-1.2"); an
        // interface folder adds ":1.0".
        std::string usbPath = p.filename().string();
        if (const auto colon = usbPath.find(':'); colon != std::string::npos) usbPath.resize(colon);
        if (!d.vendorId.empty()) {
            d.stableId = "usb:" + d.vendorId + ":" + d.productId +
                         (d.serial.empty() ? "@" + CleanText(usbPath) : ":" + d.serial);
        }
        break;
    }
    if (!d.byId.empty()) d.stableId = "by-id:" + fs::path(d.byId).filename().string();
    return d;
}

int ComPortNumber(const std::string& name) {
    std::size_t i = name.rfind("\\\\.\\", 0) == 0 ? 4 : 0;
    if (name.size() < i + 4) return 0;
    for (const char c : {'c', 'o', 'm'}) {
        if (name[i] != c && name[i] != c - 'a' + 'A') return 0;
        ++i;
    }
    const std::size_t digits = name.size() - i;
    if (digits > 4 || name[i] == '0') return 0;
    int n = 0;
    for (; i < name.size(); ++i) {
        if (!IsDigit(name[i])) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::vector<std::string> WindowsPortNames(const std::vector<std::string>& systemNames) {
    constexpr int kFixed = 20;  // "COM1" to "COM20", always there, in their places
    std::vector<int> extra;
    for (const auto& name : systemNames) {
        if (const int n = ComPortNumber(name); n > kFixed) extra.push_back(n);
    }
    std::sort(extra.begin(), extra.end());
    extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
    std::vector<std::string> out;
    for (int n = 1; n <= kFixed; ++n) out.push_back("COM" + std::to_string(n));
    for (const int n : extra) out.push_back("COM" + std::to_string(n));
    return out;
}

}  // namespace portlist

std::string PortSummary(const PortDescription& d) {
    if (!d.friendlyName.empty()) return d.friendlyName;
    std::string words = d.manufacturer;
    if (!d.product.empty()) {
        // "FTDI" and "FTDI FT232R USB UART": the product's name often starts with the maker's.
        if (words.empty() || d.product.rfind(words, 0) == 0) words = d.product;
        else words += " " + d.product;
    }
    if (!words.empty()) return d.serial.empty() ? words : words + " (" + d.serial + ")";
    if (!d.vendorId.empty()) return "USB " + d.vendorId + ":" + d.productId;
    if (!d.hardwareId.empty()) return d.hardwareId;
    return d.driver;
}

std::string StablePortIdentity(const std::string& name) {
    if (name.empty()) return {};
    const std::vector<PortDescription> d = DescribeSerialPorts({name});
    return d.empty() ? std::string() : d.front().stableId;
}

std::vector<std::string> ListSerialPorts() {
#ifdef _WIN32
    return portlist::WindowsPortNames(portlist::SystemComPortNames());
#else
    return ListSerialPortsIn(SystemTree{});
#endif
}

#ifndef _WIN32
std::vector<std::string> ListSerialPortsIn(const SystemTree& tree) {
    return portlist::ScanSerialPorts(tree.sys / "class" / "tty", tree.dev);
}

std::vector<PortDescription> DescribeSerialPortsIn(const std::vector<std::string>& names, const SystemTree& tree) {
    std::vector<PortDescription> out;
    for (const auto& n : names) out.push_back(portlist::DescribeTty(n, tree.sys, tree.dev));
    return out;
}

std::vector<PortDescription> DescribeSerialPorts(const std::vector<std::string>& names) {
    return DescribeSerialPortsIn(names, SystemTree{});
}
#endif

}  // namespace verup
