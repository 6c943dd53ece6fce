// The front ends' side of the engine: each call goes to the engine's handler of the same step.

#include "update/Run.h"

#include "update/Engine.h"
#include "update/UpdateHistory.h"

namespace verup {

namespace {

// The stages follow the phases one for one, in the same order.
static_assert(static_cast<int>(Stage::RestoringSettings) == kPhaseReplay);
// A value that shifts in one of the two enums alone stops the build here, instead of letting a
// cast between them give the wrong stage at run time.
static_assert(static_cast<int>(Stage::Erasing) == kPhaseErase);
static_assert(static_cast<int>(Stage::CheckingSettings) == kPhaseCheckSettings);
}  // namespace

// The recorder takes the front end's view and is itself handed to the engine as its view, so what
// the engine reports passes through the recorder first. The order of the members in the class
// decides that it exists by then.
Run::Run(Port& port, Timers& timers, View& view)
    : history_(std::make_unique<HistoryRecorder>(view,
                                                 [this] {
                                                     // These calls reach through engine_, which is still
                                                     // null while the recorder is being built, so the
                                                     // facts may be asked for only once the constructor
                                                     // is done. A log without a line is given as an empty
                                                     // path.
                                                     return RunFacts{Mode(),         Snapshot(),
                                                                     Adapter(),      ImageSha256(),
                                                                     ImageCheckedAgainst(),
                                                                     LogHasLines() ? LogFile() : std::filesystem::path(),
                                                                     DataFolder()};
                                                 })),
      engine_(std::make_unique<Engine>(port, timers, *history_)) {}
// Defined here because the header only declares Engine and HistoryRecorder, and unique_ptr needs
// the complete types to delete them. Members go in reverse order: the engine first, then the
// recorder it refers to.
Run::~Run() = default;

void Run::Open() { engine_->FormCreate(); }

bool Run::StartUpdate(const std::string& imagePath, const std::string& portName, int baud) {
    // Told before the engine starts, because the run can already end inside the next call and the
    // recorder must know its port and image by then.
    history_->Starting(portName, imagePath);
    return engine_->Bt_jikkouClick(imagePath, portName, baud);
}
bool Run::StartIdentify(const std::string& portName, int baud, int startReplyMs) {
    history_->Starting(portName, {});
    // Zero and negative values both select the default: 0 or -5 waits timing::kStartReply, 300
    // waits 300 ms.
    return engine_->StartIdentify(portName, baud, startReplyMs > 0 ? startReplyMs : timing::kStartReply);
}
bool Run::StartBackup(const std::string& portName, int baud, const std::filesystem::path& file) {
    history_->Starting(portName, {});
    return engine_->StartSettingsBackup(portName, baud, file);
}
bool Run::StartRestore(std::string_view listing, const std::optional<std::string>& product,
                       const std::string& portName, int baud) {
    history_->Starting(portName, {});
    return engine_->StartSettingsRestore(listing, product, portName, baud);
}

void Run::OnTimer(TimerId id) { engine_->OnTimer(id); }
void Run::AnswerQuestion(QuestionKind kind, Answer answer) { engine_->Answered(kind, answer); }
CancelRefusal Run::CanCancel() const { return engine_->CanCancel(); }
void Run::Cancel() { engine_->CancelConfirmed(); }
bool Run::Active() const { return engine_->RunActive(); }
Progress Run::Snapshot() const { return engine_->Snapshot(); }

RunOutcome Run::Outcome() const { return engine_->Run_outcome; }
RunMode Run::Mode() const { return engine_->Run_mode; }
// Display text only: the engine does its own version comparisons on the raw Ta_ver.
AdapterInfo Run::Adapter() const {
    return {BytesToDisplay(engine_->Ta_id), BytesToDisplay(engine_->Ta_ver), engine_->DoubleFW_flag != 0};
}
std::string Run::OpenError() const { return engine_->Comm1_OpenError; }
std::filesystem::path Run::LogFile() const { return engine_->Log().Path(); }
bool Run::LogHasLines() const { return engine_->Log().HasLines(); }
std::string Run::LogError() const { return engine_->Log().Error(); }
void Run::Shutdown() { engine_->Shutdown(); }
void Run::EndAfterFault(const std::string& what) { engine_->EndAfterFault(what); }
// The handler stops where it threw and the exception goes no further. Only std::exception and its
// descendants are caught, and EndAfterFault runs outside the try, so what it throws reaches the
// caller.
void Run::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        EndAfterFault(e.what());
    }
}

void Run::SetDataFolder(const std::filesystem::path& folder) { engine_->SetDataFolder(folder); }
std::filesystem::path Run::DataFolder() const { return engine_->DataFolderPath(); }
// Log and history record are held by different objects, so both are switched together.
void Run::SetRunLogEnabled(bool enabled) {
    engine_->SetRunLogEnabled(enabled);
    history_->SetEnabled(enabled);
}
void Run::SetGang(std::shared_ptr<JournalClaims> claims) { engine_->SetGang(std::move(claims)); }
void Run::SetPortIdentity(std::function<std::string(const std::string&)> identity) {
    // The recorder gets its copy first; after the move below, identity no longer holds a usable
    // function.
    history_->SetPortIdentity(identity);
    engine_->SetPortIdentity(std::move(identity));
}
void Run::SetKeepAwake(std::unique_ptr<platform::KeepAwake> keepAwake) { engine_->SetKeepAwake(std::move(keepAwake)); }
void Run::SetImageTrust(ImageTrust trust) { engine_->SetImageTrust(std::move(trust)); }
void Run::SetVersionPolicy(VersionPolicy policy) { engine_->SetVersionPolicy(policy); }
bool Run::HoldsOffShutdown() const { return engine_->HostKeptAwake(); }
std::string Run::ImageSha256() const { return engine_->CheckedImageSha256(); }
std::string Run::ImageCheckedAgainst() const { return engine_->ImageCheckedAgainst(); }
void Run::SetHistoryExitStatus(std::function<int(RunOutcome)> status) { history_->SetExitStatus(std::move(status)); }
std::string Run::HistoryError() const { return history_->Error(); }

}  // namespace verup
