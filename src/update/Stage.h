#pragma once
// Where a run stands: one value per step of the run, in the order they come, each with a stable
// ASCII id. The ids are what the program shows to other programs (the command line's --json
// events, `status`, docs/command-line.md lists them); the windows show their own Japanese
// captions. Add a stage at its place in the run, never rename an id.

#include <optional>
#include <string_view>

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

// The stage's id ("erase", "transfer", ...).
const char* StageId(Stage stage);
// The stage an id names; nothing for a word that is no stage's id.
std::optional<Stage> StageFromId(std::string_view id);
// The stages whose progress figure means something: the erase to the loader's verdict, and the
// settings going back and read back.
bool StageHasProgress(Stage stage);

}  // namespace verup
