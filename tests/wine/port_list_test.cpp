// The Windows port descriptions (SetupAPI's Ports class) under Wine: the list of the program's
// twenty COM ports described without a failure, whatever the prefix holds; and a port device
// registered in the Ports class, as a USB serial driver's installation leaves it (friendly name,
// hardware ID, "PortName" in the device's key), found by its port name however it is written.
//
//   port_list_test.exe [--keep]   --keep: the registered port stays (for ta-verup-cli list-ports)

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/WindowsApi.h"
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include "serial/PortList.h"

namespace verup {
namespace {

bool g_keep = false;

std::vector<std::string> ComPorts() {
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i) names.push_back("COM" + std::to_string(i));
    return names;
}

// Says what the prefix's SetupAPI gives for the twenty ports, and checks the list is whole.
TEST(Win32PortList, TwentyPortsDescribedInOrder) {
    const auto names = ComPorts();
    const auto described = DescribeSerialPorts(names);
    ASSERT_EQ(described.size(), names.size());
    int known = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(described[i].name, names[i]);
        EXPECT_TRUE(described[i].byId.empty());  // Linux only
        EXPECT_TRUE(described[i].driver.empty());
        if (!PortSummary(described[i]).empty()) {
            ++known;
            std::cout << "SetupAPI: " << names[i] << ": " << PortSummary(described[i]) << "\n";
        }
    }
    std::cout << "SetupAPI names " << known << " of the 20 ports\n";
}

// A Ports-class device with its port name, as an installed USB serial adapter has it.
struct RegisteredPort {
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA dev{};
    bool ok = false;

    RegisteredPort(const wchar_t* port, const wchar_t* friendly, const wchar_t* hardwareIds, std::size_t idsBytes) {
        set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
        if (set == INVALID_HANDLE_VALUE) return;
        dev.cbSize = sizeof dev;
        if (!SetupDiCreateDeviceInfoW(set, L"VerupTestPort", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                      DICD_GENERATE_ID, &dev) ||
            !SetupDiRegisterDeviceInfo(set, &dev, 0, nullptr, nullptr, nullptr)) {
            ADD_FAILURE() << "cannot register a device: error " << GetLastError();
            return;
        }
        ok = SetupDiSetDeviceRegistryPropertyW(set, &dev, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendly),
                                               static_cast<DWORD>((wcslen(friendly) + 1) * sizeof(wchar_t))) &&
             SetupDiSetDeviceRegistryPropertyW(set, &dev, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(hardwareIds),
                                               static_cast<DWORD>(idsBytes));
        HKEY key = SetupDiCreateDevRegKeyW(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE) {
            ok = false;
            return;
        }
        ok = ok && RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                                  static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~RegisteredPort() {
        if (set == INVALID_HANDLE_VALUE) return;
        if (!g_keep) SetupDiRemoveDevice(set, &dev);
        SetupDiDestroyDeviceInfoList(set);
    }
};

TEST(Win32PortList, InstalledPortIsNamedByItsPortName) {
    static const wchar_t ids[] = L"FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000\0FTDIBUS\\COMPORT&VID_0403&PID_6001\0";
    RegisteredPort port(L"COM5", L"USB Serial Port (COM5)", ids, sizeof ids);
    ASSERT_TRUE(port.ok) << "error " << GetLastError();
    const auto described = DescribeSerialPorts({"COM4", "COM5", "com5", "\\\\.\\COM5", "COM50"});
    ASSERT_EQ(described.size(), 5u);
    const char* friendly[] = {"", "USB Serial Port (COM5)", "USB Serial Port (COM5)", "USB Serial Port (COM5)", ""};
    const char* hardware[] = {"", "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000", "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000",
                              "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000", ""};
    for (std::size_t i = 0; i < described.size(); ++i) {
        SCOPED_TRACE(described[i].name);
        EXPECT_EQ(described[i].friendlyName, friendly[i]);
        EXPECT_EQ(described[i].hardwareId, hardware[i]);  // the first of the list
        EXPECT_EQ(PortSummary(described[i]), friendly[i]);
    }
}

}  // namespace
}  // namespace verup

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) verup::g_keep = verup::g_keep || std::strcmp(argv[i], "--keep") == 0;
    return RUN_ALL_TESTS();
}
