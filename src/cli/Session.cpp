/*
 * Ties one engine run to a system port, a console view and a timer loop, and turns its outcome
 * into an exit status. A session on its own loop is driven by Run(), with an idle call every 50 ms
 * that refreshes the view and picks up Ctrl-C. On a shared loop the caller uses Start(), Tick()
 * and End() instead, and the engine's handlers go through the run's Guard(). Finish() comes last,
 * since it reports the status that Run() or End() returned.
 */
#include "cli/ExitStatus.h"
#include "cli/Session.h"

#include <chrono>

#include "cli/CliTexts.h"
#include "cli/Console.h"
#include "cli/Presenter.h"
#include "serial/SystemPort.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace verup::cli {

namespace {

// The run's history record could not be written (once, at its end).
void WarnAboutHistory(Output& out, const verup::Run& run) {
    if (!run.HistoryError().empty()) Presenter(out).Show(LogWarning{text::kHistoryNotSaved + run.HistoryError()});
}

}  // namespace

// The order of the members in the class matters: loop_ may refer to *ownLoop_, and run_ takes
// references to the port, the timers and the view, so it is built last and destroyed first.
Session::Session(Output& out, RealTimeLoop* shared)
    : out_(out),
      ownLoop_(shared == nullptr ? std::make_unique<RealTimeLoop>() : nullptr),
      loop_(shared == nullptr ? *ownLoop_ : *shared),
      set_(shared == nullptr ? nullptr : std::make_unique<TimerSet>(*shared)),
      port_(MakeSystemPort()),
      view_(out),
      run_(*port_, set_ ? static_cast<Timers&>(*set_) : static_cast<Timers&>(loop_), view_) {
    run_.Open();
    run_.SetKeepAwake(platform::SystemKeepAwake());
    run_.SetHistoryExitStatus([](RunOutcome outcome) { return ExitFor(outcome, false); });
    // The view is built before the run, so it can be given the run only here.
    view_.Attach(&run_);
    view_.canAsk = console::StdinIsTerminal();
    // The answer reaches the engine from the loop, after the handler that asked has returned.
    view_.answer = [this](QuestionKind kind, verup::Answer a) {
        loop_.Post([this, kind, a] { Handle([&] { run_.AnswerQuestion(kind, a); }); });
    };
    if (set_) {
        set_->SetHandler([this](TimerId id) { Handle([&] { run_.OnTimer(id); }); });
    } else {
        // Only a session with its own loop sets the idle call: a loop holds just one, and a
        // session on a shared loop would replace its owner's.
        loop_.SetHandler([this](TimerId id) { run_.OnTimer(id); });
        loop_.SetIdle([this] { Idle(); }, 50);
    }
}

int Session::Run(const std::function<bool(verup::Run&)>& start) {
    if (start(run_)) {
        WarnAboutLog();
        // The limit is 8,760 hours, a year; in practice the wait ends when the run is no longer
        // active.
        loop_.Run([this] { return !run_.Active(); }, std::chrono::hours(24 * 365));
    }
    WarnAboutLog();
    view_.Refresh();
    // Never leave the port open, whatever happened.
    run_.Shutdown();
    WarnAboutHistory(out_, run_);
    return ExitFor(run_.Outcome(), interrupted_);
}

bool Session::Start(const std::function<bool(verup::Run&)>& start) {
    bool started = false;
    // started is false beforehand, so a start that doesn't return normally counts as not started.
    Handle([&] { started = start(run_); });
    WarnAboutLog();
    return started;
}

void Session::Tick() {
    WarnAboutLog();
    view_.Refresh();
}

int Session::End() {
    // The same closing steps as in Run(), without the wait; the history's error is read after
    // Shutdown().
    WarnAboutLog();
    view_.Refresh();
    run_.Shutdown();
    WarnAboutHistory(out_, run_);
    return ExitFor(run_.Outcome(), interrupted_);
}

std::string Session::LogText() const {
    return run_.LogFile().empty() || !run_.LogHasLines() ? std::string() : PathText(run_.LogFile());
}

CancelRefusal Session::Interrupt() {
    // A refusal for restarting or restoring leaves interrupted_ unset, so the exit status isn't
    // computed as that of an interrupted run.
    const CancelRefusal refusal = run_.CanCancel();
    const char* refused = nullptr;
    switch (refusal) {
        case CancelRefusal::NoRun:
            // Nothing to stop (the run has just ended, as a probe of the line does between its
            // two speeds): the user's Ctrl-C still counts for whoever asks Interrupted().
            interrupted_ = true;
            return refusal;
        case CancelRefusal::Restarting: refused = text::kCannotStopRestarting; break;
        case CancelRefusal::RestoringSettings: refused = text::kCannotStopRestoring; break;
        case CancelRefusal::None: break;
    }
    if (refused != nullptr) {
        Presenter(out_).Show(InterruptRefused{refused});
        return refusal;
    }
    interrupted_ = true;
    // Read before Cancel(), which may change the run's state.
    const bool erased = run_.Snapshot().eraseConfirmed;
    Handle([&] { run_.Cancel(); });  // after the erase it says so, naming the backup
    if (!erased) {
        const char* said = run_.Mode() == RunMode::Update ? text::kCancelledBeforeErase : text::kInterrupted;
        Presenter(out_).Show(ErrorMessage{said});
    }
    return refusal;
}

void Session::Finish(int status) {
    const Progress p = run_.Snapshot();
    RunResult end{run_.Outcome(), status, LogText(), {}, {}, p.settingsVerified, p.notReplayed};
    if (run_.Mode() == RunMode::Update) {
        end.imageSha256 = run_.ImageSha256();
        end.imageCheckedAgainst = run_.ImageCheckedAgainst();
    }
    if (!p.backupFile.empty()) end.backup = PathText(p.backupFile);
    // Saved settings went back over the adapter's own (kept as `backup`).
    if (!p.settingsFrom.empty()) end.settingsFrom = PathText(p.settingsFrom);
    Presenter(out_).Show(end);
}

void Session::WarnAboutLog() {
    // Called from the idle call as well as at the end; the flag keeps the warning to one.
    if (log_warned_ || run_.LogError().empty()) return;
    log_warned_ = true;
    out_.EndBar();
    Presenter(out_).Show(LogWarning{text::kLogFailed + run_.LogError()});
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
