// Which other processes have a device open: the UUCP lock file and proc's open files.

#include "serial/PortHolders.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "serial/PortListDetail.h"
#include "serial/PortLock.h"

namespace fs = std::filesystem;

namespace verup {

namespace {

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n')) line.pop_back();
    return line;
}

// The program name of a live process from proc (its comm), "?" when it cannot be read.
std::string ProgramOf(const fs::path& proc, long pid) {
    std::string name = portlist::CleanText(ReadFirstLine(proc / std::to_string(pid) / "comm"));
    return name.empty() ? std::string("?") : name;
}

bool Lives(const fs::path& proc, long pid) {
    std::error_code ec;
    return pid > 0 && fs::is_directory(proc / std::to_string(pid), ec);
}

bool LivesIn(long pid, const void* proc) { return Lives(*static_cast<const fs::path*>(proc), pid); }

}  // namespace

PortHolders FindPortHolders(const std::string& realPath, const std::string& procFolder, const std::string& uucpLocks,
                            long selfPid) {
    PortHolders found;
    const fs::path real(realPath);
    const fs::path proc(procFolder);
    std::vector<long> seen;
    auto add = [&](long pid) {
        if (pid == selfPid || std::find(seen.begin(), seen.end(), pid) != seen.end()) return;
        seen.push_back(pid);
        found.holders.push_back({pid, ProgramOf(proc, pid)});
    };
    // The UUCP lock, honoured by minicom, picocom, cu and this program.
    std::error_code ec;
    const fs::path lock = fs::path(uucpLocks) / ("LCK.." + real.filename().string());
    // Judged as the run's own lock judges it (PortLock.h), so that both say the same.
    const UucpLockVerdict said = JudgeUucpLock(lock.string(), &LivesIn, &proc, selfPid);
    if (said.holds && said.pid > 0) add(said.pid);
    if (said.holds && said.pid == 0) found.namelessLock = lock.string();
    if (said.exists && !said.holds) found.staleLock = lock.string();
    // Processes with the device open, as far as proc shows them (another user's only to root).
    const std::string ptyIndex = real.parent_path() == "/dev/pts" ? real.filename().string() : std::string();
    for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code fdEc;
        fs::directory_iterator fds(it->path() / "fd", fdEc);
        if (fdEc) {
            found.unreadable = true;
            continue;
        }
        bool opened = false, otherEnd = false;
        for (; !fdEc && fds != fs::directory_iterator(); fds.increment(fdEc)) {
            std::error_code linkEc;
            const fs::path target = fs::read_symlink(fds->path(), linkEc);
            if (linkEc) continue;
            if (target == real) opened = true;
            if (!ptyIndex.empty() && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) {
                std::ifstream info(it->path() / "fdinfo" / fds->path().filename());
                bool indexed = false;
                for (std::string line; std::getline(info, line);) {
                    if (line.rfind("tty-index:", 0) != 0) continue;
                    indexed = true;
                    std::string v = line.substr(10);
                    v.erase(0, v.find_first_not_of(" \t"));
                    if (v == ptyIndex) otherEnd = true;
                }
                if (!indexed) otherEnd = true;
            }
        }
        if (opened && !otherEnd) {
            try {
                add(std::stol(name));
            } catch (...) {
                // a name of digits beyond a pid's range is no process
            }
        }
    }
    return found;
}

std::string HoldersText(const std::vector<PortHolder>& holders) {
    std::string text;
    for (std::size_t i = 0; i < holders.size(); ++i)
        text += (i ? "、" : "") + holders[i].program + " (PID " + std::to_string(holders[i].pid) + ")";
    return text;
}

}  // namespace verup
