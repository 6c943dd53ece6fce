// Whole updates against the simulated adapter with noise on the line where the listing and the
// version replies come: the adapter's verdict and what the user is told must agree.

#include <gtest/gtest.h>

#include "SimSupport.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

namespace text = verup::text;

struct NoiseCase {
    const char* name;
    std::function<void(Config&)> fault;
    const char* box;             // the one message the user sees
    bool completeAndCorrect;     // the adapter's verdict
    int versionQuestions;        // "AT\I" CR sent in all
};

class LineNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(LineNoise, WhatTheUserIsToldAgreesWithTheAdaptersVerdict) {
    const auto& c = GetParam();
    const TestImage img = MakeImage("noise.bin", "2.11", "RV230", "0000A000", 300);
    Config cfg = ConfigFor(img);
    c.fault(cfg);
    SimHarness h(cfg);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());

    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(h.sim().CompleteAndCorrect(), c.completeAndCorrect)
        << ::testing::PrintToString(h.sim().VerdictProblems());
    int asked = 0;
    for (const auto& cmd : h.sim().Commands()) asked += cmd == "AT\\I\r";
    EXPECT_EQ(asked, c.versionQuestions);
    if (c.completeAndCorrect) {
        EXPECT_EQ(h.sim().CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "ATS0=1", "AT&D2"}));
        EXPECT_EQ(h.sim().Payload(), img.payload);
    }
}

void Noise(Config& c, const char* step) { ASSERT_EQ(ApplyFault(c, std::string("noise=") + step), ""); }

INSTANTIATE_TEST_SUITE_P(
    Faults, LineNoise,
    ::testing::Values(
        // Printable noise stuck to the front of the listing's first line: the listing is taken
        // from its first command, so the first line keeps its place for the E, Q and V edits.
        NoiseCase{"InFrontOfTheListing", [](Config& c) { Noise(c, "listing"); }, text::kComplete, true, 2},
        NoiseCase{"EightBitInFrontOfTheListing",
                  [](Config& c) { c.noiseBefore = {{Step::Listing, "\x81\xFE\x11\x1D"}}; }, text::kComplete, true, 2},
        // Control and 8-bit bytes inside the listing: an invalid response before anything is
        // erased; the adapter keeps its firmware and its settings.
        NoiseCase{"InsideTheListing",
                  [](Config& c) {
                      c.noiseAfter = {{Step::Listing, 20, "\n\x1D\x81\x11"}};
                      c.splits = {{Step::Listing, 0.5, 40}};
                  },
                  text::kBadResponse, false, 1},
        // Noise in front of a version reply: asked again, judged on the clean reply.
        NoiseCase{"InFrontOfTheVersion", [](Config& c) { Noise(c, "version"); }, text::kComplete, true, 3},
        NoiseCase{"InFrontOfTheNewVersion", [](Config& c) { Noise(c, "new-version"); }, text::kComplete, true, 3},
        NoiseCase{"InsideTheNewVersion",
                  [](Config& c) {
                      c.noiseAfter = {{Step::NewVersion, 20, "\x81~"}};
                      c.splits = {{Step::NewVersion, 0.15, 40}};
                  },
                  text::kComplete, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineNoise, ListingRefusedForNoiseThenTheUserTriesAgainAndTheUpdateCompletes) {
    const TestImage img = MakeImage("again.bin", "2.11", "RV230", "0000A000", 300);
    Config cfg = ConfigFor(img);
    Config noisy = cfg;
    noisy.noiseAfter = {{Step::Listing, 20, "\x1D\x81"}};
    noisy.splits = {{Step::Listing, 0.3, 40}};
    SimHarness h(noisy);

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text, text::kBadResponse);
    // The adapter heard the identification and the listing request only.
    EXPECT_EQ(h.sim().Commands(),
              (std::vector<std::string>{"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r", "AT&Vset\r"}));
    EXPECT_EQ(h.sim().mode(), TaSim::Mode::At);
    EXPECT_FALSE(h.port.IsOpen());
    EXPECT_TRUE(h.view.mainEnabled);

    // Pressing "実行" again on a quiet line.
    h.port.sim = TaSim(cfg);
    h.view.events.clear();
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text, text::kComplete);
    EXPECT_TRUE(h.sim().CompleteAndCorrect()) << ::testing::PrintToString(h.sim().VerdictProblems());
}

}  // namespace
}  // namespace tasim::test
