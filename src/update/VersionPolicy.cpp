// The command line's version policy, before the version question: a fleet's rerun leaves an
// adapter that already runs the image's version alone, and an older image needs a person's word
// or --allow-older.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

namespace {

// "d.dd" as a number (2.10 is 210); nothing for any other form.
std::optional<int> VersionNumber(std::string_view v) {
    if (v.size() != 4 || v[1] != '.') return std::nullopt;
    for (std::size_t i : {0u, 2u, 3u})
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
    return (v[0] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0');
}

}  // namespace

std::optional<int> CompareFirmwareVersions(std::string_view a, std::string_view b) {
    const auto x = VersionNumber(a);
    const auto y = VersionNumber(b);
    if (!x || !y) return std::nullopt;
    return *x - *y;
}

bool Engine::DecidedByVersionPolicy(Question& q) {
    if (!version_policy_.active || Run_mode != RunMode::Update) return false;
    VersionDecision d{q.currentVersion, q.newVersion, "update"};
    bool ended = false;
    const std::optional<int> order = CompareFirmwareVersions(Bpg_ver, Ta_ver);
    // An unfinished earlier update keeps the question: its run must be finished or declined.
    if (Ta_ver == Bpg_ver && !PreviousRun()) {
        d.decision = version_policy_.reinstall ? "reinstall" : "already-current";
    } else if (order && *order < 0) {
        d.decision = version_policy_.allowOlder ? "older-allowed" : version_policy_.canAsk ? "older-asked" : "older-refused";
        q.olderImage = d.decision == "older-asked";
    }
    run_log_.Note("version policy: adapter " + RunLog::Escape(Ta_ver) + ", image " + RunLog::Escape(Bpg_ver) + ": " +
                  d.decision);
    view_.VersionDecided(d);
    if (d.decision == "already-current") {
        EndRun(RunOutcome::AlreadyCurrent, std::string(text::kAlreadyCurrent) + q.currentVersion + text::kAlreadyCurrentEnd,
               text::kCapDone, Icon::Information);
        ended = true;
    } else if (d.decision == "older-refused") {
        EndRun(RunOutcome::Declined,
               std::string(text::kOlderImageRefused) + "\r\n" + text::kCurrentVersionIs + q.currentVersion + "\r\n" +
                   text::kImageVersionIs + q.newVersion + "\r\n" + text::kOlderImageHint,
               text::kCapError);
        ended = true;
    }
    return ended;
}

}  // namespace verup
