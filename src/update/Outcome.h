#pragma once
// How a run ends, and what the program says of each end: one row per outcome in kOutcomes, read
// by the engine's events and logs, the command line's exit status and its results table. A new
// outcome is one value of the enum and one row of the table at the same place.

#include <cstddef>
#include <iterator>

namespace verup {

// How a run ended. Set at every end, before its message is shown; the command line turns it into
// its exit status.
enum class RunOutcome {
    None,                 // no run yet
    Running,
    Done,                 // update with its settings back, identification, backup or restore done
    ImageRefused,         // the image file (or a settings file) cannot be used
    PortUnusable,         // the port cannot be opened, or failed before the erase
    NoResponse,           // a time-out with nothing received, before the erase
    BadResponse,          // a time-out with an unexpected reply, before the erase
    WrongProduct,         // the adapter is not the product of the image (or of the backup)
    Declined,             // the version question answered no
    Cancelled,            // "中止", or the command line's interrupt
    BackupFailed,         // the settings backup could not be saved; the loader was not entered
    UpdateFailed,         // from the erase on: time-out, LOADERR, no LOADCOMP, port failure, wrong version
    RestartNotConfirmed,  // the adapter did not come back after a restart
    SettingsNotRestored,  // the replay: a line refused, or unanswered after its resends
    DecisionNeeded,       // an unfinished earlier update of this port, and nobody to ask which
                          // settings go back: the run ended before anything changed
    AlreadyCurrent,       // the command line's version policy: the adapter already runs the
                          // image's version and no unfinished update is open; nothing erased
};

// The command line's exit statuses (the README and the manual page have the table): a run's
// outcome gives its own (OutcomeFacts::exitStatus); the others are the command line's alone.
enum Exit : int {
    kExitDone = 0,
    kExitInternal = 1,
    kExitUsage = 2,
    kExitImageRefused = 3,
    kExitPortUnusable = 4,
    kExitNoResponse = 5,
    kExitWrongProduct = 6,
    kExitDeclined = 7,
    kExitUpdateFailed = 8,
    kExitRestartNotConfirmed = 9,
    kExitSettingsNotRestored = 10,
    kExitBackupFailed = 11,
    kExitSomeFailed = 12,  // several adapters: not every one was updated
    kExitDecisionNeeded = 13,  // an unfinished update of the port, and no --settings to say which settings
    kExitProblemFound = 14,    // doctor: a check found a problem
    kExitInterrupted = 130,
};

namespace text {
// The results table's word for a run that ended in no outcome of its own (an internal error).
inline constexpr const char* kResultInternal = "内部エラー";
}  // namespace text

// What the program knows of an outcome, one row per outcome in the enum's order.
struct OutcomeFacts {
    RunOutcome outcome;
    const char* id;          // the stable ASCII name (--json's "outcome", the run log)
    int exitStatus;          // the command line's exit status for a run that ended so
    const char* resultText;  // the command line's results table (several ports): each port's result
};

inline constexpr OutcomeFacts kOutcomes[] = {
    {RunOutcome::None, "none", kExitInternal, text::kResultInternal},
    {RunOutcome::Running, "running", kExitInternal, text::kResultInternal},
    {RunOutcome::Done, "done", kExitDone, "完了"},
    {RunOutcome::ImageRefused, "image-refused", kExitImageRefused, "ファイル不可"},
    {RunOutcome::PortUnusable, "port-unusable", kExitPortUnusable, "ポート使用不可"},
    {RunOutcome::NoResponse, "no-response", kExitNoResponse, "応答なし"},
    {RunOutcome::BadResponse, "bad-response", kExitNoResponse, "応答異常"},
    {RunOutcome::WrongProduct, "wrong-product", kExitWrongProduct, "製品違い"},
    {RunOutcome::Declined, "declined", kExitDeclined, "転送しない"},
    {RunOutcome::Cancelled, "cancelled", kExitInterrupted, "中止"},
    {RunOutcome::BackupFailed, "backup-failed", kExitBackupFailed, "バックアップ失敗"},
    {RunOutcome::UpdateFailed, "update-failed", kExitUpdateFailed, "更新失敗"},
    {RunOutcome::RestartNotConfirmed, "restart-not-confirmed", kExitRestartNotConfirmed, "再起動未確認"},
    {RunOutcome::SettingsNotRestored, "settings-not-restored", kExitSettingsNotRestored, "設定値未復元"},
    {RunOutcome::DecisionNeeded, "decision-needed", kExitDecisionNeeded, "判断が必要"},
    {RunOutcome::AlreadyCurrent, "already-current", kExitDone, "同じバージョン (書き換えなし)"},
};

namespace detail {
constexpr bool OutcomesInOrder() {
    for (std::size_t i = 0; i < std::size(kOutcomes); ++i)
        if (static_cast<std::size_t>(kOutcomes[i].outcome) != i) return false;
    return std::size(kOutcomes) == static_cast<std::size_t>(RunOutcome::AlreadyCurrent) + 1;
}
}  // namespace detail
static_assert(detail::OutcomesInOrder(), "kOutcomes holds one row per outcome, in the enum's order");

// The row of an outcome; nullptr for a value outside the enum.
constexpr const OutcomeFacts* FactsOf(RunOutcome outcome) {
    const auto i = static_cast<std::size_t>(outcome);
    return i < std::size(kOutcomes) ? &kOutcomes[i] : nullptr;
}

// The outcome's id ("done", "update-failed", ...; "unknown" outside the enum).
constexpr const char* RunOutcomeName(RunOutcome outcome) {
    const OutcomeFacts* f = FactsOf(outcome);
    return f != nullptr ? f->id : "unknown";
}

}  // namespace verup
