// The fault campaign: thousands of randomised whole updates against the simulated adapter on the
// virtual clock, bounded in wall time, every invariant checked after every run; and the
// regression table, every seed that ever failed, run again.
//
//   campaign_test                      seeds from VERUP_CAMPAIGN_BASE (default 1) on, for
//                                      VERUP_CAMPAIGN_SECONDS (default ~45 s; less under the
//                                      sanitizers) or VERUP_CAMPAIGN_RUNS runs
//   campaign_test --seed N             replays one seed alone and prints its scenario and the
//                                      adapter's record (also VERUP_CAMPAIGN_SEED=N)
//   VERUP_CAMPAIGN_BASE=time           seeds from the clock: new scenarios on every run
//
// The summary (run count, seeds, wall time, outcomes) goes to stdout and to
// campaign-summary.txt in the working folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Campaign.h"
#include "Regression.h"

#ifndef VERUP_CAMPAIGN_DEFAULT_SECONDS
// Defined only if the build has not set it, so a slower build can pass a smaller number.
// VERUP_CAMPAIGN_SECONDS still overrides either value when the test runs.
#define VERUP_CAMPAIGN_DEFAULT_SECONDS 45
#endif

namespace verup::campaign {
namespace {

// Set by main before the tests start and read by the randomised test. It counts only while
// g_haveSeed is true, because 0 is itself a seed that can be asked for.
std::uint64_t g_seed = 0;
bool g_haveSeed = false;

// An unset and an empty variable both give the fallback. Otherwise the leading decimal digits are
// taken, so "250" gives 250, and text that starts with no digit gives 0, not the fallback.
std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    return std::strtoull(v, nullptr, 10);
}

// The campaign passes events as false to keep its output short. The replay of one seed, and a
// regression seed that fails, pass true and get the adapter's record as well.
void PrintRun(const Scenario& s, const RunResult& r, bool events) {
    std::printf("%s\n  outcome %s after %.1f s virtual; verdict %s\n", Describe(s).c_str(), OutcomeName(r.outcome),
                static_cast<double>(r.virtualMs) / 1000.0, r.completeAndCorrect ? "complete and correct" : "not complete");
    for (const auto& v : r.violations) std::printf("  VIOLATION: %s\n", v.c_str());
    if (events)
        for (const auto& e : r.simEvents) std::printf("    | %s\n", e.c_str());
}

TEST(Campaign, RandomisedWholeUpdatesKeepEveryInvariant) {
    // A replay leaves before the loop, so it has no time limit and does not touch
    // campaign-summary.txt.
    if (g_haveSeed) {
        const Scenario s = Draw(g_seed);
        const RunResult r = RunScenario(s);
        PrintRun(s, r, true);
        EXPECT_TRUE(r.violations.empty()) << "seed " << g_seed;
        return;
    }
    const char* baseEnv = std::getenv("VERUP_CAMPAIGN_BASE");
    std::uint64_t base = 1;
    // The word has to be caught before EnvNumber, which would read "time" as 0. The remainder
    // keeps a clock base below 10^12, short enough to copy from the output into --seed.
    if (baseEnv != nullptr && std::strcmp(baseEnv, "time") == 0)
        base = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000000ull;
    else
        base = EnvNumber("VERUP_CAMPAIGN_BASE", 1);
    const double seconds = static_cast<double>(EnvNumber("VERUP_CAMPAIGN_SECONDS", VERUP_CAMPAIGN_DEFAULT_SECONDS));
    const std::uint64_t maxRuns = EnvNumber("VERUP_CAMPAIGN_RUNS", 10000000);

    // The steady clock measures the time limit, so setting the system clock during a run neither
    // shortens nor stretches the campaign.
    const auto start = std::chrono::steady_clock::now();
    std::map<std::string, int> outcomes;
    std::vector<std::uint64_t> failed;
    std::uint64_t runs = 0, benign = 0, complete = 0;
    std::int64_t longest = 0, virtualTotal = 0;
    std::uint64_t longestSeed = 0;
    double wall = 0;
    while (runs < maxRuns) {
        // Seeds are consecutive: base 1 and three runs use 1, 2 and 3. That is why the summary can
        // name them as a plain range, and the same base covers the same scenarios again.
        const std::uint64_t seed = base + runs;
        const Scenario s = Draw(seed);
        const RunResult r = RunScenario(s);
        ++runs;
        ++outcomes[OutcomeName(r.outcome)];
        benign += s.benign;
        complete += r.completeAndCorrect;
        virtualTotal += r.virtualMs;
        // The simulated wait for the version answer is drawn with the scenario and says nothing
        // about the engine's speed, so it is taken off. A run of 500000 ms with a 200000 ms wait
        // counts as 300000.
        if (r.virtualMs - s.versionAnswerMs > longest) {
            longest = r.virtualMs - s.versionAnswerMs;  // the replay included
            longestSeed = seed;
        }
        if (!r.violations.empty()) {
            failed.push_back(seed);
            // Scenarios and violations are printed for the first five failures only; later ones
            // get just the line with their seed.
            if (failed.size() <= 5) PrintRun(s, r, false);
            std::printf("campaign: FAILED seed %llu (replay alone: campaign_test --seed %llu)\n",
                        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
        }
        // Checked after the run, so even a limit of 0 seconds lets one run finish, and the last
        // run may go past the limit. Fifty failures also end the campaign.
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (wall >= seconds || failed.size() >= 50) break;
    }
    std::ostringstream sum;
    // Wall time is cut to one decimal, 12.37 becoming 12.3, and virtual milliseconds are divided
    // down to whole hours.
    sum << "campaign: " << runs << " runs, seeds " << base << ".." << base + runs - 1 << " (generator " << kGeneratorVersion
        << "), wall " << static_cast<int>(wall * 10) / 10.0 << " s, virtual " << virtualTotal / 3600000 << " h; "
        << benign << " benign; " << complete << " complete and correct by the adapter's verdict\n";
    sum << "campaign: outcomes:";
    for (const auto& [name, n] : outcomes) sum << " " << name << " " << n << ";";
    sum << "\ncampaign: longest run " << longest / 1000 << " s virtual without the user's time to answer (seed "
        << longestSeed << "), bound " << kRunBoundMs / 60000 << " min + 100 s per listing line\n";
    sum << "campaign: " << failed.size() << " seeds failed";
    for (auto f : failed) sum << " " << f;
    sum << "\n";
    std::printf("%s", sum.str().c_str());
    // The unnamed stream closes at the end of this statement, so the summary is on disk before the
    // expectation below can fail. An earlier summary is overwritten.
    std::ofstream("campaign-summary.txt") << sum.str();
    EXPECT_TRUE(failed.empty()) << failed.size() << " seeds failed; replay one with --seed N";
}

TEST(Campaign, RegressionTable) {
    int n = 0;
    for (const auto& r : kRegressionSeeds) {
        if (r.found == nullptr) break;
        // Each seed under the generator it was found with.
        ASSERT_LE(r.generator, kGeneratorVersion) << "seed " << r.seed << " belongs to an unknown generator";
        const Scenario s = Draw(r.seed, r.generator);
        const RunResult res = RunScenario(s);
        if (!res.violations.empty()) PrintRun(s, res, true);
        EXPECT_TRUE(res.violations.empty()) << "regression seed " << r.seed << ": " << r.found;
        ++n;
    }
    std::printf("campaign: regression table: %d seeds replayed\n", n);
}

}  // namespace
}  // namespace verup::campaign

int main(int argc, char** argv) {
    using namespace verup::campaign;
    // Collects what is left for GoogleTest, argv[0] included, so that its own flags such as
    // --gtest_filter still work beside --seed.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // The number is consumed together with the option. A --seed at the very end has no number
        // and goes on to GoogleTest like other arguments.
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            g_seed = std::strtoull(argv[++i], nullptr, 10);
            g_haveSeed = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    // The command line wins: the variable is looked at only when no --seed was given.
    if (!g_haveSeed && std::getenv("VERUP_CAMPAIGN_SEED") != nullptr) {
        g_seed = EnvNumber("VERUP_CAMPAIGN_SEED", 0);
        g_haveSeed = true;
    }
    // InitGoogleTest takes the count by pointer, since it removes the flags it recognises, so it
    // needs a variable of its own.
    int n = static_cast<int>(rest.size());
    ::testing::InitGoogleTest(&n, rest.data());
    return RUN_ALL_TESTS();
}
