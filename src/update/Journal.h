#pragma once
// The run journal: one small text file per update that erased the adapter and has not yet put
// its settings back, in the data folder's "journal" folder, so that the next run on the same
// adapter can offer those settings instead of the ones the adapter holds by then (after an
// interrupted erase or transfer: its factory settings).
//
// Written once the backup is saved and before the loader is entered (SaveNewFile, readable by the
// user alone; no journal, no erase), rewritten in one step at every later stage (ReplaceFile), and
// removed once the settings are back, or when the run ends before the erase (the adapter still
// holds its settings); every other end of the run leaves it as it is. The file, "PRODUCT_YYYYMMDD-HHMMSS.journal":
//
//   ta-verup journal 2                 first line: the format and its version
//   state=open                         open, or done (a run whose file could not be removed)
//   product=RV230                      the adapter's product ID
//   version_before=2.10                its firmware version before the erase
//   port=/dev/ttyUSB0                  the port as the user named it
//   port_id=by-id:usb-FTDI_...         its stable identity ("-": the system gives none)
//   image_path=/home/u/RV230_211.bin   the image loaded
//   image_version=2.11
//   image_size=131096                  bytes of the image file
//   image_sha256=<64 hex digits>       SHA-256 of the image file ("-" when it could not be read)
//   backup=/home/u/.local/share/ta-verup/settings/RV230_2.10_20261215-142530.txt
//   backup_sha256=<64 hex digits>      SHA-256 of that file as written ("-": not known)
//   two_areas=no                       yes: the adapter has two firmware areas
//   started=2026-12-15 14:25:30        local time the journal was written
//   stage=loader                       loader, erase, transfer, transfer-complete, restart-confirmed,
//                                      replay
//
// A journal of format 1 (no port, port_id, backup_sha256, two_areas) is still read: its port is unknown, so
// its settings are offered only with the question, on any port of a run of one port.
//
// One key=value per line, LF or CR LF; bytes outside printable ASCII and "\" are written as \xHH.
// A file with an unknown key, a missing key, a malformed line or a wrong first line cannot be
// read: it is ignored (and the run log says so), never a reason to refuse a run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/Files.h"
#include "update/RunTypes.h"

namespace verup::journal {

inline constexpr const char* kFolder = "journal";
inline constexpr const char* kExt = ".journal";
// Journals are small; anything larger is not one.
constexpr std::size_t kSizeLimit = 64 * 1024;

// The stages recorded, in the order the run reaches them: the words are the stages' own
// (StageFacts::journalWord, update/Stage.h), named here for the journal's readers.
inline constexpr const char* kStageLoader = FactsOf(Stage::EnteringLoader).journalWord;  // written, the loader not yet erasing
inline constexpr const char* kStageErase = FactsOf(Stage::Erasing).journalWord;
inline constexpr const char* kStageTransfer = FactsOf(Stage::Transferring).journalWord;
inline constexpr const char* kStageTransferComplete = FactsOf(Stage::RestartingAfterLoad).journalWord;
inline constexpr const char* kStageRestartConfirmed = FactsOf(Stage::CheckingNewVersion).journalWord;
inline constexpr const char* kStageReplay = FactsOf(Stage::RestoringSettings).journalWord;

// The run's stage each word records: the stage the run had entered when the journal was last
// written (`status` and the command line's events name the stage by its id, update/Stage.h).
//   loader: enter-loader, erase: erase, transfer: transfer, transfer-complete: restart,
//   restart-confirmed: verify, replay: replay
std::optional<Stage> StageOf(std::string_view text);
// The word for a stage; nullptr for a stage the journal does not record.
const char* StageText(Stage stage);

std::string Format(const UnfinishedRun& run, bool done = false);

struct Parsed {
    bool ok = false;
    bool done = false;       // state=done: the program ignores it
    UnfinishedRun run;
    std::string why;         // when not ok
};
Parsed Parse(std::string_view text);

// A new journal in dataFolder/journal; run.file is set on success.
SavedFile Create(const std::filesystem::path& dataFolder, UnfinishedRun& run);
// The journal rewritten in one step (run.file names it).
SavedFile Update(const UnfinishedRun& run);
// The run is finished: the file is removed (or, where that fails, marked done). Empty on
// success, else the system's words.
std::string Close(const UnfinishedRun& run);

// The unfinished runs in dataFolder/journal, oldest first; files that cannot be read are left
// out and named in `ignored` ("path: why").
std::vector<UnfinishedRun> List(const std::filesystem::path& dataFolder, std::vector<std::string>* ignored);

// "2026-12-15 14:25:30" for the started field.
std::string StartedText(const std::tm& local);

}  // namespace verup::journal
