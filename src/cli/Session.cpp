#include "cli/Session.h"

#include <chrono>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "serial/SystemPort.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace verup::cli {

Session::Session(Output& out, RealTimeLoop* shared)
    : out_(out),
      ownLoop_(shared == nullptr ? std::make_unique<RealTimeLoop>() : nullptr),
      loop_(shared == nullptr ? *ownLoop_ : *shared),
      set_(shared == nullptr ? nullptr : std::make_unique<TimerSet>(*shared)),
      port_(MakeSystemPort()),
      view_(out),
      run_(*port_, set_ ? static_cast<Timers&>(*set_) : static_cast<Timers&>(loop_), view_) {
    run_.Open();
    view_.Attach(&run_);
    view_.canAsk = console::StdinIsTerminal();
    // The answer reaches the engine from the loop, after the handler that asked has returned.
    view_.answer = [this](QuestionKind kind, verup::Answer a) {
        loop_.Post([this, kind, a] { Handle([&] { run_.AnswerQuestion(kind, a); }); });
    };
    if (set_) {
        set_->SetHandler([this](TimerId id) { Handle([&] { run_.OnTimer(id); }); });
    } else {
        loop_.SetHandler([this](TimerId id) { run_.OnTimer(id); });
        loop_.SetIdle([this] { Idle(); }, 50);
    }
}

int Session::Run(const std::function<bool(verup::Run&)>& start) {
    if (start(run_)) {
        WarnAboutLog();
        loop_.Run([this] { return !run_.Active(); }, std::chrono::hours(24 * 365));
    }
    WarnAboutLog();
    view_.Refresh();
    // Never leave the port open, whatever happened.
    run_.Shutdown();
    return ExitFor(run_.Outcome(), interrupted_);
}

bool Session::Start(const std::function<bool(verup::Run&)>& start) {
    bool started = false;
    Handle([&] { started = start(run_); });
    WarnAboutLog();
    return started;
}

void Session::Tick() {
    WarnAboutLog();
    view_.Refresh();
}

int Session::End() {
    WarnAboutLog();
    view_.Refresh();
    run_.Shutdown();
    return ExitFor(run_.Outcome(), interrupted_);
}

std::string Session::LogText() const {
    return run_.LogFile().empty() || !run_.LogHasLines() ? std::string() : PathText(run_.LogFile());
}

CancelRefusal Session::Interrupt() {
    const CancelRefusal refusal = run_.CanCancel();
    const char* refused = nullptr;
    switch (refusal) {
        case CancelRefusal::NoRun: return refusal;
        case CancelRefusal::Restarting: refused = text::kCannotStopRestarting; break;
        case CancelRefusal::RestoringSettings: refused = text::kCannotStopRestoring; break;
        case CancelRefusal::None: break;
    }
    if (refused != nullptr) {
        out_.Error(refused);
        out_.Event({{"event", "interrupt-refused"}, {"text", refused}}, true);
        return refusal;
    }
    interrupted_ = true;
    const bool erased = run_.Snapshot().eraseConfirmed;
    Handle([&] { run_.Cancel(); });  // after the erase it says so, naming the backup
    if (!erased) {
        const char* said = run_.Mode() == RunMode::Update ? text::kCancelledBeforeErase : text::kInterrupted;
        out_.Error(said);
        out_.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(said)}},
                   true);
    }
    return refusal;
}

void Session::Finish(int status) {
    // A log that could not take its first line is not named: the file is empty.
    const std::string log = LogText();
    if (!log.empty()) out_.Info(text::kLogAt + log);
    nlohmann::json result = {{"event", "result"}, {"outcome", RunOutcomeName(run_.Outcome())}, {"exit_code", status}};
    if (!log.empty()) result["log"] = log;
    const Progress p = run_.Snapshot();
    if (!p.backupFile.empty()) result["backup"] = PathText(p.backupFile);
    // Saved settings went back over the adapter's own (kept as `backup`).
    if (!p.settingsFrom.empty()) result["settings_from"] = PathText(p.settingsFrom);
    // The settings read back after the replay, every replayed line held.
    if (p.settingsVerified >= 0) result["verified"] = p.settingsVerified;
    out_.Event(result, true);
}

void Session::WarnAboutLog() {
    if (log_warned_ || run_.LogError().empty()) return;
    log_warned_ = true;
    const std::string said = text::kLogFailed + run_.LogError();
    out_.EndBar();
    out_.Error(said);
    out_.Event({{"event", "warning"}, {"text", said}}, true);
}

void Session::Idle() {
    WarnAboutLog();
    view_.Refresh();
    if (console::TakeInterrupt()) Interrupt();
}

void Session::Handle(const std::function<void()>& handler) {
    if (set_) run_.Guard(handler);
    else handler();
}

}  // namespace verup::cli
