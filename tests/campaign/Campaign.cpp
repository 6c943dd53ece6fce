/*
 * Draws a whole firmware update scenario from a seed, plays it against a simulated adapter in
 * virtual time and judges the run. Draw settles the adapter's behaviour, the image, the faults and
 * the user's actions, together with the outcome a benign run must reach; Describe puts that into
 * words. RunScenario connects the engine to the simulator through a port that can cut writes short
 * and one that records them, and lets the virtual clock run until the engine stops. The verdict
 * compares what the engine showed, kept and sent with what the adapter received and now holds.
 * Broken rules are collected as text in the result rather than thrown, so one run can report
 * several.
 */
#include "Campaign.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "ChoppyPort.h"
#include "SimPort.h"
#include "support/ImageFile.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "update/Engine.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup::campaign {

using tasim::Config;
using tasim::Step;

// Adds a fixed odd constant to the state and returns a scrambled copy of the sum, so the stored
// state itself is never scrambled. The arithmetic is unsigned and wraps at 64 bits, which the
// sequence relies on. Equal seeds give equal sequences.
std::uint64_t Rng::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Both ends are included: Range(0, 9) has a span of 10 and returns 0 plus a remainder of 0 to 9.
// An empty or reversed range returns lo and draws nothing, so it does not move the sequence on.
// The difference hi - lo must fit in 64 signed bits.
std::int64_t Rng::Range(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>(Next() % span);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an outcome is added. The "?" is reached only by a value that is none of the listed ones.
const char* OutcomeName(Outcome o) {
    switch (o) {
        case Outcome::Complete: return "complete";
        case Outcome::ReplayFailed: return "replay-failed";
        case Outcome::WrongProduct: return "wrong-product";
        case Outcome::BadResponse: return "invalid-response";
        case Outcome::NoResponse: return "no-response";
        case Outcome::UpdateFailed: return "update-failed";
        case Outcome::VersionMismatch: return "version-mismatch";
        case Outcome::NoRestart: return "no-restart";
        case Outcome::PortFailed: return "port-failed";
        case Outcome::CommandNotTaken: return "command-not-taken";
        case Outcome::Declined: return "declined";
        case Outcome::Cancelled: return "cancelled";
        case Outcome::ImageRefused: return "image-refused";
        case Outcome::Other: return "other";
    }
    return "?";
}

// --- drawing a scenario ---------------------------------------------------------------------------

namespace {

std::string Digit(Rng& r, int lo = 0, int hi = 9) { return std::to_string(r.Range(lo, hi)); }

// Gives versions such as "4.07". The first digit is 1 to 9, so the text "0.0" cannot occur in one;
// RunScenario looks for exactly that text to decide which loader command to expect, and Draw makes
// such versions on purpose elsewhere.
std::string DigitVersion(Rng& r) { return Digit(r, 1, 9) + "." + Digit(r) + Digit(r); }

// Ten forms, equally likely. One of them puts two S registers on a single line, and that is also
// the longest, at 16 characters ("ATS99=255S99=255"); the padding of the near-limit listing in
// Draw leaves room for a line of that size.
std::string SettingLine(Rng& r) {
    switch (r.Range(0, 9)) {
        case 0: return "ATS" + std::to_string(r.Range(0, 99)) + "=" + std::to_string(r.Range(0, 255));
        case 1: return "AT&D" + Digit(r, 0, 3);
        case 2: return "AT&C" + Digit(r, 0, 1);
        case 3: return "AT\\N" + Digit(r, 0, 5);
        case 4: return "AT%C" + Digit(r, 0, 3);
        case 5: return "ATB" + Digit(r, 0, 1) + "L" + Digit(r, 0, 3);
        case 6: return "AT&K" + Digit(r, 0, 4);
        case 7: return "AT\\V" + Digit(r, 0, 2);
        case 8: return "ATS" + std::to_string(r.Range(0, 99)) + "=" + std::to_string(r.Range(0, 255)) + "S" +
                       std::to_string(r.Range(0, 99)) + "=" + std::to_string(r.Range(0, 255));
        default: return "AT%B" + std::to_string(r.Range(0, 115200));
    }
}

// Four times in five a line of the E, M, Q, V and X settings; the remaining fifth is split evenly
// between "ATZ" and an ordinary setting line.
std::string FirstLine(Rng& r) {
    if (r.Chance(80)) return "ATE" + Digit(r, 0, 2) + "M" + Digit(r, 0, 2) + "Q" + Digit(r, 0, 2) + "V" + Digit(r, 0, 2) + "X" + Digit(r, 0, 4);
    if (r.Chance(50)) return "ATZ";
    return SettingLine(r);
}

// Lines with no line equal to the one before it (a line sent twice in a row is a resend).
void AddLine(std::vector<std::string>& lines, const std::string& l) {
    // A repeated line is dropped, not drawn again, so a listing can end up shorter than the number
    // of lines asked for. The check of the replay in RunScenario needs this rule: only without
    // equal neighbours does a line seen twice in a row mean a resend.
    if (!lines.empty() && lines.back() == l) return;
    lines.push_back(l);
}

// Counts the listing's own lines with their line ends only. Callers add 6 bytes for the rest of
// the reply before they compare the result with a reply size.
std::size_t ListingBytes(const std::vector<std::string>& lines, const std::string& end) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.size() + end.size();
    return n;
}

// Relies on Step counting up from 0 without gaps as far as Replay. A step declared behind Replay
// is never drawn here, so a new step's place in the enumeration decides whether the random faults
// can hit it.
Step AnyStep(Rng& r) { return static_cast<Step>(r.Range(0, static_cast<int>(Step::Replay))); }

// Steps answered in AT command mode, where an adapter may answer "ERROR".
Step AtStep(Rng& r) {
    const Step steps[] = {Step::Start, Step::Ident, Step::Version, Step::Listing, Step::Mlr, Step::MlrBack,
                          Step::Back, Step::NewVersion};
    // The upper bound 7 is the last index of the eight steps above; it has to change together with
    // the list.
    return steps[r.Range(0, 7)];
}

// One to sixteen bytes of any value, zero and carriage return included. They are appended one at a
// time to a std::string, so a zero byte does not end the text, and the notes pass them through
// Escape.
std::string NoiseBytes(Rng& r) {
    std::string s;
    const auto n = r.Range(1, 16);
    for (std::int64_t i = 0; i < n; ++i) s.push_back(static_cast<char>(r.Range(0, 255)));
    return s;
}

}  // namespace

