#pragma once
// What a user can do about a port that cannot be opened: the lines the backends put into
// PortError::hint(), shown under the system's words.

#include <string>

namespace verup::hint {

inline constexpr const char* kPortBusy =
    "ほかのプログラムがこのポートを使用しています。そのプログラムを終了してから、再度実行して下さい。";
inline constexpr const char* kNoAccess = "このポートを使用する権限がありません。";

// The programs that have the port open, named ("minicom (PID 1234)").
inline std::string HeldBy(const std::string& holders) {
    return "ほかのプログラムがこのポートを使用しています: " + holders + "。そのプログラムを終了してから、再度実行して下さい。";
}

// Access through membership of the group that owns the device (POSIX).
inline std::string JoinGroup(const std::string& group) {
    return "このポートを使用するには、グループ「" + group + "」に参加してから、ログインし直して下さい。";
}

}  // namespace verup::hint
