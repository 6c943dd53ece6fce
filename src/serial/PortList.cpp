// The names the port box offers.

#include "serial/PortList.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace verup {

namespace {

#ifndef _WIN32
// "/dev/ttyS2" before "/dev/ttyS10": runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
#endif

}  // namespace

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> names;
#ifdef _WIN32
    for (int i = 1; i <= 20; ++i) names.push_back("COM" + std::to_string(i));
#else
    // Only ttys with a device behind them in sysfs; virtual consoles and ptys have none.
    DIR* dir = opendir("/sys/class/tty");
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (!StartsWith(n, "ttyUSB") && !StartsWith(n, "ttyACM") && !StartsWith(n, "ttyS")) continue;
        struct stat st {};
        const std::string device = "/sys/class/tty/" + n + "/device";
        if (stat(device.c_str(), &st) != 0) continue;
        names.push_back("/dev/" + n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
#endif
    return names;
}

}  // namespace verup
