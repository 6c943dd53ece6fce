#pragma once
// The text helpers of the suites: a file read whole, and the questions asked of a text.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace verup::test {

// The file's bytes as they are; empty when it cannot be read.
inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

inline bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace verup::test
