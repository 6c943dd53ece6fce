// Phases of the update run, driven on the virtual clock with a scripted port.

#include <gtest/gtest.h>

#include "support/ScriptedRun.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

TEST(Phase1, StartCommandThenIdentificationOnOk) {
    Harness h;
    const std::string img = WriteImageFile("rv_p1.bin", "2.11 RV230", "0000A000", std::string(100, 'x'));
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img, "/dev/fake", 115200));
    EXPECT_EQ(h.port.AllWritten(), "ATE0Q0V1\\Q3\r");
    EXPECT_FALSE(h.view.mainEnabled);
    h.port.FeedAt(300, "\r\nOK\r\n");
    h.clock.Advance(400);
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 2);
    EXPECT_EQ(h.port.AllWritten(), "ATE0Q0V1\\Q3\rATI3\\I1\r");
}

}  // namespace
}  // namespace verup::test
