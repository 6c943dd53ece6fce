// The Windows port descriptions (SetupAPI's Ports class) under Wine: the list of the program's
// twenty COM ports described without a failure, whatever the prefix holds; and a port device
// registered in the Ports class, as a USB serial driver's installation leaves it (friendly name,
// hardware ID, "PortName" in the device's key), found by its port name however it is written.
//
//   port_list_test.exe [--keep]   --keep: the registered port stays (for ta-verup-cli list-ports)

#include <gtest/gtest.h>

#include <algorithm>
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

    bool keep = g_keep;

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
        if (!keep) SetupDiRemoveDevice(set, &dev);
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

// A port device above COM20 that only SetupAPI knows of (no DOS device, nothing in SERIALCOMM),
// as a driver's installation leaves it: listed after COM1 to COM20, in number order, with its
// friendly name; gone from the list once the device is.
TEST(Win32PortList, InstalledPortAboveTwentyIsListed) {
    static const wchar_t ids[] = L"FTDIBUS\\VID_0403+PID_6015+B2C3D4A\\0000\0";
    auto has31 = [](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), "COM31") != names.end();
    };
    ASSERT_FALSE(has31(ListSerialPorts()));
    {
        RegisteredPort port(L"com31", L"USB Serial Port (COM31)", ids, sizeof ids);
        port.keep = false;
        ASSERT_TRUE(port.ok) << "error " << GetLastError();
        const std::vector<std::string> names = ListSerialPorts();
        ASSERT_GE(names.size(), 21u);
        for (int i = 1; i <= 20; ++i) EXPECT_EQ(names[static_cast<std::size_t>(i - 1)], "COM" + std::to_string(i));
        EXPECT_TRUE(has31(names));
        // Above COM20: in number order, each once.
        for (std::size_t i = 21; i < names.size(); ++i) {
            EXPECT_LT(std::stoi(names[i - 1].substr(3)), std::stoi(names[i].substr(3))) << names[i - 1] << " " << names[i];
        }
        std::string listed;
        for (const auto& n : names) listed += n + " ";
        std::cout << "ListSerialPorts: " << listed << "\n";
        const auto described = DescribeSerialPorts({"COM31"});
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(PortSummary(described[0]), "USB Serial Port (COM31)");
    }
    EXPECT_FALSE(has31(ListSerialPorts()));
}

}  // namespace
}  // namespace verup

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) verup::g_keep = verup::g_keep || std::strcmp(argv[i], "--keep") == 0;
    return RUN_ALL_TESTS();
}
