#pragma once
// The update history: one record for every run that reached an adapter (its port opened and a
// command went out), one JSON object per line in the data folder's "history.jsonl". The file is
// never rotated away. A record is appended with one write of its whole line, synced to the disk,
// so a reader sees whole lines; a line torn by a crash is the last one, and the next record starts
// on a line of its own.
//
// The recorder sits between the run and the front end's view (Run owns one), so the windows and
// the command line all leave the same records. It hears the stages, the versions and the end as
// the view does and asks the run for the rest (the adapter, the backup, the log).
//
// What a record holds of the settings is how many were checked and whether they held, never
// their values.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "update/RunTypes.h"
#include "update/View.h"

namespace verup {


inline constexpr const char* kHistoryFile = "history.jsonl";

struct HistoryRecord {
    struct StageTime {
        std::string stage;  // StageId
        std::string at;     // local time, "2026-12-15 14:25:30.123"
        std::int64_t ms = 0;  // since the run started
    };
    std::string time;     // when the run started, local time "2026-12-15 14:25:30"
    std::string timeUtc;  // and in UTC, "2026-12-15T05:25:30Z"
    std::string mode;     // "update", "identify", "backup-settings", "restore-settings"
    std::string port;     // as the user named it
    std::string portId;   // its stable identity (StablePortIdentity); empty: none
    std::string product;  // as the adapter named it (display text); empty: not identified
    std::string versionBefore;
    std::string versionAfter;  // empty: not known (the run failed after the erase)
    std::string image;         // an update's image file as given (UTF-8)
    std::int64_t imageSize = -1;
    std::string imageVersion;
    std::string imageSha256;
    std::string imageCheckedAgainst;
    std::string outcome;   // RunOutcomeName
    int exitStatus = -1;   // the command line's exit status for it; -1: a window's run
    std::int64_t durationMs = 0;
    std::vector<StageTime> stages;  // each stage as it began, in order
    std::string backup;        // the settings backup written by the run
    std::string settingsFrom;  // saved settings that went back instead of the adapter's own
    bool settingsChecked = false;  // the listing was read back after the replay
    int settingsConfirmed = 0;     // lines read back as sent
    bool settingsHeld = false;     // every replayed line held
    std::string log;               // the run log
};

// The record as its line: one JSON object and "\n".
std::string HistoryLine(const HistoryRecord& record);
// A JSON string for `text` (quoted, escaped); bytes that are not UTF-8 as \u00XX.
std::string JsonString(const std::string& text);

// Appends the record to dataFolder/history.jsonl (folder and file made if missing, readable by
// the user alone): one write of the whole line, then synced. A file whose last line was torn gets
// a line break first. Empty when written, else "path: the system's reason".
std::string AppendHistory(const std::filesystem::path& dataFolder, const HistoryRecord& record);

// What the recorder asks of the run when it ends (the facade answers; the recorder stands below it).
struct RunFacts {
    RunMode mode = RunMode::Update;
    Progress progress;
    AdapterInfo adapter;
    std::string imageSha256;
    std::string imageCheckedAgainst;
    std::filesystem::path logFile;  // empty: the log holds no lines
    std::filesystem::path dataFolder;
};

// The view between the run and the front end's view: forwards every call unchanged and writes
// the run's record when it ends.
class HistoryRecorder final : public View {
public:
    HistoryRecorder(View& inner, std::function<RunFacts()> facts) : inner_(inner), facts_(std::move(facts)) {}

    // Set by Run before each start.
    void Starting(std::string port, std::string image);
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void SetPortIdentity(std::function<std::string(const std::string&)> identity) { identity_ = std::move(identity); }
    void SetExitStatus(std::function<int(RunOutcome)> status) { exit_status_ = std::move(status); }
    // Why the last record could not be written (empty: it was, or none was due).
    const std::string& Error() const { return error_; }

    void ProgressChanged(const ProgressReport& report) override;
    bool Ask(const Question& question) override;
    void Withdraw(QuestionKind kind) override { inner_.Withdraw(kind); }
    void RunStarted() override;
    void RunEnded(const RunEnd& end) override;
    void Trace(const TraceEntry& entry) override;
    void Notice(const std::string& text) override { inner_.Notice(text); }
    void VersionDecided(const VersionDecision& decision) override;
    void SettingsChecked(const SettingsCheckReport& report) override;

private:
    void Versions(const std::string& current, const std::string& image);

    View& inner_;
    std::function<RunFacts()> facts_;
    bool enabled_ = true;
    std::function<std::string(const std::string&)> identity_;
    std::function<int(RunOutcome)> exit_status_;
    std::string error_;

    // The run going on.
    HistoryRecord record_;
    bool started_ = false;
    bool sent_ = false;        // a command went out
    bool identified_ = false;  // the adapter's product and version are this run's
    Stage stage_ = Stage::Idle;
    Stage furthest_ = Stage::Idle;
    std::chrono::system_clock::time_point begun_;
};

}  // namespace verup
