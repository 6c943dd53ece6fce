#pragma once
// The unfinished-run records of a run: the journals an earlier update left in the data folder
// (update/Journal.h has the file), which of them this run may offer, the claim of one among the
// ports of one run, and this run's own journal from the loader's entry until the settings are
// back. The engine owns one and calls it at named points: after identification (Find), when a
// person takes another port's record (ClaimOtherPort), before the loader (Open), at every later
// stage (Reached), at the erase (ClosePrevious), at the end (DropBeforeErase, CloseAll). The
// questions themselves, and what the run does with the answers, stay with the engine's phases.
//
// Settings belong to one adapter: a record is this port's when its stable identity is this
// port's (where both have one), else when its name is (serial/PortKey.h); a record of another
// port is kept as a candidate only while the adapter runs its loader alone, the one case where
// the port may have changed and nothing on the adapter can tell.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/RunLog.h"
#include "update/RunTypes.h"
#include "update/View.h"

namespace verup {

class UnfinishedRuns {
public:
    // `log` takes the run log's lines; `view` the notices of records that are not offered.
    UnfinishedRuns(RunLog& log, View& view) : log_(log), view_(view) {}

    // The version an adapter reports when only its loader runs (a load cut short).
    static bool LoaderOnly(std::string_view version);
    // "2026-12-15 14:25:30" as the questions show it: "2026/12/15 14:25:30".
    static std::string DateText(std::string started);
    // Under the question about an unfinished update: said once its runs stopped three times in a
    // row at the same stage; empty before.
    static std::string LoopWarning(const UnfinishedRun& run);

    // One of several runs at once: the records are shared out through `claims`.
    void SetGang(std::shared_ptr<JournalClaims> claims) {
        claims_ = std::move(claims);
        in_gang_ = true;
    }
    // How a port name leads to its stable identity (none set: the system's, StablePortIdentity).
    void SetPortIdentity(std::function<std::string(const std::string&)> identity) {
        port_identity_ = std::move(identity);
    }

    // A new run: nothing found, nothing written.
    void Reset() { run_ = PerRun{}; }

    // After identification in an update, with the adapter's product ID: the newest unfinished
    // run of this product on this port whose settings can go back is the previous one (true; it
    // is claimed among the ports of one run), else none (false). Records of other ports are named
    // in a notice, and kept as candidates when `loaderOnly`. Nothing without a data folder.
    bool Find(const std::filesystem::path& dataFolder, const std::string& port, std::string_view product,
              bool loaderOnly);
    // Does the record belong to this run's port (the stable identity where both have one, else
    // the name)?
    bool OnThisPort(const UnfinishedRun& run) const;

    // An unfinished run of another port whose settings could go back, its backup read.
    struct Candidate {
        UnfinishedRun run;
        std::string listing;
        std::string sha;
    };
    // The adapter runs its loader alone, this port has no record of its own and none was found,
    // while records of this product exist for other ports: they are offered one at a time.
    bool OffersOtherPorts(bool loaderOnly) const {
        return loaderOnly && !run_.journal_of_this_port && !run_.previous && !run_.other_ports.empty();
    }
    const std::vector<Candidate>& OtherPorts() const { return run_.other_ports; }
    // "はい" to candidate `index`: it becomes the previous run and is claimed. False when another
    // port of this run took it while the question was open (the run log says so; nothing taken).
    bool ClaimOtherPort(std::size_t index);

    // The earlier run whose settings this run puts back, its backup ready for the replay, and
    // that backup's SHA-256.
    const std::optional<UnfinishedRun>& Previous() const { return run_.previous; }
    const std::string& PreviousListing() const { return run_.previous_listing; }
    // This run's port's stable identity (empty: none, or not looked up).
    const std::string& PortId() const { return run_.port_id; }
    // This run's journal (written when the loader is entered).
    const std::optional<UnfinishedRun>& Journal() const { return run_.journal; }

    // The backup is saved and the loader comes next: this run's journal is written from `run`
    // (the adapter and the image filled in by the caller), with this port's identity, the settings
    // that go back (the previous run's when `usePrevious`, else `backupFile` with `listing`'s
    // digest), the time and the loader's stage. Nothing is written without a data folder or a
    // backup. The system's reason when it could not be written (the run must end before the
    // loader), else nothing.
    std::optional<std::string> Open(const std::filesystem::path& dataFolder, UnfinishedRun run, bool usePrevious,
                                    const std::filesystem::path& backupFile, std::string_view listing);
    // The journal's stage moves on (a stage it does not record, or the same one: nothing).
    void Reached(Stage stage);
    // The previous run's record is closed: its settings are in place, or this run's journal takes
    // over (`why`, for the run log).
    void ClosePrevious(const char* why);
    // The run ends before the erase: its journal goes, the adapter still holds its settings.
    void DropBeforeErase();
    // The settings are back: this run's journal and the previous one are closed.
    void CloseAll();
    // Under the differences of a read-back: how to close the record that stays (this run's, else
    // the previous one), "\r\n\r\n" first; empty when none stays.
    std::string WayOut() const;

private:
    bool Taken(const std::filesystem::path& file) const;

    RunLog& log_;
    View& view_;
    std::shared_ptr<JournalClaims> claims_ = std::make_shared<JournalClaims>();
    bool in_gang_ = false;
    std::function<std::string(const std::string&)> port_identity_;
    // What one run finds and writes: reset in one assignment when a run begins.
    struct PerRun {
        std::optional<UnfinishedRun> journal;   // this run's journal
        std::optional<UnfinishedRun> previous;  // the earlier run whose settings go back
        std::string previous_listing;           // its backup, ready for the replay
        std::string previous_backup_sha;        // SHA-256 of that backup's bytes
        std::vector<Candidate> other_ports;     // other ports' records, newest first
        bool journal_of_this_port = false;      // this port has an unfinished run of its own
        std::string port;                       // this run's port, as Find was given it
        std::string port_id;                    // its stable identity
    };
    PerRun run_;
};

}  // namespace verup
