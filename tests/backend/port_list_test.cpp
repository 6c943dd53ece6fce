// The port box's device list: natural order, grouping, and which tty entries count; what sysfs
// and the by-id links say about each port, from a fake /sys and /dev.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/PortList.h"
#include "serial/PortListDetail.h"
#include "support/FakeSysfs.h"

namespace verup {
namespace {

namespace fs = std::filesystem;
using portlist::NaturalLess;

TEST(PortList, NaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"ttyS2", "ttyS10", true},
        {"ttyS10", "ttyS2", false},
        {"ttyS9", "ttyS10", true},
        {"ttyS1", "ttyS1", false},
        {"ttyS", "ttyS0", true},
        {"ttyS0", "ttyS", false},
        {"ttyAMA0", "ttyS0", true},
        {"ttyS99", "ttyUSB0", true},
        {"ttyUSB2", "ttyUSB11", true},
        {"ttyS007", "ttyS10", true},    // 7 < 10 whatever the zeros
        {"ttyS7", "ttyS007", true},     // same value: the shorter one first, strictly
        {"ttyS007", "ttyS7", false},
        {"ttyS99999999999999999999", "ttyS100000000000000000000", true},  // no overflow
        {"a2b3", "a2b10", true},
        {"a10b1", "a9b99", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST(PortList, SortGroupsUsbThenAcmThenOthers) {
    std::vector<std::string> paths = {
        "/dev/ttyS10", "/dev/ttyACM1", "/dev/ttyS2", "/dev/ttyUSB10", "/dev/ttyAMA0",
        "/dev/ttyUSB2", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/rfcomm0",
    };
    portlist::SortPortPaths(paths);
    const std::vector<std::string> want = {
        "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyACM1",
        "/dev/rfcomm0", "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
    };
    EXPECT_EQ(paths, want);
}

class PortScan : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("verup_portscan_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "class");
        fs::create_directories(root_ / "dev");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A tty entry; device: whether a device stands behind it; type: contents of its type file
    // ("" for none); node: whether /dev has it.
    void Tty(const std::string& name, bool device, const std::string& type, bool node) {
        fs::create_directories(root_ / "class" / name);
        if (device) fs::create_directories(root_ / "class" / name / "device");
        if (!type.empty()) std::ofstream(root_ / "class" / name / "type") << type << "\n";
        if (node) std::ofstream(root_ / "dev" / name) << "";
    }
    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    fs::path root_;
};

TEST_F(PortScan, KeepsDevicesWithHardwareBehindThem) {
    Tty("ttyUSB1", true, "", true);
    Tty("ttyUSB0", true, "", true);
    Tty("ttyACM0", true, "", true);
    Tty("ttyS0", true, "4", true);    // a 16550A
    Tty("ttyS10", true, "4", true);
    Tty("ttyS2", true, "4", true);
    Tty("ttyS1", true, "0", true);    // registered, but no UART there
    Tty("ttyS3", true, "", true);     // no type file: kept
    Tty("ttyAMA0", true, "", true);
    Tty("tty0", false, "", true);     // virtual console
    Tty("ptmx", false, "", true);
    Tty("console", false, "", true);
    Tty("ttyUSB5", true, "", false);  // no device node
    const std::vector<std::string> want = {
        Dev("ttyUSB0"), Dev("ttyUSB1"), Dev("ttyACM0"), Dev("ttyAMA0"),
        Dev("ttyS0"), Dev("ttyS2"), Dev("ttyS3"), Dev("ttyS10"),
    };
    EXPECT_EQ(portlist::ScanSerialPorts(root_ / "class", root_ / "dev"), want);
}

TEST_F(PortScan, MissingDirectoryGivesAnEmptyList) {
    EXPECT_TRUE(portlist::ScanSerialPorts(root_ / "nothing", root_ / "dev").empty());
}

// The ports of the fake tree (support/FakeSysfs.h): a USB serial adapter with its by-id link, a
// USB modem (ACM) with its own, a platform UART and a platform port with nothing behind it.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("verup_sysfs_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        tree_ = std::make_unique<test::FakeSysfs>(root_);
        tree_->StandardPorts();
        sys_ = tree_->sys();
        dev_ = tree_->dev();
    }
    void TearDown() override { fs::remove_all(root_); }

