#pragma once
// The fault campaign: whole update runs of the engine against the simulated adapter on the
// virtual clock, each drawn from one seed (image, settings listing, the adapter's timing, faults
// at random moments, the user's answers), and the invariants every run must keep, with the
// simulator's verdict as the oracle.
//
// A seed always draws the same scenario: the generator below must not change what an existing
// seed means (the regression table names seeds). New kinds of draws go behind the existing ones,
// under a new generator version.

#include <cstdint>
#include <string>
#include <vector>

#include "TaSim.h"

namespace verup::campaign {

// 2: listings with indexed settings (the two ISDN numbers "AT%B1=", "AT%B2="), page headers (lines
// that are not commands), and faults on the read-back step (a number clamped or not kept, the
// listing refused once), drawn behind everything generator 1 draws.
constexpr int kGeneratorVersion = 2;

// splitmix64: small, fast, and the same on every platform and standard library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    // lo..hi, both included.
    std::int64_t Range(std::int64_t lo, std::int64_t hi);
    bool Chance(int percent) { return Range(1, 100) <= percent; }
    double Fraction() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

enum class Outcome {
    Complete,          // "完了"
    ReplayFailed,      // the replay-failure message
    WrongProduct,
    BadResponse,       // the invalid-response message
    NoResponse,
    UpdateFailed,      // "バージョンアップに失敗しました。"
    VersionMismatch,
    NoRestart,         // the restart could not be confirmed (program ends)
    PortFailed,        // a stage's text with the system's reason behind it
    CommandNotTaken,   // a stage's text with "回線がコマンドを受け付けませんでした。"
    Declined,          // the user said "いいえ": no message
    Cancelled,         // the user confirmed the cancel question: no message before the erase, from
                       // the erase on the message that names the settings backup
    ImageRefused,      // the image holds no program the start record can announce: nothing is sent
    Other,
};
const char* OutcomeName(Outcome o);

struct CancelPress {
    std::int64_t atMs;       // from the start of the run
    std::int64_t answerMs;   // the answer this long after the question appeared
    bool yes;
};

struct Scenario {
    std::uint64_t seed = 0;
    // The image.
    std::string imageVer, imageId, addr8;
    std::vector<std::uint8_t> payload;
    // The adapter, its timing and its faults.
    tasim::Config cfg;
    int baud = 115200;          // 38,400 or 115,200 bit/s
    bool chop = false;          // the driver takes only part of each write
    int zeroPerMille = 0;
    // The user.
    bool versionYes = true;
    std::int64_t versionAnswerMs = 0;
    std::vector<CancelPress> cancels;
    // What was drawn, for the report.
    std::vector<std::string> notes;
    // No fault, every time inside its limit, the user says "はい" and never cancels: the
    // outcome is known beforehand.
    bool benign = true;
    Outcome expected = Outcome::Complete;
    // A setting the adapter answers "OK" and then does not hold as sent (clamped or not kept):
    // a benign run must end as settings not restored, and the adapter's verdict must see it.
    bool settingLost = false;
    int generator = kGeneratorVersion;
};

// The scenario of a seed under a generator version (kGeneratorVersion, or an earlier one for the
// seeds of the regression table).
Scenario Draw(std::uint64_t seed, int generator = kGeneratorVersion);

struct RunResult {
    Outcome outcome = Outcome::Other;
    std::vector<std::string> violations;   // broken invariants; empty when the run kept them all
    std::int64_t virtualMs = 0;            // from "実行" to the end of the run
    bool completeAndCorrect = false;       // the simulator's verdict
    std::string box;                       // the final message, if any
    std::vector<std::string> simEvents;    // the simulator's record of the exchange
    std::size_t traceSize = 0;
};

// Runs the scenario from "実行" to its end and checks every invariant.
RunResult RunScenario(const Scenario& s);

// The longest a run may take in virtual time, the user's own time to answer and the replay not
// counted (the replay adds up to five sends of 20 s for each line of the listing).
constexpr std::int64_t kRunBoundMs = 30LL * 60 * 1000;

std::string Describe(const Scenario& s);

}  // namespace verup::campaign
