#pragma once
// Figures of this process for the soaks (Linux): open file descriptors, resident memory and the
// heap in use, read before and after many runs to show that a run leaves nothing behind.

#include <dirent.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// Provided by the AddressSanitizer runtime.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace verup::test {

// The descriptors this process has open, as /proc/self/fd lists them, without the one the
// listing itself uses. -1 when the listing cannot be read.
inline int OpenDescriptors() {
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    }
    ::closedir(d);
    return n - 1;
}

// Resident memory (VmRSS of /proc/self/status) in KiB; -1 when it cannot be read.
inline long ResidentKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Bytes the allocator has handed out and not yet taken back.
inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

inline const char* HeapInUseName() {
#if defined(__SANITIZE_ADDRESS__)
    return "ASan's allocated bytes";
#else
    return "mallinfo2 uordblks";
#endif
}

}  // namespace verup::test
