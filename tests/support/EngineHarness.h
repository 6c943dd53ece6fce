#pragma once
// An engine wired to the virtual clock, a port and the recording view.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "support/FakePort.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "update/Engine.h"
#include "update/EngineTestView.h"
#include "update/Texts.h"

namespace verup::test {

// The image check of suites that are about something else: images without a reference load.
inline ImageTrust UncheckedImages() {
    ImageTrust trust;
    trust.allowUnverified = true;
    trust.siteList = std::filesystem::path();
    return trust;
}

template <class PortT = FakePort>
struct BasicHarness {
    VirtualClock clock;
    PortT port;
    RecordingView view;
    Engine engine;
    // The engine's data folder (settings backups, run logs): one of the test's own.
    TempDir data{"verup_data"};

    template <class... Args>
    explicit BasicHarness(Args&&... args)
        : port(std::forward<Args>(args)...), engine(port, clock, view) {
        clock.SetHandler([this](TimerId id) { engine.OnTimer(id); });
        // The user answers the version question right after it appears (verAnswer may let
        // time pass first), as a front end's dialog answers after the asking tick returned.
        view.onVerAsk = [this] { clock.Post(0, [this] { engine.VersionAnswered(view.TakeVerAnswer()); }); };
        engine.SetDataFolder(data.path());
        // Images of these suites are written without a digest list; the check itself has its own
        // suite (tests/image/image_digest_test.cpp), and no site list of this machine applies.
        engine.SetImageTrust(UncheckedImages());
        engine.FormCreate();
    }

    // The settings backup of the run, found in the data folder: the path of the one file in its
    // "settings" folder, empty when there is none or more than one.
    std::string SavedBackup() const {
        std::string found;
        int count = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(data.path() / "settings", ec), end; !ec && it != end;
             it.increment(ec)) {
            found = it->path().string();
            ++count;
        }
        return count == 1 ? found : std::string();
    }
    // A failure message as it is shown from the erase on: the text, the line naming the backup
    // and, while the run journal is left (always, unless it could not be written), the sentence
    // that the next run offers the backup.
    // The way out of a setting that never holds, under a replay's failure: the one run journal
    // that stays in the data folder named.
    std::string JournalWayOut() const {
        std::vector<std::filesystem::path> journals;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(data.path() / "journal", ec), end; !ec && it != end; it.increment(ec))
            journals.push_back(it->path());
        if (journals.size() != 1) return "(" + std::to_string(journals.size()) + " journals)";
        return std::string("\r\n\r\n") + verup::text::kSettingsDifferWayOut + "\r\n" + verup::text::kCloseJournalCommand +
               journals[0].filename().string();
    }
    std::string AfterErase(const std::string& text) const {
        std::string shown = text + "\r\n" + verup::text::kBackupLine + SavedBackup();
        std::error_code ec;
        if (!std::filesystem::is_empty(data.path() / "journal", ec) && !ec) shown += std::string("\r\n") + verup::text::kJournalLeft;
        return shown;
    }
};

struct Harness : BasicHarness<FakePort> {
    Harness() : BasicHarness<FakePort>([this] { return clock.Now(); }) {}
};

}  // namespace verup::test
