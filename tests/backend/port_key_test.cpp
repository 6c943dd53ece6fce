// Which device a port's name means (serial/PortKey.h): PortKey for the several-ports check and the
// Windows port mark, PortNameKey for a name an earlier run wrote down (an unfinished run's port),
// which follows no link. The Windows rule is pure and runs in every build (natively and, in the
// Windows build, under Wine, where it is also what PortKey and PortNameKey say); the rule of links
// and ".." runs on real files of a folder of its own.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.h"
#endif

#include "serial/PortKey.h"

namespace verup {
namespace {

struct SameDevice {
    std::vector<std::string> names;  // every name means one device
    std::string key;
};

TEST(PortKey, WindowsNamesOfOneComPortShareOneKey) {
    const std::vector<SameDevice> cases = {
        {{"COM3", "com3", "Com3", "\\\\.\\COM3", "\\\\.\\com3", "\\\\.\\cOm3"}, "COM3"},
        {{"COM10", "com10", "\\\\.\\COM10", "\\\\.\\com10"}, "COM10"},
        {{"COM256", "\\\\.\\com256"}, "COM256"},
    };
    for (const auto& c : cases) {
        for (const auto& name : c.names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(WindowsPortKey(name), c.key);
#ifdef _WIN32
            EXPECT_EQ(PortKey(name), c.key);
            EXPECT_EQ(PortNameKey(name), c.key);
#endif
        }
    }
}

TEST(PortKey, WindowsNamesOfOtherPortsKeepApart) {
    const std::vector<std::vector<std::string>> apart = {
        {"COM1", "COM10"},
        {"COM3", "COM30"},
        {"\\\\.\\COM3", "\\\\.\\COM13"},
        {"com2", "\\\\.\\COM20"},
    };
    for (const auto& pair : apart) {
        SCOPED_TRACE(pair[0] + " / " + pair[1]);
        EXPECT_NE(WindowsPortKey(pair[0]), WindowsPortKey(pair[1]));
#ifdef _WIN32
        EXPECT_NE(PortKey(pair[0]), PortKey(pair[1]));
        EXPECT_NE(PortNameKey(pair[0]), PortNameKey(pair[1]));
#endif
    }
    // Only the leading "\\.\" is the device namespace; a name that merely holds it stays whole.
    EXPECT_EQ(WindowsPortKey("x\\\\.\\com3"), "X\\\\.\\COM3");
}

TEST(PortKey, AnEmptyNameHasNoKey) {
    EXPECT_EQ(PortKey(""), "");
    EXPECT_EQ(PortNameKey(""), "");
    EXPECT_EQ(WindowsPortKey(""), "");
}

#ifndef _WIN32

namespace fs = std::filesystem;

std::string Text(const fs::path& p) { return p.string(); }

// A folder with a file standing for a device, links to it, a link to a link, a folder beside it.
class PosixPortKey : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::canonical(dir.path());
        std::ofstream(root / "ttyS7") << "";
        std::ofstream(root / "ttyS8") << "";
        fs::create_directories(root / "by-id");
        fs::create_symlink(root / "ttyS7", root / "by-id" / "usb-adapter");
        fs::create_symlink("../ttyS7", root / "by-id" / "relative");
        fs::create_symlink(root / "by-id" / "usb-adapter", root / "chain");
        fs::create_symlink(root / "ttyGONE", root / "dangling");
    }
    test::TempDir dir{"portkey"};
    fs::path root;
};

TEST_F(PosixPortKey, EveryNameOfOneDeviceGivesItsRealPath) {
    const std::vector<std::string> names = {
        Text(root / "ttyS7"),
        Text(root / "by-id" / "usb-adapter"),
        Text(root / "by-id" / "relative"),
        Text(root / "chain"),
        Text(root / "by-id" / ".." / "ttyS7"),
        Text(root / "." / "ttyS7"),
        Text(root) + "//ttyS7",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PortKey(name), Text(root / "ttyS7"));
    }
}

