// The port box's device list: natural order, grouping, and which tty entries count.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/PortList.h"
#include "serial/PortListDetail.h"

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

TEST(PortList, ThisMachinesListIsSortedAndExists) {
    const auto ports = ListSerialPorts();
    for (const auto& p : ports) {
        EXPECT_EQ(p.rfind("/dev/", 0), 0u) << p;
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    auto sorted = ports;
    portlist::SortPortPaths(sorted);
    EXPECT_EQ(ports, sorted);
}

}  // namespace
}  // namespace verup
