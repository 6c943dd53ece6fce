#pragma once
// Every seed the campaign ever failed on, with what it found and what changed. Each is run again
// by the test command (Campaign.RegressionTable) and must keep every invariant. Seeds mean the
// scenarios of the generator version named with them (Campaign.h).

#include <cstdint>

namespace verup::campaign {

struct RegressionSeed {
    std::uint64_t seed;
    int generator;
    const char* found;
    const char* fix;
};

inline constexpr RegressionSeed kRegressionSeeds[] = {
    {0, 0, nullptr, nullptr},  // end of the table
};

}  // namespace verup::campaign
