// Phases of the update run, driven on the virtual clock with a scripted port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/EngineHarness.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

std::string WriteImage(const std::string& name, const std::string& header16, const std::string& addr8,
                       const std::string& payload) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream f(path, std::ios::binary);
    std::string h = header16;
    h.resize(16, '\0');
    f << h << addr8 << payload;
    return path.string();
}

TEST(Phase1, StartCommandThenIdentificationOnOk) {
    Harness h;
    const std::string img = WriteImage("rv_p1.bin", std::string("2.11 RV230"), "0000A000", std::string(100, 'x'));
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img, "/dev/fake", 1));
    EXPECT_EQ(h.port.AllWritten(), "ATE0Q0V1\\Q3\r");
    EXPECT_FALSE(h.view.mainEnabled);
    h.port.FeedAt(300, "\r\nOK\r\n");
    h.clock.Advance(400);
    EXPECT_EQ(h.engine.Comm_phase, 2);
    EXPECT_EQ(h.port.AllWritten(), "ATE0Q0V1\\Q3\rATI3\\I1\r");
}

}  // namespace
}  // namespace verup::test
