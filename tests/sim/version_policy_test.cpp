// The command line's version policy against the simulated adapter: an adapter that already runs
// the image's version is left alone (nothing erased) unless a reinstall is asked for; an older
// image needs a person's word or --allow-older; the windows' runs (no policy) ask as always.

#include <gtest/gtest.h>

#include <algorithm>

#include "SimSupport.h"
#include "update/Texts.h"

namespace tasim::test {
namespace {

using verup::RunOutcome;
using verup::VersionPolicy;
namespace text = verup::text;

// Only the sign of the result is pinned, not its size. Text that is not in the version form has no
// order at all, which is different from comparing equal.
TEST(FirmwareVersions, ComparedAsNumbersInTheirOneForm) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> sign;  // of a - b
    };
    // 3.00 against 2.99 shows the major part outweighing the minor. "2.1" is not read as 2.10 or
    // 2.01: with one digit after the point it gets no order, like the letters and the comma.
    const std::vector<Case> cases = {
        {"2.10", "2.11", -1}, {"2.11", "2.10", 1}, {"2.11", "2.11", 0}, {"3.00", "2.99", 1},
        {"0.00", "2.10", -1}, {"2.1", "2.10", std::nullopt}, {"A1B2", "2.10", std::nullopt}, {"2,10", "2.10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto order = verup::CompareFirmwareVersions(c.a, c.b);
        // Fatal on a mismatch, since the sign below is dereferenced whenever an order came back.
        ASSERT_EQ(order.has_value(), c.sign.has_value());
        if (order) {
            // Reduces any positive number to 1 and any negative one to -1, so an order of 7 would
            // match a sign of 1.
            EXPECT_EQ((*order > 0) - (*order < 0), *c.sign);
        }
    }
}

// Matches a whole recorded command, so the carriage returns count: the loader command is found
// only with its leading and its trailing \r.
bool Sent(const TaSim& sim, const std::string& command) {
    const auto commands = sim.Commands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// One row is a policy with its expected traces. loaderEntered and olderAsked are separate because
// an allowed older image is loaded without a question.
struct PolicyCase {
    const char* name;
    const char* adapter;  // the adapter's version; the image is 2.11
    VersionPolicy policy;
    RunOutcome outcome;
    const char* decision;  // "" when the policy said nothing
    bool loaderEntered;
    bool olderAsked;
};

class Policy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Policy, DecidesBeforeAnythingIsErased) {
    const auto& c = GetParam();
    const TestImage img = MakeImage("policy.bin", "2.11", "RV230", "0000A000", 120);
    Config cfg = ConfigFor(img);
    // Set after ConfigFor so that the row's version stands; the image stays at 2.11, and the row
    // alone decides which side is newer.
    cfg.version = c.adapter;
    SimHarness h(cfg);
    h.engine.SetVersionPolicy(c.policy);
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(Inspect(h.engine).Run_outcome(), c.outcome) << verup::RunOutcomeName(Inspect(h.engine).Run_outcome());
    // The adapter: identified; its settings asked for and its loader entered only when it is updated.
    EXPECT_TRUE(Sent(h.sim(), "AT\\I\r"));
    // Compared with the flag rather than just expected, so a run that ends early must also have
    // sent neither command.
    EXPECT_EQ(Sent(h.sim(), "AT&Vset\r"), c.loaderEntered);
    EXPECT_EQ(Sent(h.sim(), "\rAT&Vlup\r"), c.loaderEntered);
    EXPECT_EQ(h.view.verOlder, c.olderAsked);
    // Wrapped in std::string because comparing two const char* would compare addresses, not text.
    if (std::string(c.decision).empty()) {
        EXPECT_TRUE(h.view.versionDecisions.empty());
    } else {
        // Exactly one decision per run; fatal, as element 0 is read next.
        ASSERT_EQ(h.view.versionDecisions.size(), 1u);
        EXPECT_EQ(h.view.versionDecisions[0].decision, c.decision);
        EXPECT_EQ(h.view.versionDecisions[0].currentVersion, c.adapter);
        EXPECT_EQ(h.view.versionDecisions[0].newVersion, "2.11");
        const std::string log = Slurp(h.engine.Log().Path());
        // For the OlderAllowed row this looks for "version policy: adapter 2.12, image 2.11:
        // older-allowed".
        EXPECT_NE(log.find(std::string("version policy: adapter ") + c.adapter + ", image 2.11: " + c.decision),
                  std::string::npos)
            << log;
    }
    // Every row ends with a single box, even the one in which the older question is asked.
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    if (c.outcome == RunOutcome::AlreadyCurrent) {
        EXPECT_EQ(boxes[0].text, std::string(text::kAlreadyCurrent) + "2.11" + text::kAlreadyCurrentEnd);
        EXPECT_EQ(boxes[0].caption, text::kCapDone);
        EXPECT_EQ(boxes[0].icon, verup::Icon::Information);
        EXPECT_FALSE(h.view.exitRequested);
    }
    // rfind from position 0 is a starts-with test: the text after the fixed opening may vary but
    // has to name the option that lets the image through.
    if (std::string(c.decision) == "older-refused") {
        EXPECT_EQ(boxes[0].text.rfind(text::kOlderImageRefused, 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("--allow-older"), std::string::npos);
    }
}

// The policy flags are given by position: the second is what sets the terminal rows apart, the
// third the reinstall, the fourth the allowed older image, and {} is a run without a policy. The
// row name becomes the test name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Versions, Policy,
    ::testing::Values(
        PolicyCase{"Current", "2.11", {true, false, false, false}, RunOutcome::AlreadyCurrent, "already-current", false, false},
        PolicyCase{"CurrentOnATerminal", "2.11", {true, true, false, false}, RunOutcome::AlreadyCurrent, "already-current", false, false},
        PolicyCase{"CurrentReinstalled", "2.11", {true, false, true, false}, RunOutcome::Done, "reinstall", true, false},
        PolicyCase{"Newer", "2.10", {true, false, false, false}, RunOutcome::Done, "update", true, false},
        PolicyCase{"OlderWithoutATerminal", "2.12", {true, false, false, false}, RunOutcome::Declined, "older-refused", false, false},
        PolicyCase{"OlderOnATerminalIsAsked", "2.12", {true, true, false, false}, RunOutcome::Done, "older-asked", true, true},
        PolicyCase{"OlderAllowed", "2.12", {true, false, false, true}, RunOutcome::Done, "older-allowed", true, false},
        PolicyCase{"TheWindowsAskAsAlways", "2.11", {}, RunOutcome::Done, "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasim::test