// The scenario depends on the order of the draws: a draw added, removed or moved changes
// everything behind it for the same seed. That is why the additions of generator 2 stand after the
// user's actions: a seed drawn with generator 1 is not disturbed by them, and generator 2 starts
// from the same base scenario.
Scenario Draw(std::uint64_t seed, int generator) {
    Rng r(seed);
    Scenario s;
    s.seed = seed;
    s.generator = generator;
    Config& c = s.cfg;
    auto note = [&](const std::string& t) { s.notes.push_back(t); };
    // Besides noting the fault it takes the scenario out of the benign ones, so RunScenario no
    // longer holds the run to the expected outcome. A disturbance whose result is known in advance
    // must use note instead, as the read-back faults further down do.
    auto fault = [&](const std::string& t) {
        s.benign = false;
        note("fault: " + t);
    };

    // --- the adapter's identity and the image's ------------------------------------------------
    std::string adapterId = "RV" + std::to_string(r.Range(100, 999));
    std::string imageId = adapterId;
    std::string adapterVer = DigitVersion(r);
    std::string imageVer = DigitVersion(r);
    // Says whether the run ought to accept this image for this adapter. It changes nothing in the
    // simulation and only steers the expected outcome at the end.
    bool fits = true;
    const auto kind = r.Range(0, 99);
    // The bands are percentages: 60 for the same product with digit versions, 10 for versions with
    // letters on both sides, 4 for a letter in the image's version only, and 26 for product IDs
    // that differ. Some differing IDs still fit, so fits is cleared branch by branch and not by
    // comparing the IDs.
    if (kind < 60) {
        if (r.Chance(15)) adapterVer = "0.0" + Digit(r);  // enters the loader with "AT&Vlup" CR
        note("same product, digit versions");
    } else if (kind < 66) {
        adapterVer = "2.1A";
        imageVer = "2.1A";
        note("same product, letter versions alike");
    } else if (kind < 70) {
        adapterVer = "2.1A";
        imageVer = "2.1B";
        fits = false;
        note("same product, letter versions differ");
    } else if (kind < 74) {
        // Only the last digit gives way to the letter: "4.07" becomes "4.0A".
        imageVer = imageVer.substr(0, 3) + "A";
        fits = false;
        note("same product, adapter digit, image letter");
    } else if (kind < 80) {
        adapterId = "RV230";
        imageId = "RV450";
        note("RV230 adapter, RV450 image");
    } else if (kind < 86) {
        // Both IDs get the same four digits, for example TA1234 and XB1234. fits stays true, so
        // the run is expected to go through although the prefixes differ.
        const std::string tail = std::to_string(r.Range(1000, 9999));
        adapterId = "TA" + tail;
        imageId = "XB" + tail;
        note("other product, same last four characters");
    } else if (kind < 92) {
        // Takes the next number and wraps within 100 to 999, so the two IDs can never be equal:
        // RV230 gives RV231, and RV999 gives (999 - 100 + 1) % 900 + 100 = 100, that is RV100.
        imageId = "RV" + std::to_string((std::stoi(adapterId.substr(2)) - 100 + 1) % 900 + 100);
        fits = false;
        note("other product");
    } else if (kind < 95) {
        adapterId = "RV450";
        imageId = "RV230";
        fits = false;
        note("RV450 adapter, RV230 image");
    } else {
        // The image keeps the ordinary RV number drawn at the start, so the two IDs cannot agree.
        adapterId = "LONGPRODUCTID" + std::to_string(r.Range(100, 999));  // 16 characters
        fits = false;
        note("adapter's product ID of 16 characters");
    }
    c.productId = adapterId;
    c.version = adapterVer;
    c.newVersion = imageVer;
    s.imageVer = imageVer;
    s.imageId = imageId;
    // Eight hexadecimal digits and the terminating zero. The value is masked to 24 bits, so the
    // first two digits are always 00, as in "001A2B3C"; RunScenario reads the text back in pairs
    // to build the start record it expects.
    char addr[9];
    std::snprintf(addr, sizeof addr, "%08X", static_cast<unsigned>(r.Next() & 0xFFFFFFu));
    s.addr8 = addr;
    c.firmArea = r.Chance(25);
    // The refusal is considered only for an adapter with the second area in use; without firmArea
    // the second condition is not evaluated at all.
    c.mlrError = c.firmArea && r.Chance(20);
    c.identBareFirst = r.Chance(15);
    if (r.Chance(10)) c.loaderName = "RV118";
    s.baud = r.Range(0, 1) == 0 ? 38400 : 115200;

    // --- the payload ----------------------------------------------------------------------------
    const auto sizeKind = r.Range(0, 99);
    std::size_t size;
    // Three in a hundred payloads have fewer than 4 bytes, too few for the start record, and must
    // be refused. Of the rest, 60 in a hundred go up to 3000 bytes, 25 up to 30000 and 12 up to
    // 200000, so long transfers occur without making up most of the runs.
    if (sizeKind < 3) size = static_cast<std::size_t>(r.Range(0, 3));
    else if (sizeKind < 63) size = static_cast<std::size_t>(r.Range(4, 3000));
    else if (sizeKind < 88) size = static_cast<std::size_t>(r.Range(3001, 30000));
    else size = static_cast<std::size_t>(r.Range(30001, 200000));
    s.payload.resize(size);
    // One draw per byte, of which the top eight bits are used. The payload's size therefore
    // decides where in the sequence the listing and everything after it begin.
    for (auto& b : s.payload) b = static_cast<std::uint8_t>(r.Next() >> 56);
    c.expectedPayload = s.payload;

    // --- the settings listing ---------------------------------------------------------------------
    c.listingLineEnd = r.Chance(70) ? "\r\n" : "\r";
    std::vector<std::string> lines;
    const auto listKind = r.Range(0, 99);
    // Ten in a hundred listings are empty, 15 have one to three lines, 60 have up to 61, and 15
    // are filled up to around the size at which a reply becomes too long.
    if (listKind < 10) {
        note("empty listing");
    } else if (listKind < 25) {
        AddLine(lines, FirstLine(r));
        for (auto n = r.Range(0, 2); n > 0; --n) AddLine(lines, SettingLine(r));
    } else if (listKind < 85) {
        AddLine(lines, FirstLine(r));
        for (auto n = r.Range(2, 60); n > 0; --n) AddLine(lines, SettingLine(r));
    } else {
        // A reply (listing and "OK") of about the receive limit.
        const auto target = static_cast<std::size_t>(r.Range(9900, 10100));
        // Whole setting lines are added until fewer than about 24 bytes are left, and one last
        // line is then padded with digits to meet the target. With a target of 10000, CR LF and
        // 9975 bytes of lines, have is 9983, the last line grows to 17 characters and the reply
        // comes to 9975 + 17 + 2 + 6 = 10000 bytes.
        AddLine(lines, FirstLine(r));
        while (ListingBytes(lines, c.listingLineEnd) + 6 + 24 < target) AddLine(lines, SettingLine(r));
        const std::size_t have = ListingBytes(lines, c.listingLineEnd) + 6 + c.listingLineEnd.size();
        std::string last = "ATS99=";
        while (have + last.size() < target) last.push_back(static_cast<char>('0' + r.Range(0, 9)));
        AddLine(lines, last);
        note("listing reply of " + std::to_string(ListingBytes(lines, c.listingLineEnd) + 6) + " bytes");
    }
    c.settings = lines;
    c.factorySettings = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0", "AT&F" + Digit(r)};
    std::size_t replyBytes = ListingBytes(lines, c.listingLineEnd) + 6;

    // --- the adapter's timing, inside every limit -------------------------------------------------
    c.replyDelayMs = static_cast<int>(r.Range(1, 150));
    c.restartMs = static_cast<int>(r.Range(2000, 70000));
    c.mlrRestartMs = static_cast<int>(r.Range(500, 150000));
    // Drawn before the step time, which is derived from it: 30 asterisks allow at most 466 ms
    // each, 13980 ms together, while 3 allow up to 4666 ms each.
    c.eraseStars = static_cast<int>(r.Range(3, 30));
    // "COM" must follow the third asterisk within the erase's 15 s.
    c.eraseStepMs = static_cast<int>(r.Range(5, 14000 / c.eraseStars));
    c.loadResultDelayMs = static_cast<int>(r.Range(10, 5000));

    // --- faults -----------------------------------------------------------------------------------
    const int faults = r.Chance(35) ? 0 : static_cast<int>(r.Range(1, 4));
    for (int i = 0; i < faults; ++i) {
        switch (r.Range(0, 13)) {
            case 0: {
                c.silenceFrom = AnyStep(r);
                fault(std::string("silent from ") + tasim::StepName(c.silenceFrom));
                break;
            }
            case 1: {
                const Step st = AnyStep(r);
                c.noiseBefore.emplace_back(st, NoiseBytes(r));
                fault(std::string("noise before ") + tasim::StepName(st) + ": " + tasim::TaSim::Escape(c.noiseBefore.back().second));
                break;
            }
            case 2: {
                // The members of a braced list are evaluated from left to right, so step, delay
                // and bytes are always drawn in this order. A call with the same expressions as
                // arguments in parentheses would not promise that.
                Config::NoiseAfter n{AnyStep(r), static_cast<int>(r.Range(0, 5000)), NoiseBytes(r)};
                fault(std::string("noise ") + std::to_string(n.afterMs) + " ms after " + tasim::StepName(n.step) + ": " +
                      tasim::TaSim::Escape(n.bytes));
                c.noiseAfter.push_back(n);
                break;
            }
            case 3: {
                const Step st = AnyStep(r);
                // One or two cuts in the reply of the same step, each with its own place and
                // pause. The note shortens the place to two decimals, so 0.374512 reads as 0.37.
                for (auto n = r.Range(1, 2); n > 0; --n) {
                    Config::SplitAt sp{st, r.Fraction(), static_cast<int>(r.Range(1, 800))};
                    c.splits.push_back(sp);
                    fault(std::string("reply of ") + tasim::StepName(st) + " cut at " + std::to_string(sp.at).substr(0, 4) +
                          ", rest " + std::to_string(sp.gapMs) + " ms later");
                }
                break;
            }
            case 4: {
                c.banner = "\r\nBOOT V" + Digit(r) + "." + Digit(r) + Digit(r) + "\r\nSYSTEM START\r\n";
                fault("start-up banner after each restart");
                break;
            }
            case 5: {
                Config::CtsOff w{AnyStep(r), static_cast<int>(r.Range(0, 3000)), static_cast<int>(r.Range(10, 70000))};
                c.ctsOff.push_back(w);
                fault(std::string("CTS off ") + std::to_string(w.afterMs) + " ms after " + tasim::StepName(w.step) + " for " +
                      std::to_string(w.durationMs) + " ms");
                break;
            }
            case 6: {
                c.ctsBusyEvery = static_cast<int>(r.Range(50, 5000));
                c.ctsBusyMs = static_cast<int>(r.Range(5, 500));
                fault("CTS off for " + std::to_string(c.ctsBusyMs) + " ms after every " + std::to_string(c.ctsBusyEvery) +
                      " payload bytes");
                break;
            }
            case 7: {
                // Partial writes are a matter of the line and not of the adapter, so they are kept
                // in the scenario beside the configuration; RunScenario hands them to the port in
                // front of the simulator.
                s.chop = true;
                s.zeroPerMille = static_cast<int>(r.Range(0, 3));
                fault("partial writes (" + std::to_string(s.zeroPerMille) + " in 1000 take nothing)");
                break;
            }
            case 8: {
                if (r.Chance(50)) {
                    c.loadErr = true;
                    fault("LOADERR at the end of the payload");
                } else {
                    // Both ends are possible: 0 means before any payload byte counts, and the full
                    // size means after the last one.
                    c.loadErrAfter = static_cast<long>(r.Range(0, static_cast<std::int64_t>(size)));
                    fault("LOADERR after " + std::to_string(c.loadErrAfter) + " payload bytes");
                }
                break;
            }
            case 9: {
                const Step st = AtStep(r);
                c.errorOnce.insert(st);
                fault(std::string("first reply of ") + tasim::StepName(st) + " is ERROR");
                break;
            }
            case 10: {
                if (r.Chance(60)) {
                    c.unplugAt = AnyStep(r);
                    c.unplugDelayMs = static_cast<int>(r.Range(0, 3000));
                    fault(std::string("unplugged ") + std::to_string(c.unplugDelayMs) + " ms after " + tasim::StepName(c.unplugAt));
                } else {
                    c.unplugAfterBytes = static_cast<long>(r.Range(0, static_cast<std::int64_t>(size)));
                    fault("unplugged after " + std::to_string(c.unplugAfterBytes) + " payload bytes");
                }
                break;
            }
            case 11: {
                // Counted from 0, while the note counts from 1. The range reaches two past the
                // listing's last index: with 5 settings it runs from 0 to 6, so the drawn number
                // need not belong to one of them.
                const int line = static_cast<int>(r.Range(0, static_cast<std::int64_t>(lines.size()) + 1));
                c.replayErrorAt.insert(line);
                fault("replayed line " + std::to_string(line + 1) + " answered ERROR");
                break;
            }
            case 12: {
                // Only the version the adapter will report changes. s.imageVer keeps the version
                // written into the image, and the checks after the run go by that one.
                c.newVersion = "9.9" + Digit(r);
                fault("reports version " + c.newVersion + " after the update");
                break;
            }
            default: {
                // A time around its limit.
                switch (r.Range(0, 7)) {
                    case 0: c.replyDelayMs = static_cast<int>(r.Range(2700, 3300)); break;
                    case 1: c.extraDelayMs[Step::Start] = static_cast<int>(r.Range(4700, 5300)); break;
                    case 2: c.extraDelayMs[Step::Listing] = static_cast<int>(r.Range(5700, 6300)); break;
                    case 3: c.restartMs = static_cast<int>(r.Range(70000, 90000)); break;
                    case 4: c.mlrRestartMs = static_cast<int>(r.Range(160000, 200000)); break;
                    // Replaces the step time that was matched to the number of asterisks, so the
                    // total held under 14 s above no longer applies.
                    case 5: c.eraseStepMs = static_cast<int>(r.Range(14500, 16000)); break;
                    case 6: c.loadResultDelayMs = static_cast<int>(r.Range(58000, 62000)); break;
                    default: c.extraDelayMs[Step::Replay] = static_cast<int>(r.Range(19500, 20500)); break;
                }
                fault("a time around its limit (reply " + std::to_string(c.replyDelayMs) + ", restart " +
                      std::to_string(c.restartMs) + ", AT%MLR restart " + std::to_string(c.mlrRestartMs) + ", erase step " +
                      std::to_string(c.eraseStepMs) + ", LOADCOMP " + std::to_string(c.loadResultDelayMs) + " ms)");
                break;
            }
        }
    }

    // --- the user ------------------------------------------------------------------------------
    s.versionYes = r.Chance(92);
    const auto think = r.Range(0, 99);
    // Seven answers in ten come within 3 s, a quarter within two minutes and the rest within half
    // an hour. RunScenario adds this time to its bound, so a slow user is not taken for a run that
    // hangs.
    s.versionAnswerMs = think < 70 ? r.Range(0, 3000) : think < 95 ? r.Range(3000, 120000) : r.Range(120000, 1800000);
    if (!s.versionYes) {
        s.benign = false;
        note("the user answers the version question with \"いいえ\"");
    }
    if (r.Chance(20)) {
        for (auto n = r.Range(1, 2); n > 0; --n) {
            // A press is drawn without knowing how long the run will last, so it may come when
            // there is nothing to cancel; RunScenario then drops it. The scenario still counts as
            // not benign, since the outcome depends on the moment of the press.
            CancelPress p{r.Range(0, 400000), r.Range(0, 60000), r.Chance(50)};
            s.cancels.push_back(p);
            note("\"中止\" at " + std::to_string(p.atMs) + " ms, answered " + (p.yes ? "\"はい\"" : "\"いいえ\"") + " " +
                 std::to_string(p.answerMs) + " ms later");
        }
        s.benign = false;
    }

    // --- generator 2: indexed settings, page headers, faults on the read-back ---------------------
    bool readBackRefused = false;
    // The size condition keeps out the listings padded to around the limit, where additional lines
    // and headers would change which side of the limit they fall on. An empty listing has no first
    // line to insert behind.
    if (generator >= 2 && !lines.empty() && replyBytes < 9000) {
        // The adapter's two ISDN numbers, two settings of one command, somewhere behind the
        // first line.
        bool numbers = false;
        if (r.Chance(50)) {
            numbers = true;
            // The place is never 0, so the first line stays first. The second number is placed in
            // the list already grown by the first and may land in front of it. AddLine is not
            // needed here: no other drawn line has "AT%B" followed by a number and "=", so no
            // equal neighbours arise.
            for (int n = 1; n <= 2; ++n) {
                std::string number = "03";
                for (int d = 0; d < 8; ++d) number += Digit(r);
                const auto at = static_cast<std::size_t>(r.Range(1, static_cast<std::int64_t>(lines.size())));
                lines.insert(lines.begin() + static_cast<long>(at), "AT%B" + std::to_string(n) + "=" + number);
            }
            note("the listing holds AT%B1= and AT%B2=");
        }
        // A page header behind every few lines: not a command, never to be sent.
        if (r.Chance(30)) {
            c.pageHeader = "*** " + adapterId + " SETTINGS ***";
            c.pageLines = static_cast<int>(r.Range(2, 10));
            note("a page header behind every " + std::to_string(c.pageLines) + " lines");
        }
        // Faults on the read-back step.
        const auto readBack = r.Range(0, 99);
        // With the two numbers present, 15 in a hundred scenarios change one, 15 lose one and 5
        // refuse the second listing. Without them the first two conditions fail, so the refusal
        // takes the whole range below 35. benign is left alone here, because the run must notice
        // each of these and end as settings not restored.
        if (numbers && readBack < 15) {
            c.clampSettings.emplace_back("AT%B" + Digit(r, 1, 2) + "=", "0000000000");
            s.settingLost = true;
            note("fault (read-back): " + c.clampSettings.back().first + " answered OK and kept as 0000000000");
        } else if (numbers && readBack < 30) {
            c.ignoreSettings.push_back("AT%B" + Digit(r, 1, 2) + "=");
            s.settingLost = true;
            note("fault (read-back): " + c.ignoreSettings.back() + " answered OK and not kept");
        } else if (readBack < 35) {
            c.errorOnce.insert(Step::Readback);
            readBackRefused = true;
            note("fault (read-back): the listing asked for after the replay is answered ERROR");
        }
        // The configuration took its copy before the numbers were inserted, so it has to be set
        // again.
        c.settings = lines;
        // A header follows each full group of lines except at the very end: 7 lines in groups of 3
        // give 2 headers, 6 lines give only 1. A group size of 0 means no headers and must not
        // reach the division.
        const std::size_t headers =
            c.pageLines > 0 ? (lines.size() - 1) / static_cast<std::size_t>(c.pageLines) : 0;
        replyBytes = ListingBytes(lines, c.listingLineEnd) + 6 + headers * (c.pageHeader.size() + c.listingLineEnd.size());
    }

    // --- what a benign run must end with ---------------------------------------------------------
    // An image the start record cannot announce is refused at "実行", before the adapter is asked.
    // A setting not held as sent, or a listing that cannot be read back, ends as settings not
    // restored.
    if (size < 4) s.expected = Outcome::ImageRefused;
    else if (!fits) s.expected = Outcome::WrongProduct;
    else if (replyBytes > 10000) s.expected = Outcome::BadResponse;
    else if (s.settingLost || readBackRefused) s.expected = Outcome::ReplayFailed;
    else s.expected = Outcome::Complete;
    // expected is set for faulty scenarios too, but a run is held to it only while benign is true.
    // The order of the tests above matters when several apply: a 2-byte payload for the wrong
    // product is expected to be refused as an image, since that happens first.
    return s;
}

