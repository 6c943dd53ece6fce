// The Windows port box's names: COM1 to COM20 in their places, then every other COM port the
// system gave, in number order, each once. Pure functions: the same suite runs natively and, in
// the Windows build, under Wine.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/PortListDetail.h"

namespace verup {
namespace {

using portlist::ComPortNumber;
using portlist::WindowsPortNames;

std::vector<std::string> Twenty() {
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i) names.push_back("COM" + std::to_string(i));
    return names;
}

std::vector<std::string> TwentyAnd(const std::vector<std::string>& extra) {
    std::vector<std::string> names = Twenty();
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

TEST(ComPortNames, NothingFoundGivesTheTwentyInOrder) {
    EXPECT_EQ(WindowsPortNames({}), Twenty());
}

TEST(ComPortNames, LowPortsFoundStayInTheirPlaces) {
    // What the system has among COM1 to COM20 changes nothing: the twenty are always offered.
    EXPECT_EQ(WindowsPortNames({"COM7", "COM1", "COM20", "COM3"}), Twenty());
}

TEST(ComPortNames, HigherPortsFollowInNumberOrder) {
    EXPECT_EQ(WindowsPortNames({"COM104", "COM23", "COM3", "COM21", "COM99", "COM100"}),
              TwentyAnd({"COM21", "COM23", "COM99", "COM100", "COM104"}));
}

TEST(ComPortNames, DuplicatesAndCaseAreMerged) {
    // The same port from SetupAPI, SERIALCOMM and the DOS device names, written as each gives it.
    EXPECT_EQ(WindowsPortNames({"COM23", "com21", "COM21", "Com23", "\\\\.\\COM23", "\\\\.\\com40", "COM40"}),
              TwentyAnd({"COM21", "COM23", "COM40"}));
}

TEST(ComPortNames, OtherDevicesAreLeftOut) {
    EXPECT_EQ(WindowsPortNames({"LPT1", "CNCA0", "COM", "COM0", "COM023", "COM21A", "XCOM22", "COM 24", "COM12345",
                                "", "COM25"}),
              TwentyAnd({"COM25"}));
}

TEST(ComPortNames, NumberOfAName) {
    EXPECT_EQ(ComPortNumber("COM1"), 1);
    EXPECT_EQ(ComPortNumber("com23"), 23);
    EXPECT_EQ(ComPortNumber("\\\\.\\COM256"), 256);
    EXPECT_EQ(ComPortNumber("COM9999"), 9999);
    EXPECT_EQ(ComPortNumber("COM10000"), 0);
    EXPECT_EQ(ComPortNumber("COM0"), 0);
    EXPECT_EQ(ComPortNumber("COM07"), 0);
    EXPECT_EQ(ComPortNumber("COM"), 0);
    EXPECT_EQ(ComPortNumber("/dev/ttyUSB0"), 0);
    EXPECT_EQ(ComPortNumber("\\\\.\\"), 0);
    EXPECT_EQ(ComPortNumber("COM3:"), 0);
}

}  // namespace
}  // namespace verup
