#pragma once
// What a user can do about a port that cannot be opened: the lines the backends put into
// PortError::hint(), shown under the system's words.

#include <string>

namespace verup::hint {

inline constexpr const char* kPortBusy =
    "ほかのプログラムがこのポートを使用しています。そのプログラムを終了してから、再度実行して下さい。";
inline constexpr const char* kNoAccess = "このポートを使用する権限がありません。";
// A name that leads to something other than a serial port (a file, /dev/null).
inline constexpr const char* kNotSerial =
    "ポートの一覧でシリアルポートの名前 (/dev/ttyUSB0 など) を確かめてから、再度実行して下さい。";

// What happened, in the user's words (PortError::said()), the port named; the system's own
// words follow them in brackets ("ポート COM19 が見つかりません (open COM19: ...)").
inline std::string NotFoundSaid(const std::string& port) { return "ポート " + port + " が見つかりません"; }
inline std::string NoAccessSaid(const std::string& port) { return "ポート " + port + " を開く権限がありません"; }
inline std::string BusySaid(const std::string& port) { return "ポート " + port + " はほかのプログラムが使用中です"; }
inline std::string NotSerialSaid(const std::string& port) { return "ポート " + port + " はシリアルポートではありません"; }
inline std::string CannotOpenSaid(const std::string& port) { return "ポート " + port + " を開けません"; }
inline std::string LostSaid(const std::string& port) { return "ポート " + port + " との通信が途切れました"; }
inline std::string FailedSaid(const std::string& port) { return "ポート " + port + " を操作できませんでした"; }

// What to do about a port that is not there, and about one that went away during the run.
inline constexpr const char* kPortNotFound =
    "ケーブルがつながっているか確かめ、ポートの一覧でポートの名前を確かめてから、再度実行して下さい。";
inline constexpr const char* kPortNotFoundWindows =
    "ケーブルがつながっているか確かめ、ポートの一覧 (デバイス マネージャーの「ポート (COM と LPT)」) で COM "
    "の番号を確かめてから、再度実行して下さい。";
inline constexpr const char* kPortLost =
    "USB の変換ケーブルが抜けたか、本機TAの電源が切れた可能性があります。ケーブルを挿し直し、本機TAの電源を確かめてから、"
    "再度実行して下さい。";

// The programs that have the port open, named ("minicom (PID 1234)").
inline std::string HeldBy(const std::string& holders) {
    return "ほかのプログラムがこのポートを使用しています: " + holders + "。そのプログラムを終了してから、再度実行して下さい。";
}

// Access through membership of the group that owns the device (POSIX).
inline std::string JoinGroup(const std::string& group) {
    return "このポートを使用するには、グループ「" + group + "」に参加してから、ログインし直して下さい。";
}

}  // namespace verup::hint