TEST_F(PosixPortKey, ARelativeNameIsTakenFromTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(root / "by-id");
    const std::string relative = PortKey("usb-adapter");
    const std::string up = PortKey("../ttyS7");
    const std::string gone = PortKey("../nothing/../ttyNONE");
    fs::current_path(before);
    EXPECT_EQ(relative, Text(root / "ttyS7"));
    EXPECT_EQ(up, Text(root / "ttyS7"));
    EXPECT_EQ(gone, Text(root / "ttyNONE"));
}

TEST_F(PosixPortKey, ANameThatDoesNotExistKeepsItsNormalisedForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Text(root / "ttyUSB9"), Text(root / "ttyUSB9")},
        {Text(root / "missing" / ".." / "ttyUSB9"), Text(root / "ttyUSB9")},
        {Text(root / "by-id" / ".." / "missing" / "." / "ttyUSB9"), Text(root / "missing" / "ttyUSB9")},
        // A link whose device is gone is not that device.
        {Text(root / "dangling"), Text(root / "dangling")},
    };
    for (const auto& [name, key] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PortKey(name), key);
    }
    EXPECT_NE(PortKey(Text(root / "dangling")), PortKey(Text(root / "ttyGONE")));
}

TEST_F(PosixPortKey, OtherDevicesKeepApartAndLettersCount) {
    EXPECT_NE(PortKey(Text(root / "ttyS7")), PortKey(Text(root / "ttyS8")));
    EXPECT_NE(PortKey(Text(root / "by-id" / "usb-adapter")), PortKey(Text(root / "ttyS8")));
    // Only Windows folds letters: on POSIX "ttys7" is another name.
    EXPECT_NE(PortKey(Text(root / "ttys7")), PortKey(Text(root / "ttyS7")));
    // The Windows rule is not applied here: "\\.\" is an ordinary part of a file name.
    EXPECT_NE(PortKey("\\\\.\\COM3"), PortKey("COM3"));
}

TEST_F(PosixPortKey, ALinkFollowsItsDeviceWhenTheDeviceChanges) {
    // The key is where the name leads now: a link moved to another device gives that device.
    const fs::path link = root / "by-id" / "usb-adapter";
    EXPECT_EQ(PortKey(Text(link)), Text(root / "ttyS7"));
    fs::remove(link);
    fs::create_symlink(root / "ttyS8", link);
    EXPECT_EQ(PortKey(Text(link)), Text(root / "ttyS8"));
}

TEST_F(PosixPortKey, ANameWrittenDownEarlierIsComparedAsWrittenNotWhereItLeadsNow) {
    // One spelling of one name gives one key...
    const std::vector<std::string> spellings = {Text(root / "by-id" / "usb-adapter"),
                                                Text(root / "by-id" / "." / "usb-adapter"),
                                                Text(root) + "//by-id//usb-adapter"};
    for (const auto& name : spellings) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PortNameKey(name), Text(root / "by-id" / "usb-adapter"));
    }
    // ...but a link is not the device it leads to now, nor another link to that device: the
    // device behind it may be another since the name was written down.
    EXPECT_NE(PortNameKey(Text(root / "by-id" / "usb-adapter")), PortNameKey(Text(root / "ttyS7")));
    EXPECT_NE(PortNameKey(Text(root / "chain")), PortNameKey(Text(root / "by-id" / "usb-adapter")));
    EXPECT_EQ(PortKey(Text(root / "chain")), PortKey(Text(root / "by-id" / "usb-adapter")));
    // A link moved to another device keeps its key; PortKey follows it.
    const fs::path link = root / "by-id" / "usb-adapter";
    const std::string before = PortNameKey(Text(link));
    fs::remove(link);
    fs::create_symlink(root / "ttyS8", link);
    EXPECT_EQ(PortNameKey(Text(link)), before);
    EXPECT_NE(PortKey(Text(link)), PortKey(Text(root / "ttyS7")));
}

#endif

}  // namespace
}  // namespace verup
