// What Windows says about its COM ports: which there are, and what each is (the Ports device
// class of SetupAPI).

#include "serial/PortList.h"

#include "platform/WideText.h"
#include "platform/WindowsApi.h"
// After <windows.h>: the device class GUIDs defined here, not only declared.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <cwctype>
#include <iterator>
#include <map>
#include <vector>

#include "serial/PortListDetail.h"

namespace verup {

namespace {

std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// A text property of the device (REG_SZ, or the first string of a REG_MULTI_SZ), or "".
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& dev, DWORD which) {
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &dev, which, &type, nullptr, 0, &size);
    if (size == 0 || size > 64 * 1024 || (type != REG_SZ && type != REG_MULTI_SZ)) return {};
    // One more character than asked for, zeroed: a value stored without its terminating NUL
    // still ends.
    std::wstring buf(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &dev, which, &type, reinterpret_cast<PBYTE>(buf.data()),
                                           static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t)), nullptr)) {
        return {};
    }
    return portlist::CleanText(Narrow(buf.c_str()));
}

// The "PortName" value of the device's own registry key ("COM3"), or "".
std::wstring PortName(HDEVINFO set, SP_DEVINFO_DATA& dev) {
    HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    DWORD type = 0, size = sizeof(name) - sizeof(wchar_t);
    const LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return name;
}

// The device instance ID ("FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000"), or "".
std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& dev) {
    wchar_t id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &dev, id, static_cast<DWORD>(std::size(id) - 1), nullptr)) return {};
    return portlist::CleanText(Narrow(id));
}

struct Known {
    std::string friendlyName;
    std::string hardwareId;
    std::string instanceId;
};

// The present devices of the Ports class (COM & LPT) by their port name in capitals.
std::map<std::wstring, Known> PresentPorts() {
    std::map<std::wstring, Known> ports;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        const std::wstring name = Upper(PortName(set, dev));
        if (name.empty()) continue;
        Known k{Property(set, dev, SPDRP_FRIENDLYNAME), Property(set, dev, SPDRP_HARDWAREID), InstanceId(set, dev)};
        ports.emplace(name, k);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

// The values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: each serial driver writes the COM name of
// each of its ports there ("\Device\VCP0" = "COM23").
void SerialCommNames(std::vector<std::string>& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0; i < 4096; ++i) {
        wchar_t name[256] = {};
        wchar_t value[64] = {};
        DWORD nameLen = static_cast<DWORD>(std::size(name));
        DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
        const LONG rc =
            RegEnumValueW(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A name or value too long for a COM port is some other device's: skipped.
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        out.push_back(Narrow(value));
    }
    RegCloseKey(key);
}

// The COM names among the DOS device names ("COM23", linked to "\Device\Serial22").
void DosDeviceNames(std::vector<std::string>& out) {
    std::vector<wchar_t> buf(16 * 1024);
    for (;;) {
        const DWORD n = QueryDosDeviceW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n != 0) {
            buf.resize(n);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 4 * 1024 * 1024) return;
        buf.resize(buf.size() * 4);
    }
    buf.push_back(L'\0');
    for (std::size_t i = 0; i < buf.size() && buf[i] != L'\0';) {
        const std::wstring name(buf.data() + i);
        i += name.size() + 1;
        if (name.size() >= 4 && name.size() <= 8 && Upper(name.substr(0, 3)) == L"COM") out.push_back(Narrow(name));
    }
}

}  // namespace

namespace portlist {

std::vector<std::string> SystemComPortNames() {
    std::vector<std::string> names;
    for (const auto& [name, known] : PresentPorts()) names.push_back(Narrow(name));
    SerialCommNames(names);
    DosDeviceNames(names);
    return names;
}

}  // namespace portlist

std::vector<PortDescription> DescribeSerialPorts(const std::vector<std::string>& names) {
    const std::map<std::wstring, Known> present = PresentPorts();
    std::vector<PortDescription> out;
    for (const auto& n : names) {
        PortDescription d;
        d.name = n;
        // "\\.\COM12" names the same port as "COM12".
        std::wstring key = Upper(Widen(n));
        if (key.rfind(L"\\\\.\\", 0) == 0) key = key.substr(4);
        if (auto it = present.find(key); it != present.end()) {
            d.friendlyName = it->second.friendlyName;
            d.hardwareId = it->second.hardwareId;
            if (!it->second.instanceId.empty()) d.stableId = "instance:" + it->second.instanceId;
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace verup
