#pragma once
// What the suites of ta-sim's state file share: the adapter's settings as the user set them and as
// the factory leaves them, and small file and text helpers.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TextFiles.h"

namespace tasim::test::state {

using verup::test::Contains;
using verup::test::Slurp;

inline std::string ListingOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

inline const std::vector<std::string> kUser = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2"};
inline const std::vector<std::string> kFactory = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"};
// Another adapter of the same product, with settings of its own.
inline const std::vector<std::string> kOther = {"ATE1M1Q1V0X4", "ATS0=1", "AT&D1"};
// What the adapter holds once the update has replayed a listing: its first line edited.
inline std::vector<std::string> Replayed(std::vector<std::string> lines) {
    lines[0] = "ATE0M1Q0V1X4";
    return lines;
}

}  // namespace tasim::test::state