// The payload appears only by its length, so the text alone cannot rebuild a scenario; the seed
// and the generator number at its start can, through Draw.
std::string Describe(const Scenario& s) {
    std::ostringstream o;
    o << "seed " << s.seed << " (generator " << s.generator << "): image " << s.imageVer << " " << s.imageId
      << " @" << s.addr8 << ", payload " << s.payload.size() << " bytes; adapter " << s.cfg.productId << " "
      << s.cfg.version << (s.cfg.firmArea ? ", firm area 1" : "") << (s.cfg.mlrError ? ", AT%MLR refused" : "")
      << (s.cfg.identBareFirst ? ", bare OK to ATI3\\I1" : "") << ", listing " << s.cfg.settings.size() << " lines ("
      << (s.cfg.listingLineEnd == "\r" ? "CR" : "CR LF") << "), reply delay " << s.cfg.replyDelayMs << " ms, restart "
      << s.cfg.restartMs << " ms, version answered " << (s.versionYes ? "\"はい\"" : "\"いいえ\"") << " after "
      << s.versionAnswerMs << " ms; " << (s.benign ? "benign, expected " : "expected if benign ")
      << OutcomeName(s.expected);
    for (const auto& n : s.notes) o << "\n    " << n;
    return o.str();
}

// --- running one scenario ---------------------------------------------------------------------------

