#pragma once
// Checks on texts the tests read back: logs, program output.

#include <string>
#include <vector>

namespace verup::test {

// Do the needles occur in the text in the order given, each after the end of the one before?
inline bool InOrder(const std::string& text, const std::vector<std::string>& needles) {
    std::size_t at = 0;
    for (const auto& n : needles) {
        const auto p = text.find(n, at);
        if (p == std::string::npos) return false;
        at = p + n.size();
    }
    return true;
}

}  // namespace verup::test
