#pragma once
// The adapter's commands, byte for byte as the run sends them (CR included). The replies the run
// waits for are read where they are judged (update/Identify.cpp, Loader.cpp, ...).

namespace verup {

// The product pairs besides the rule of the last four characters (Engine::ImageFitsAdapter): an
// adapter that reports `adapter` takes the image of `image`.
struct ProductPair {
    const char* adapter;
    const char* image;
};
inline constexpr ProductPair kProductPairs[] = {
    {"RV230", "RV450"},
};

}  // namespace verup

namespace verup::cmd {

inline constexpr const char* kStart = "ATE0Q0V1\\Q3\r";
inline constexpr const char* kIdent = "ATI3\\I1\r";
inline constexpr const char* kIdentFallback = "AT\\I1\r";
inline constexpr const char* kVersion = "AT\\I\r";
inline constexpr const char* kListSettings = "AT&Vset\r";
inline constexpr const char* kRestart = "AT%MLR\r";
inline constexpr const char* kLoaderShort = "AT&Vlup\r";
inline constexpr const char* kLoaderLong = "\rAT&Vlup\r";
inline constexpr const char* kYes = "Y";
inline constexpr const char* kReopen = "ATE0Q0V1\r";

}  // namespace verup::cmd