    void ById(const std::string& link, const std::string& tty) { tree_->ById(link, tty); }
    PortDescription Describe(const fs::path& name) const {
        return portlist::DescribeTty(name.string(), sys_, dev_);
    }

    fs::path root_, sys_, dev_;
    std::unique_ptr<test::FakeSysfs> tree_;
};

TEST_F(FakeSysfs, DescribesEachKindOfPort) {
    struct Case {
        const char* name;
        const char* driver;
        const char* vid;
        const char* pid;
        const char* manufacturer;
        const char* product;
        const char* serial;
        const char* byId;  // under dev/serial/by-id, "" for none
        const char* summary;
    };
    const Case cases[] = {
        {"ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3",
         "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "FTDI FT232R USB UART (A1B2C3)"},
        {"ttyACM0", "cdc_acm", "2341", "0043", "Arduino (www.arduino.cc)", "", "7543",
         "usb-Arduino__www.arduino.cc__7543-if00", "Arduino (www.arduino.cc) (7543)"},
        {"ttyS0", "serial", "", "", "", "", "", "", "serial"},
        {"ttyS1", "", "", "", "", "", "", "not-usb", ""},  // a link to it, but no device behind it
        {"ttyUSB9", "", "", "", "", "", "", "", ""},       // not there at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortDescription d = Describe(dev_ / c.name);
        EXPECT_EQ(d.name, (dev_ / c.name).string());
        EXPECT_EQ(d.driver, c.driver);
        EXPECT_EQ(d.vendorId, c.vid);
        EXPECT_EQ(d.productId, c.pid);
        EXPECT_EQ(d.manufacturer, c.manufacturer);
        EXPECT_EQ(d.product, c.product);
        EXPECT_EQ(d.serial, c.serial);
        EXPECT_EQ(d.byId, *c.byId ? (dev_ / "serial/by-id" / c.byId).string() : std::string());
        EXPECT_EQ(PortSummary(d), c.summary);
        EXPECT_TRUE(d.friendlyName.empty());
        // What names the device whatever tty name it gets next: its by-id name where udev made one.
        EXPECT_EQ(d.stableId, *c.byId ? std::string("by-id:") + c.byId : std::string());
    }
    // The scan lists the same ports, in the port box's order.
    EXPECT_EQ(portlist::ScanSerialPorts(sys_ / "class/tty", dev_),
              (std::vector<std::string>{(dev_ / "ttyUSB0").string(), (dev_ / "ttyACM0").string(), (dev_ / "ttyS0").string()}));
}

// Without a by-id link the USB device names the port: its IDs with the serial number, or, for an
// adapter without one (CH340), the USB port it is plugged into.
TEST_F(FakeSysfs, StableIdentityWithoutAByIdLink) {
    const fs::path usb = tree_->Usb();
    tree_->UsbDevice(usb / "1-4", {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}});
    tree_->Driver(usb / "1-4/1-4:1.0", "usb", "ch341");
    tree_->Driver(usb / "1-4/1-4:1.0/ttyUSB1", "usb-serial", "ch341-uart");
    tree_->Tty("ttyUSB1", usb / "1-4/1-4:1.0/ttyUSB1");
    EXPECT_EQ(Describe(dev_ / "ttyUSB1").stableId, "usb:1a86:7523@1-4");
    fs::remove(dev_ / "serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    EXPECT_EQ(Describe(dev_ / "ttyUSB0").stableId, "usb:0403:6001:A1B2C3");
}

// A port given by its by-id name, or by any other link, is the device it leads to.
TEST_F(FakeSysfs, ALinkIsTheDeviceItLeadsTo) {
    const fs::path byId = dev_ / "serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    fs::create_symlink(dev_ / "ttyUSB0", root_ / "my-adapter");
    for (const fs::path& name : {byId, root_ / "my-adapter"}) {
        const PortDescription d = Describe(name);
        EXPECT_EQ(d.name, name.string());
        EXPECT_EQ(d.serial, "A1B2C3") << name;
        EXPECT_EQ(d.driver, "ftdi_sio") << name;
        EXPECT_EQ(d.byId, byId.string()) << name;
    }
    // A second link of the same adapter (another of its names): the first by name is given.
    ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0-a", "ttyUSB0");
    ById("usb-0403_6001-if00-port0", "ttyUSB0");
    EXPECT_EQ(Describe(dev_ / "ttyUSB0").byId, (dev_ / "serial/by-id/usb-0403_6001-if00-port0").string());
}

// What a device says is shown as text: white space trimmed, control bytes and what is not UTF-8
// as "?", bounded; an attribute that is not a regular file is not read (no wait on a FIFO).
TEST_F(FakeSysfs, WhatTheDeviceSaysIsMadeSafeToShow) {
    const fs::path usb = sys_ / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    std::ofstream(usb / "manufacturer", std::ios::trunc) << "  Ac\x1b[2Jme\xff\xfe \xe6\x97\xa5\xe6\x9c\xac  \n";
    std::ofstream(usb / "product", std::ios::trunc) << std::string(5000, 'x') << "\n";
    fs::remove(usb / "serial");
    ASSERT_EQ(::mkfifo((usb / "serial").c_str(), 0600), 0);
    const PortDescription d = Describe(dev_ / "ttyUSB0");
    EXPECT_EQ(d.manufacturer, "Ac?[2Jme?? \xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(d.product, std::string(200, 'x'));
    EXPECT_EQ(d.serial, "");
    EXPECT_EQ(d.vendorId, "0403");
}

TEST(PortList, CleanText) {
    const std::pair<std::string, std::string> cases[] = {
        {"FT232R USB UART\n", "FT232R USB UART"},
        {"\t a\tb \r\n", "a?b"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},             // UTF-8 kept
        {"\xc3(", "?("},                                          // cut sequence
        {"\xc0\xaf", "??"},                                       // overlong "/"
        {"\xed\xa0\x80", "???"},                                  // surrogate
        {"\xf4\x90\x80\x80", "????"},                              // above U+10FFFF
        {"\x7f", "?"},
        {std::string(199, 'a') + "\xe6\x97\xa5", std::string(199, 'a')},  // not split at the limit
    };
    for (const auto& [raw, want] : cases) EXPECT_EQ(portlist::CleanText(raw), want) << raw;
}

TEST(PortList, SummaryForPeople) {
    auto with = [](auto set) {
        PortDescription d;
        set(d);
        return PortSummary(d);
    };
    EXPECT_EQ(with([](PortDescription& d) {
                  d.friendlyName = "USB Serial Port (COM3)";
                  d.hardwareId = "FTDIBUS\\VID_0403+PID_6001";
              }),
              "USB Serial Port (COM3)");
    EXPECT_EQ(with([](PortDescription& d) {
                  d.manufacturer = "Prolific Technology Inc.";
                  d.product = "USB-Serial Controller";
              }),
              "Prolific Technology Inc. USB-Serial Controller");
    EXPECT_EQ(with([](PortDescription& d) {
                  d.product = "CP2102 USB to UART Bridge Controller";
                  d.serial = "0001";
              }),
              "CP2102 USB to UART Bridge Controller (0001)");
    EXPECT_EQ(with([](PortDescription& d) {
                  d.vendorId = "1a86";
                  d.productId = "7523";
                  d.driver = "ch341-uart";
              }),
              "USB 1a86:7523");
    EXPECT_EQ(with([](PortDescription& d) { d.hardwareId = "ACPI\\PNP0501"; }), "ACPI\\PNP0501");
    EXPECT_EQ(with([](PortDescription&) {}), "");
}

TEST(PortList, ThisMachinesListIsSortedAndExists) {
    const auto ports = ListSerialPorts();
    for (const auto& p : ports) {
        EXPECT_EQ(p.rfind("/dev/", 0), 0u) << p;
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    auto sorted = ports;
    portlist::SortPortPaths(sorted);
    EXPECT_EQ(ports, sorted);
    // Each one described, in the same order, a by-id name leading to it.
    const auto described = DescribeSerialPorts(ports);
    ASSERT_EQ(described.size(), ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(described[i].name, ports[i]);
        if (!described[i].byId.empty()) {
            EXPECT_EQ(fs::canonical(described[i].byId), fs::canonical(ports[i]));
        }
    }
}

}  // namespace
}  // namespace verup
