#pragma once
// Drives an engine on the virtual clock through the phases of a run with a scripted adapter:
// each step feeds the reply the current phase waits for and lets the clock run until the phase
// moves on. Tests then break in at the phase they are about.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <string>

#include "settings/Listing.h"
#include "support/EngineHarness.h"
#include "support/ImageFile.h"
#include "support/TempDir.h"

namespace verup::test {

// Writes an image file into this process's test folder.
inline std::string WriteImageFile(const std::string& name, const std::string& text16, const std::string& addr8,
                                  const std::string& payload) {
    static TempDir dir("verup_run");  // one per process, removed at its end
    return WriteImageAt(dir / name, text16, addr8, payload);
}

// A deterministic payload of n bytes (no NULs needed: the payload goes one way only).
inline std::string MakePayload(std::size_t n) {
    std::string p(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : p) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>((x >> 16) & 0xFF);
    }
    return p;
}

inline std::string IdentReply(const std::string& id, bool firmArea) {
    std::string r = "\r\nISDN TA\r\n\r\nModel " + id + " Ver\r\n";
    if (firmArea) r += "Firm area : 1\r\n";
    return r + "\r\nOK\r\n";
}

inline std::string VersionReply(const std::string& ver) { return "\r\n" + ver + " 2026/11/20 build 0042\r\n\r\nOK\r\n"; }

struct ScriptedRun : Harness {
    std::string adapterId = "RV230";
    std::string adapterVer = "2.10";
    std::string imageVer = "2.11";
    bool firmArea = false;
    std::string listing = "ATE1M1Q1V0\r\nAT&S0=1\r\n";
    std::string payload = MakePayload(120);
    std::string image;

    void Start(const std::string& imageId = "RV230") {
        image = WriteImageFile("RVtest.bin", imageVer + " " + imageId, "0000A000", payload);
        if (!engine.Bt_jikkouClick(image, "/dev/fake", 115200)) throw std::runtime_error("run did not start");
    }
    // Feeds bytes 20 ms from now and lets the clock run until Comm_phase differs from `from`
    // or limitMs has passed. Returns whether the phase moved.
    bool Feed(const std::string& bytes, std::int64_t limitMs = 1000) {
        const int from = engine.Comm_phase;
        port.FeedAt(clock.Now() + 20, bytes);
        const bool moved = clock.AdvanceUntil([&] { return engine.Comm_phase != from; }, limitMs);
        // A version question the phase asked is answered right after the asking tick.
        if (engine.VersionQuestionOpen()) clock.AdvanceUntil([&] { return !engine.VersionQuestionOpen(); }, limitMs);
        return moved;
    }
    // Runs the adapter's part until the run is in `phase` (1 to 16).
    void RunTo(int phase);
    // From phase 15 with its first line sent: every line answered "OK", the listing read back
    // answered with ReadBack(), until the run has ended.
    void FinishReplay() {
        port.onWrite = [this](const std::string& b) {
            port.FeedAt(clock.Now() + 20, b == "AT&Vset\r" ? ReadBack() + "\r\nOK\r\n" : std::string("\r\nOK\r\n"));
        };
        port.FeedAt(clock.Now() + 20, "\r\nOK\r\n");
        clock.AdvanceUntil([&] { return !engine.RunActive(); }, 20000);
        port.onWrite = nullptr;
    }
    // What the adapter lists when the settings are read back after the replay: `readback` when
    // set, else the replayed lines (the listing after the first-line edit), each ended by CR LF.
    std::optional<std::string> readback;
    std::string ReadBack() const {
        if (readback) return *readback;
        std::vector<std::uint8_t> buf(settings::kListingBufferSize, 0);
        std::copy(listing.begin(), listing.end(), buf.begin());
        const std::int32_t n = settings::StoreListing(buf.data(), buf.size(), static_cast<std::int32_t>(listing.size()));
        std::string out;
        for (const auto& l : settings::ListingLines({reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n)}))
            out += l + "\r\n";
        return out;
    }
};

inline void ScriptedRun::RunTo(int phase) {
    if (image.empty()) Start();
    while (engine.Comm_phase != phase) {
        const int p = engine.Comm_phase;
        bool moved = false;
        switch (p) {
            case 1: moved = Feed("\r\nOK\r\n"); break;
            case 2: moved = Feed(IdentReply(adapterId, firmArea)); break;
            case 3: moved = Feed(VersionReply(adapterVer)); break;
            case 4: moved = Feed(listing + "\r\nOK\r\n"); break;
            case 5: moved = Feed("\r\nOK\r\n"); break;
            case 6:
            case 13: {
                // Wait for the first reopen's "ATE0Q0V1" CR, then answer it.
                const std::size_t sent = port.written.size();
                clock.AdvanceUntil([&] { return port.written.size() > sent; }, 40000);
                moved = Feed("\r\nOK\r\n", 2000);
                break;
            }
            case 7: moved = Feed("\r\nVersion up? Y/N"); break;
            case 8: moved = Feed("\r\n" + adapterId + " OK? Y/N"); break;
            case 9: moved = Feed("***"); break;
            case 10: moved = Feed("\r\nCOM\r\n"); break;
            case 11: moved = clock.AdvanceUntil([&] { return engine.Comm_phase != 11; }, 600000); break;
            case 12: moved = Feed("\r\nLOADCOMP\r\n"); break;
            case 14: moved = Feed(VersionReply(imageVer)); break;
            case 15: moved = Feed("\r\nOK\r\n"); break;
            case 16: moved = Feed(ReadBack() + "\r\nOK\r\n"); break;
            case 0:
                // The version question is open; the answer comes right after the asking tick.
                if (!engine.VersionQuestionOpen())
                    throw std::runtime_error("run ended before phase " + std::to_string(phase));
                moved = clock.AdvanceUntil([&] { return engine.Comm_phase != 0 || !engine.VersionQuestionOpen(); }, 1000);
                if (engine.Comm_phase == 0) throw std::runtime_error("run ended at the version question");
                break;
            default: throw std::runtime_error("run ended before phase " + std::to_string(phase));
        }
        if (!moved) throw std::runtime_error("stuck in phase " + std::to_string(p));
    }
}

}  // namespace verup::test
