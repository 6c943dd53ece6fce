// The checks of a COM port on Windows: the device and its driver state (SetupAPI and the
// Configuration Manager), and whether another program has the port open.

#include "diagnose/Diagnose.h"

#include "platform/WideText.h"
#include "platform/WindowsApi.h"
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <string>

#include "serial/PortList.h"
#include "serial/PortListDetail.h"

namespace verup::diagnose {

// CheckPort in this build ignores its Host, so the default member values are enough here, POSIX
// folders included.
Host Host::System() { return Host{}; }
// The root folder is dropped and the folder members keep their defaults. Only the identity and the
// pid are carried over.
Host Host::Under(const std::filesystem::path&, Identity who, long selfPid) {
    Host h;
    h.who = std::move(who);
    h.selfPid = selfPid;
    return h;
}

namespace {

// The Configuration Manager's problem codes a user meets with serial adapters, in Japanese.
std::string ProblemName(ULONG code) {
    switch (code) {
        case CM_PROB_FAILED_INSTALL: return "ドライバーがインストールされていません";
        case CM_PROB_DRIVER_FAILED_LOAD: return "ドライバーを読み込めませんでした";
        case CM_PROB_DISABLED: return "デバイスが無効になっています";
        case CM_PROB_FAILED_START: return "デバイスを開始できません";
        case CM_PROB_NOT_CONFIGURED: return "デバイスが構成されていません";
        case CM_PROB_DEVICE_NOT_THERE: return "デバイスが見つかりません (取り外されています)";
        case CM_PROB_UNSIGNED_DRIVER: return "ドライバーの署名を確かめられません";
        default: return "デバイスに問題があります (コード " + std::to_string(code) + ")";
    }
}

// The COM port's device node in the Ports class, 0 when there is none.
DEVINST PortDevice(const std::string& port) {
    // A result of 0 is taken as "not a COM port name" and ends the search before any device set is
    // opened.
    const int number = portlist::ComPortNumber(port);
    if (number == 0) return 0;
    // Without the flag for present devices, the set also holds ports that Windows remembers but
    // that are not plugged in now.
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, 0);
    if (set == INVALID_HANDLE_VALUE) return 0;
    DEVINST found = 0;
    SP_DEVINFO_DATA dev{};
    // SetupAPI rejects the structure unless its size is filled in before the first call.
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; found == 0 && SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        // The size passed is one character short of the buffer (126 of 128 bytes). Registry
        // strings may lack a terminator, and the zeroed last element then supplies it. A longer
        // value makes the query fail, and the device is passed over.
        DWORD size = sizeof name - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
            type == REG_SZ && portlist::ComPortNumber(Narrow(name)) == number) {
            found = dev.DevInst;
        }
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

// One attempt to open the port answers both "device" and "held"; the driver state is looked up on
// its own in between. Each of the three findings is added on every path, so the result always has
// the same order.
std::vector<Finding> CheckPort(const std::string& port, const Host&) {
    std::vector<Finding> out;
    const int number = portlist::ComPortNumber(port);
    const std::string com = number > 0 ? "COM" + std::to_string(number) : port;
    // Open it as a run does (exclusive): the answer says whether it is there and free.
    const std::wstring path = L"\\\\.\\" + Widen(com);
    // The path's device prefix is needed from COM10 upwards, where the bare name does not open.
    // Share mode 0 makes the open fail while another program holds the port.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The error is read at once, before another system call can replace it.
    const DWORD openError = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // A refusal still proves that the port is there. Any other error counts as a missing port.
    const bool exists = openError == ERROR_SUCCESS || openError == ERROR_ACCESS_DENIED || openError == ERROR_SHARING_VIOLATION;
    const std::vector<PortDescription> d = DescribeSerialPorts({com});
    const std::string what = d.empty() ? std::string() : PortSummary(d.front());
    if (exists) {
        out.push_back({"device", Status::Ok, "ポート " + com + " があります" + (what.empty() ? "" : ": " + what), {}});
    } else {
        out.push_back({"device", Status::Problem, "ポート " + com + " がありません",
                       "ケーブルをつなぎ直し、デバイス マネージャーの「ポート (COM と LPT)」で番号を確かめてください"});
    }
    // The driver's state.
    if (const DEVINST dev = PortDevice(com); dev != 0) {
        ULONG status = 0, problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, dev, 0) != CR_SUCCESS) {
            out.push_back({"driver", Status::Skipped, "デバイスの状態を読めませんでした", {}});
        } else if (status & DN_HAS_PROBLEM) {
            out.push_back({"driver", Status::Problem, com + ": " + ProblemName(problem),
                           "変換ケーブルのドライバーをインストールし直し、ケーブルを挿し直してください"});
        } else {
            out.push_back({"driver", Status::Ok, com + " のドライバーは動いています", {}});
        }
    } else {
        out.push_back({"driver", Status::Skipped, com + " はデバイス マネージャーのポートにありません (仮想のポートなど)", {}});
    }
    // Past this test openError has one of three values, so the last branch is reached only when
    // the open succeeded.
    if (!exists) {
        out.push_back({"held", Status::Skipped, "ポートがないため、使用中かどうかを調べられません", {}});
    } else if (openError == ERROR_ACCESS_DENIED || openError == ERROR_SHARING_VIOLATION) {
        out.push_back({"held", Status::Problem, "使用中: ほかのプログラムが " + com + " を開いています",
                       "そのプログラムを終了してから、もう一度実行してください"});
    } else {
        out.push_back({"held", Status::Ok, "ポートを開いているほかのプログラムはありません", {}});
    }
    return out;
}

}  // namespace verup::diagnose