namespace {

// Between the engine and the line: records every byte the line took, with the phase the run was
// in when it was sent.
class MonitorPort : public Port {
public:
    // The phase is -1 for bytes written while no engine is attached. RunScenario has no command
    // list for that number, so such bytes would be reported.
    struct Sent {
        int phase;
        std::string bytes;
    };
    // Keeps a reference and not a copy, so the inner port must outlive this object.
    explicit MonitorPort(Port& inner) : inner_(inner) {}
    // Set after construction, because the engine itself is constructed with this port.
    const Engine* engine = nullptr;
    std::vector<Sent> sent;
    // Called as the loader entry command or the restart into the second area goes out.
    std::function<void()> onLoader;

    void Open(const std::string& d, int b) override { inner_.Open(d, b); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    void ClearBuffer(bool i, bool o) override { inner_.ClearBuffer(i, o); }
    int Write(const std::uint8_t* data, int count) override {
        // The inner port writes first, and only the n bytes it took are recorded. If it takes 4 of
        // 10, those 4 are stored, and the other 6 appear when the engine sends them again. A
        // result of 0 or less records nothing and does not call onLoader.
        const int n = inner_.Write(data, count);
        if (n > 0) sent.push_back({engine ? engine->Comm_phase : -1, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n))});
        if (n > 0 && onLoader) {
            const std::string_view w(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
            if (w.find("AT&Vlup") != std::string_view::npos || w.find("AT%MLR") != std::string_view::npos) onLoader();
        }
        return n;
    }
    int Read(std::uint8_t* d, int c) override { return inner_.Read(d, c); }
    int InputCount() override { return inner_.InputCount(); }
    int OutputCount() override { return inner_.OutputCount(); }
    int Signals() override { return inner_.Signals(); }
    void Lock(const std::string& d) override { inner_.Lock(d); }
    void Unlock() override { inner_.Unlock(); }

private:
    Port& inner_;
};

// Expects the text without the lines on the backup and the run journal, because most messages are
// compared whole. A comparison by rfind with position 0 asks whether the box starts with the text,
// for messages that go on with details. A box that fits nothing becomes Other, which RunScenario
// reports as a violation.
Outcome Classify(const std::string& box, const std::string& failReason) {
    if (box == text::kComplete) return Outcome::Complete;
    if (box == text::kImageNoPayload) return Outcome::ImageRefused;
    // A cancel (after the erase, the only one that says something) says that the adapter has no
    // working firmware until it is updated again.
    if (box == std::string(text::kCancelled) + "\r\n" + text::kCancelledNoFirmware) return Outcome::Cancelled;
    if (box == text::kReplayFailed) return Outcome::ReplayFailed;
    // A line the adapter refused during the replay: named under the failure.
    if (box.rfind(std::string(text::kReplayFailed) + "\r\n\r\n" + text::kSettingsRefused + "\r\n", 0) == 0)
        return Outcome::ReplayFailed;
    // The listing read back after the replay: unreadable, or not the settings sent.
    if (box == text::kSettingsNotVerified) return Outcome::ReplayFailed;
    if (box.rfind(std::string(text::kReplayFailed) + "\r\n\r\n" + text::kSettingsDiffer, 0) == 0) return Outcome::ReplayFailed;
    if (box == text::kWrongProduct) return Outcome::WrongProduct;
    if (box == text::kBadResponse) return Outcome::BadResponse;
    if (box == text::kNoResponse) return Outcome::NoResponse;
    if (box == text::kUpdateFailed) return Outcome::UpdateFailed;
    if (box == text::kVersionMismatch) return Outcome::VersionMismatch;
    if (box.rfind(text::kNoRestart, 0) == 0) return Outcome::NoRestart;
    if (box.find(text::kCommandNotTaken) != std::string::npos) return Outcome::CommandNotTaken;
    if (box.find("\r\n" + failReason) != std::string::npos) return Outcome::PortFailed;
    return Outcome::Other;
}

// Checks that one phase's stream of bytes is made of the commands it may send, each at most
// `limit` times; a command cut short may only stand at the end of a run that ended for it.
void CheckCommands(const std::string& stream, int phase, const std::vector<std::string>& allowed, int limit,
                   bool cutAllowed, std::vector<std::string>& v) {
    // Takes the stream apart from the front, one whole command at a time. The first entry of
    // allowed that fits is used, so of two commands where one begins with the other, the longer
    // would have to come first. An empty stream passes with a count of 0.
    std::size_t at = 0;
    int count = 0;
    while (at < stream.size()) {
        bool matched = false;
        for (const auto& c : allowed) {
            if (stream.compare(at, c.size(), c) == 0) {
                at += c.size();
                ++count;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // No whole command fits here, so the remainder can only be the beginning of one. Behind an
        // unknown piece there is no telling where the next command starts, so the check stops and
        // reports the remainder once.
        const std::string rest = stream.substr(at);
        bool prefix = false;
        for (const auto& c : allowed) prefix = prefix || c.compare(0, rest.size(), rest) == 0;
        if (!(prefix && cutAllowed))
            v.push_back("phase " + std::to_string(phase) + " sent " + tasim::TaSim::Escape(rest) + ", not a command of that phase");
        break;
    }
    // The count covers all allowed commands of the phase together: with two commands and a limit
    // of 2, each may go once or one of them twice.
    if (count > limit)
        v.push_back("phase " + std::to_string(phase) + " sent its command " + std::to_string(count) + " times (at most " +
                    std::to_string(limit) + ")");
}

}  // namespace

// Builds the bench, plays the scenario, lets time pass beyond the end and then checks the message,
// the adapter's state, the engine's clean-up and the bytes sent. The checks do not stop at the
// first violation, so one cause can show up as several lines in the result.
RunResult RunScenario(const Scenario& s) {
    RunResult res;
    auto& v = res.violations;
    // Shared by all scenarios of the process, which write the same image.bin one after another;
    // two scenarios must not run at the same time in one process.
    static test::TempDir dir("verup_campaign");  // one per process
    std::string payload(s.payload.begin(), s.payload.end());
    const std::string image = test::WriteImageAt(dir / "image.bin", s.imageVer + " " + s.imageId, s.addr8, payload);

    // The settings backup and the run log: a folder of the scenario's own.
    test::TempDir data("verup_campaign_data");
    // Order of construction matters: the ports and the engine refer to objects declared before
    // them, and destruction runs the other way round, so the engine goes before the clock and the
    // ports it uses. Bytes pass from the engine through monitor and chop to sim.
    test::VirtualClock clock;
    tasim::SimPort sim([&clock] { return clock.Now(); }, s.cfg);
    // The seed is altered before use, so the cuts depend on the scenario without repeating the
    // very sequence Draw was fed from.
    tasim::ChoppyPort chop(sim, s.seed ^ 0x5EED5EEDull);
    chop.chop = s.chop;
    chop.zeroPerMille = s.zeroPerMille;
    MonitorPort monitor(chop);
    test::RecordingView view;
    Engine engine(monitor, clock, view);
    engine.SetDataFolder(data.path());
    monitor.engine = &engine;
    // The loader is never entered without the settings backup on disk.
    bool loaderWithoutBackup = false;
    // Looks for the file at the moment the command goes out, since a backup written later would
    // not help. Once set, the flag stays set, even if a later command finds the file.
    monitor.onLoader = [&] { loaderWithoutBackup = loaderWithoutBackup || engine.Backup_file.empty() ||
                                                   !std::filesystem::exists(engine.Backup_file); };
    clock.SetHandler([&engine](TimerId id) { engine.OnTimer(id); });
    view.verAnswer = [&s] { return s.versionYes ? test::ModalResult::Ok : test::ModalResult::Cancel; };
    bool asked = false;
    view.onVerAsk = [&] {
        asked = true;
        // The answer is given in a later event and not inside the callback, so the question really
        // stays open for that much virtual time while timers and cancel presses go on.
        clock.Post(s.versionAnswerMs, [&] { engine.VersionAnswered(view.TakeVerAnswer()); });
    };
    bool cancelledRun = false;
    for (const auto& p : s.cancels) {
        // p is captured by value, because the loop variable is gone by the time the event runs;
        // the same holds for the inner event. The rest is captured by reference and lives until
        // RunScenario returns.
        clock.Post(p.atMs, [&, p] {
            if (!view.PressCancel()) return;
            clock.Post(p.answerMs, [&, p] {
                // The question is answered only while it is on screen.
                if (!view.questionShown || !view.statusVisible) return;
                if (p.yes) {
                    // Read before the answer is passed on, since confirming the cancel can end the
                    // run. The flag then explains a run that ends without a message further down.
                    const bool active = engine.RunActive();
                    view.AnswerYes([&] { engine.CancelConfirmed(); });
                    cancelledRun = cancelledRun || active;
                } else {
                    view.AnswerNo();
                }
            });
        });
    }
    engine.FormCreate();

    // The bound: every phase's own limits add up to less than kRunBoundMs, and the replay may
    // take up to five sends of 20 s for each line of the listing.
    const std::int64_t lines = static_cast<std::int64_t>(s.cfg.settings.size()) + 2;
    // The two lines added to the listing are a margin for its replay. For 10 settings, 12 lines of
    // five sends at 20 s add 1200 s to the bound.
    const std::int64_t bound = kRunBoundMs + s.versionAnswerMs + lines * (kReplayResends + 1) * timing::kReplayLine;
    bool ended = true;
    // When the click starts no run, as with a refused image, ended keeps its true and a message
    // box has to say why.
    if (engine.Bt_jikkouClick(image, "/dev/ttySIM", s.baud)) {
        ended = clock.AdvanceUntil([&] { return !engine.RunActive(); }, bound);
    } else if (view.Boxes().empty()) {
        v.push_back("the run did not start, and nothing was said");
    }
    const std::int64_t endAt = clock.Now();
    res.virtualMs = endAt;

    // 1. The run ends, within the bound, with at most one message.
    if (!ended)
        v.push_back("the run did not end within " + std::to_string(bound / 60000) + " min (phase " +
                    std::to_string(engine.Comm_phase) + ")");
    // A copy, so that it still shows the state at the end of the run when more time has been let
    // pass below.
    const auto boxes = view.Boxes();
    if (boxes.size() > 1) v.push_back(std::to_string(boxes.size()) + " message boxes");

    // Nothing happens after the end: no message, no byte, no timer.
    const std::size_t sentAtEnd = monitor.sent.size();
    // Ten more virtual minutes, in which a forgotten timer or a late event gets its chance to act.
    // The checks below compare against the numbers taken before, and the adapter's own log is
    // searched for anything received later than endAt.
    clock.Advance(10 * 60 * 1000);
    if (view.Boxes().size() != boxes.size()) v.push_back("a message came after the end of the run");
    if (monitor.sent.size() != sentAtEnd) v.push_back("bytes were sent after the end of the run");
    for (const auto& r : sim.sim.Log())
        if (r.at > endAt) {
            v.push_back("the adapter received " + tasim::TaSim::Escape(r.bytes.substr(0, 20)) + " after the end of the run");
            break;
        }

    // The outcome. From the erase on, until the settings are back, the message ends with the
    // line naming the backup; it is judged without that line.
    if (loaderWithoutBackup) v.push_back("the loader was entered without the settings backup on disk");
    if (!boxes.empty()) {
        res.box = boxes[0].text;
        // The sentence on the run journal follows the backup's line while the journal is left.
        const std::string journalLine = "\r\n" + std::string(text::kJournalLeft);
        // The sentence on the journal stands last, so it must be taken off first; only then is the
        // backup's line at the end, where the next test looks for it. Both tests ask for a text
        // longer than the line itself, so some message always remains.
        const bool journalNamed = res.box.size() > journalLine.size() &&
                                  res.box.compare(res.box.size() - journalLine.size(), journalLine.size(), journalLine) == 0;
        if (journalNamed) res.box.resize(res.box.size() - journalLine.size());
        const std::string line = "\r\n" + std::string(text::kBackupLine) + engine.Backup_file.string();
        const bool named = res.box.size() > line.size() && res.box.compare(res.box.size() - line.size(), line.size(), line) == 0;
        if (named) res.box.resize(res.box.size() - line.size());
        res.outcome = Classify(res.box, sim.failReason);
        // The backup must be named exactly when the erase was confirmed and the update did not
        // complete. Naming it too early counts as a violation just like leaving it out.
        const bool wanted = engine.Erase_confirmed && res.outcome != Outcome::Complete;
        if (journalNamed && !named) v.push_back("the message speaks of the run journal without naming the backup");
        if (named != wanted)
            v.push_back(std::string("the message ") + (named ? "names" : "does not name") + " the settings backup" +
                        (engine.Erase_confirmed ? " after the erase" : " before the erase"));
        const bool done = res.outcome == Outcome::Complete;
        if (res.outcome == Outcome::ImageRefused) {
            if (boxes[0].caption != text::kCapSelect || boxes[0].icon != Icon::Error)
                v.push_back("caption or icon does not fit the message");
            if (!sim.sim.Log().empty()) v.push_back("the adapter received bytes for an image that was refused");
        } else if (boxes[0].caption != (done ? text::kCapDone : text::kCapError) ||
            boxes[0].icon != (done ? Icon::Information : Icon::Error))
            v.push_back("caption or icon does not fit the message");
        if (res.outcome == Outcome::Other) v.push_back("a message the run does not have: " + boxes[0].text);
    } else if (cancelledRun) {
        res.outcome = Outcome::Cancelled;
    } else if (asked && !s.versionYes) {
        res.outcome = Outcome::Declined;
    } else if (ended) {
        v.push_back("the run ended without a message");
    }

    // 2. "完了" only when the adapter holds the image and its own settings; a benign run ends as
    //    it must.
    res.completeAndCorrect = sim.sim.CompleteAndCorrect();
    // The message is checked against the simulator's own verdict, for faulty scenarios too:
    // whatever went wrong on the way, success may only be claimed when the adapter really holds
    // the result.
    if (res.outcome == Outcome::Complete && !res.completeAndCorrect) {
        std::string why;
        for (const auto& p : sim.sim.VerdictProblems()) why += "; " + p;
        v.push_back("\"完了\" shown, but the update is not complete and correct" + why);
    }
    if (s.benign && res.outcome != s.expected)
        v.push_back(std::string("benign run ended ") + OutcomeName(res.outcome) + ", expected " + OutcomeName(s.expected));
    if (s.benign && s.expected == Outcome::Complete && !res.completeAndCorrect)
        v.push_back("benign run: the update is not complete and correct");
    // The oracle sees a setting lost on the way: the adapter's settings differ from before.
    if (s.benign && s.settingLost && s.expected == Outcome::ReplayFailed &&
        (res.completeAndCorrect || sim.sim.SettingsProblems().empty()))
        v.push_back("a setting was not held as sent, and the adapter's verdict does not see it");

    // 3. After the end: port closed, image released, window usable, timers stopped, dialogs gone.
    if (sim.IsOpen() || engine.Comm1_Open_flag) v.push_back("the port is still open");
    if (!engine.Bpg_file.Bytes().empty() || engine.Bpg_file.IsOpen()) v.push_back("the image is still held");
    if (!view.mainEnabled) v.push_back("the main window is still disabled");
    // A refusal at "実行" never started the run: the phase tick keeps the idle interval the window's
    // creation gave it.
    const int idleTick = res.outcome == Outcome::ImageRefused ? timing::kIdleTick : 0;
    // An interval of 0 means the timer is stopped. Only Timer2 may have another value, the one
    // chosen just above for a refused image.
    if (clock.Interval(TimerId::Timer1) || clock.Interval(TimerId::Timer2) != idleTick ||
        clock.Interval(TimerId::Tm_timeout))
        v.push_back("a timer still runs");
    if (view.statusVisible) v.push_back("the progress dialog is still shown");
    if (view.verOpen || engine.VersionQuestionOpen()) v.push_back("the version question is still open");
    const bool programEnds = res.outcome == Outcome::Complete || res.outcome == Outcome::NoRestart ||
                             res.outcome == Outcome::ReplayFailed;
    // Two tests, because there are three groups: Complete and NoRestart must end the program,
    // ReplayFailed may or may not, and after every other outcome it must stay open.
    if (view.exitRequested && !programEnds) v.push_back(std::string("the program ended after ") + OutcomeName(res.outcome));
    if (!view.exitRequested && (res.outcome == Outcome::Complete || res.outcome == Outcome::NoRestart))
        v.push_back(std::string("the program did not end after ") + OutcomeName(res.outcome));

    // 4. Nothing the adapter receives is outside what the run may send at that phase.
    const bool cut = res.outcome == Outcome::CommandNotTaken || res.outcome == Outcome::PortFailed;
    std::map<int, std::string> streams;
    std::string payloadSent, replaySent;
    // The writes of a phase are joined before they are judged, so a command that went out in
    // several pieces is seen whole. Payload and replay are kept apart because their content comes
    // from the scenario and not from a fixed list of commands.
    for (const auto& w : monitor.sent) {
        if (w.phase == kPhaseTransfer) payloadSent += w.bytes;
        else if (w.phase == kPhaseReplay) replaySent += w.bytes;
        else streams[w.phase] += w.bytes;
    }
    const std::string loader = engine.Ta_ver.find("0.0") != std::string::npos ? cmd::kLoaderShort : cmd::kLoaderLong;
    std::string record = "A";
    {
        const auto& h = s.addr8;
        // Each pair of digits becomes one raw byte: "001A2B3C" gives 00 1A 2B 3C. With the leading
        // "A", four length bytes and the closing CR the record is 10 bytes long.
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>(std::stoi(h.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16)));
        // The announced length: the payload less 4, most significant byte first; for a payload
        // of 0 to 3 bytes three zeros and the low byte of the negative length.
        const std::int32_t l = static_cast<std::int32_t>(s.payload.size()) - 4;
        // A payload of 3000 bytes announces 2996, hexadecimal 0BB4, as the bytes 00 00 0B B4. For
        // 2 bytes the length is -2, and the other branch gives 00 00 00 FE.
        if (l >= 0) {
            for (int shift = 24; shift >= 0; shift -= 8) record.push_back(static_cast<char>((static_cast<std::uint32_t>(l) >> shift) & 0xFF));
        } else {
            record += std::string(3, '\0');
            record.push_back(static_cast<char>(l & 0xFF));
        }
        record.push_back('\r');
    }
    for (const auto& [phase, stream] : streams) {
        switch (phase) {
            case kPhaseStart: CheckCommands(stream, phase, {cmd::kStart}, 1, cut, v); break;
            case kPhaseIdentify: CheckCommands(stream, phase, {cmd::kIdent, cmd::kIdentFallback}, 2, cut, v); break;
            case kPhaseVersion: CheckCommands(stream, phase, {cmd::kVersion}, 1 + 3, cut, v); break;
            case kPhaseCaptureSettings: CheckCommands(stream, phase, {cmd::kListSettings}, 1, cut, v); break;
            case kPhaseSwitchArea: CheckCommands(stream, phase, {cmd::kRestart}, 1, cut, v); break;
            case kPhaseRestartToLoader:
            case kPhaseRestartAfterLoad: CheckCommands(stream, phase, {cmd::kReopen}, kReopensToLoader, cut, v); break;
            case kPhaseEnterLoader: CheckCommands(stream, phase, {loader}, 1, cut, v); break;
            case kPhaseConfirmLoader:
            case kPhaseErase: CheckCommands(stream, phase, {cmd::kYes}, 1, cut, v); break;
            case kPhaseStartRecord: CheckCommands(stream, phase, {record}, 1, cut, v); break;
            case kPhaseVerifyVersion: CheckCommands(stream, phase, {cmd::kVersion}, 1 + 3, cut, v); break;
            // The listing read back once the settings are replayed.
            case kPhaseCheckSettings: CheckCommands(stream, phase, {cmd::kListSettings}, 1, cut, v); break;
            // Reached by any phase without a list above, so a new phase that sends something needs
            // its own case here or each run through it is reported.
            default:
                v.push_back("sent " + tasim::TaSim::Escape(stream.substr(0, 20)) + " in phase " + std::to_string(phase) +
                            ", which sends nothing");
                break;
        }
    }
    // What was sent must be the beginning of the payload. A transfer broken off early passes,
    // while a repeated, missing or changed byte does not.
    if (payloadSent.size() > payload.size() || payload.compare(0, payloadSent.size(), payloadSent) != 0)
        v.push_back("the payload went out otherwise than once, in order (" + std::to_string(payloadSent.size()) + " bytes sent)");
    if (!replaySent.empty()) {
        // The stored listing's command lines, in order; a line may go again right behind itself.
        // A line that is not a command (a page header) is never sent.
        const std::string stored(reinterpret_cast<const char*>(engine.Valbuf.data()), static_cast<std::size_t>(engine.Val_recvcnt));
        std::vector<std::string> pieces;
        // Cuts behind each CR and keeps the CR with its line, so the LF of a CR LF pair lands at
        // the front of the next piece: "ATZ\r\nATE1\r\n" becomes "ATZ\r", "\nATE1\r" and "\n". For
        // that reason the test for "AT" skips line ends first, and a piece of line ends alone is
        // neither expected nor reported.
        for (std::size_t from = 0; from < stored.size();) {
            const std::size_t e = stored.find('\r', from);
            const std::size_t to = e == std::string::npos ? stored.size() : e + 1;
            const std::string piece = stored.substr(from, to - from);
            const std::size_t text = piece.find_first_not_of("\r\n");
            if (text != std::string::npos && piece.compare(text, 2, "AT") == 0) pieces.push_back(piece);
            else if (text != std::string::npos && replaySent.find(piece.substr(text, piece.size() - text - 1)) != std::string::npos)
                v.push_back("the replay sent " + tasim::TaSim::Escape(piece) + ", which is not a command");
            from = to;
        }
        // Unless noise landed inside the listing reply (where no one can tell it from the
        // listing), the lines are the adapter's own, as the replay must edit them.
        if (!sim.sim.NoiseInsideListing()) {
            // Rebuilds from the listing the simulator really sent what the engine should have
            // stored, and compares the whole text, so a line lost or altered during reception
            // shows up even if the replay then follows the stored copy faithfully.
            const auto own = tasim::TaSim::StoredPieces(sim.sim.ListingSent());
            std::string all;
            for (const auto& l : own) all += l;
            if (stored != all)
                v.push_back("the kept listing " + tasim::TaSim::Escape(stored.substr(0, 40)) +
                            " is not the adapter's own " + tasim::TaSim::Escape(all.substr(0, 40)));
        }
        // next is the first line not yet seen. Each step tries that line before the one already
        // passed, so a repeat counts as a resend only when the text does not go on. A line
        // skipped, or sent again after its successor, matches neither and ends the check. Lines
        // missing at the end are no violation here, since a failed run may stop early.
        std::size_t at = 0, next = 0;
        while (at < replaySent.size()) {
            if (next < pieces.size() && replaySent.compare(at, pieces[next].size(), pieces[next]) == 0) {
                at += pieces[next++].size();
            } else if (next > 0 && replaySent.compare(at, pieces[next - 1].size(), pieces[next - 1]) == 0) {
                at += pieces[next - 1].size();
            } else {
                // Tests whether all that is left is the beginning of the next line, which is
                // accepted only for the two outcomes that can break off a write.
                const bool prefix = next < pieces.size() && pieces[next].compare(0, replaySent.size() - at, replaySent, at) == 0;
                if (!(prefix && cut)) v.push_back("the replay sent " + tasim::TaSim::Escape(replaySent.substr(at, 30)) +
                                                  ", not the next line of the kept listing");
                break;
            }
        }
        // The settings may go back only once the new firmware runs, so a replay to any other
        // version means that the version check before it did not hold.
        if (sim.sim.CurrentVersion() != s.imageVer)
            v.push_back("settings replayed to an adapter that does not run the image's version");
    }
    // The versions judged are the ones the adapter reported.
    if (!engine.Ta_ver.empty() && engine.Ta_id == s.cfg.productId && engine.Ta_ver != s.cfg.version)
        v.push_back("the adapter's version was taken as " + tasim::TaSim::Escape(engine.Ta_ver) + "; it reported " +
                    s.cfg.version);
    if (res.outcome == Outcome::VersionMismatch && sim.sim.CurrentVersion() == s.imageVer && sim.sim.Updated())
        v.push_back("\"バージョンアップに失敗しました\" for an adapter that runs the image's version");
    res.traceSize = view.trace.size();
    // The simulator's events are kept only for a run with violations, where they help to find the
    // cause; the result of a run without any stays small.
    if (!v.empty()) res.simEvents = sim.sim.Events();
    return res;
}

}  // namespace verup::campaign
