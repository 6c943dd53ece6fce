#pragma once
// Where a run stands: one value per step of the run, in the order they come, each with a stable
// ASCII id. The ids are what the program shows to other programs (the command line's --json
// events, `status`, docs/command-line.md lists them); the windows show their own Japanese
// captions. Add a stage at its place in the run, never rename an id: a new stage is one value of
// the enum and one row of kStages at the same place, holding every fact of it.

#include <cstddef>
#include <optional>
#include <string_view>

#include "update/Texts.h"

namespace verup {

enum class Stage {
    Idle,                 // idle: no run, or a question is open
    Starting,             // connect: first command, waiting for "OK"
    Identifying,          // identify: reading the product ID
    ReadingVersion,       // version: reading the firmware version
    SavingSettings,       // capture: reading the settings listing
    SwitchingArea,        // switch-area: asking a two-area adapter to start its other firmware area
    RestartingToLoader,   // restart-to-loader: waiting for that restart
    EnteringLoader,       // enter-loader
    ConfirmingLoader,     // confirm-loader
    Erasing,              // erase
    WaitingForLoader,     // start-record: the start record, until the loader takes blocks
    Transferring,         // transfer
    FinishingTransfer,    // finish-transfer: all sent, waiting for the loader's verdict
    RestartingAfterLoad,  // restart: waiting for the new firmware to start
    CheckingNewVersion,   // verify: the new firmware's version read and compared
    RestoringSettings,    // replay: the settings going back
    CheckingSettings,     // check: the settings listing read back after the replay
};

// What the program knows of a stage, one row per stage in the enum's order.
struct StageFacts {
    Stage stage;
    const char* id;           // the stable ASCII id (StageId)
    // The run journal's word for the stage the run had entered when the journal was last written;
    // nullptr for a stage the journal does not record (the words stay as every format wrote them).
    const char* journalWord;
    // The progress dialog's caption and message from this stage on; nullptr where it keeps the
    // last ones (update/ProgressDialog.h).
    const char* caption;
    const char* message;
    // The progress figure means something: the erase to the loader's verdict, and the settings
    // going back and read back.
    bool hasProgress;
};

inline constexpr StageFacts kStages[] = {
    {Stage::Idle, "idle", nullptr, nullptr, nullptr, false},
    {Stage::Starting, "connect", nullptr, nullptr, nullptr, false},
    {Stage::Identifying, "identify", nullptr, nullptr, nullptr, false},
    {Stage::ReadingVersion, "version", nullptr, nullptr, nullptr, false},
    {Stage::SavingSettings, "capture", nullptr, nullptr, nullptr, false},
    {Stage::SwitchingArea, "switch-area", nullptr, nullptr, nullptr, false},
    {Stage::RestartingToLoader, "restart-to-loader", nullptr, text::kCapRestarting, text::kMsgRestarting, false},
    {Stage::EnteringLoader, "enter-loader", "loader", nullptr, nullptr, false},
    {Stage::ConfirmingLoader, "confirm-loader", nullptr, nullptr, nullptr, false},
    {Stage::Erasing, "erase", "erase", text::kCapErasing, text::kMsgErasing, true},
    {Stage::WaitingForLoader, "start-record", nullptr, nullptr, nullptr, true},
    {Stage::Transferring, "transfer", "transfer", text::kCapUpdating, text::kMsgTransferring, true},
    {Stage::FinishingTransfer, "finish-transfer", nullptr, nullptr, nullptr, true},
    {Stage::RestartingAfterLoad, "restart", "transfer-complete", text::kCapRestarting, text::kMsgRestarting, false},
    {Stage::CheckingNewVersion, "verify", "restart-confirmed", nullptr, nullptr, false},
    {Stage::RestoringSettings, "replay", "replay", text::kCapRestoring, text::kMsgRestoring, true},
    {Stage::CheckingSettings, "check", nullptr, nullptr, text::kMsgCheckingSettings, true},
};

namespace detail {
constexpr bool StagesInOrder() {
    for (std::size_t i = 0; i < std::size(kStages); ++i)
        if (static_cast<std::size_t>(kStages[i].stage) != i) return false;
    return std::size(kStages) == static_cast<std::size_t>(Stage::CheckingSettings) + 1;
}
}  // namespace detail
static_assert(detail::StagesInOrder(), "kStages holds one row per stage, in the enum's order");

// The row of a stage (Idle's for a value outside the enum).
constexpr const StageFacts& FactsOf(Stage stage) {
    const auto i = static_cast<std::size_t>(stage);
    return i < std::size(kStages) ? kStages[i] : kStages[0];
}

// The stage's id ("erase", "transfer", ...).
const char* StageId(Stage stage);
// The stage an id names; nothing for a word that is no stage's id.
std::optional<Stage> StageFromId(std::string_view id);
// The stages whose progress figure means something (StageFacts::hasProgress).
bool StageHasProgress(Stage stage);

}  // namespace verup
