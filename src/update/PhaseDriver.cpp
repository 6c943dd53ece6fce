// Phase driver, response time-out and the two ways a run ends.

#include <algorithm>

#include "update/Engine.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace verup {

Engine::Engine(Port& port, Timers& timers, View& view)
    : port_(port), timers_(timers), view_(view, run_log_), data_folder_(DefaultDataFolder().path) {
    // A log that stops (a full disk) says so in the trace, where the rest of the run goes on.
    run_log_.SetFailureHandler([this](const std::string& why) {
        view_.Trace({TraceEntry::Kind::Failure, text::kLogFailed + why + "\n", 0});
    });
}

void Engine::OnTimer(TimerId id) {
    try {
        switch (id) {
            case TimerId::Timer1:
                Timer1Timer();
                // The next unfinished run of another port is offered here, once the front end
                // has finished with the question before it.
                if (state_.other_port_question_due && RunActive()) {
                    state_.other_port_question_due = false;
                    AskOtherPortRun();
                }
                break;
            case TimerId::Timer2: Timer2Timer(); break;
            case TimerId::Tm_timeout: Tm_timeoutTimer(); break;
        }
    } catch (const PortError& e) {
        PortFailed(e);
    }
    LogPhase();
}

Stage Engine::CurrentStage() const {
    return Comm_phase >= kPhaseIdle && Comm_phase <= kPhaseCheckSettings ? static_cast<Stage>(Comm_phase) : Stage::Idle;
}

void Engine::LogPhase() {
    // The view hears the progress as it changed, ahead of the log's line of the phase.
    TellProgress();
    if (Comm_phase == logged_phase_) return;
    logged_phase_ = Comm_phase;
    if (Comm_phase != kPhaseIdle) run_log_.Note("phase " + std::to_string(Comm_phase));
}

void Engine::TellProgress() {
    const Stage stage = CurrentStage();
    // The stage's bytes, as the snapshot counts them (told every tick: no copy of the snapshot).
    std::int64_t done = 0;
    std::int64_t total = 0;
    if ((stage == Stage::Transferring || stage == Stage::FinishingTransfer) && Bpg_size > 0) {
        done = Bpg_size - std::max<std::int32_t>(0, Send_cnt);
        total = Bpg_size;
    } else if (stage == Stage::RestoringSettings && Val_recvcnt > 0) {
        done = Val_sendcnt;
        total = Val_recvcnt;
    } else if (stage == Stage::CheckingSettings && replayed_bytes_ > 0) {
        done = replayed_bytes_;
        total = replayed_bytes_;
    }
    progress_.Tell(stage, done, total);
}

void Engine::Answered(QuestionKind kind, Answer answer) {
    switch (kind) {
        case QuestionKind::Version: VersionAnswered(answer == Answer::Yes); break;
        case QuestionKind::PreviousRun:
            PreviousRunAnswered(answer == Answer::Yes  ? PreviousRunChoice::Saved
                                : answer == Answer::No ? PreviousRunChoice::Adapter
                                                       : PreviousRunChoice::NotNow);
            break;
        case QuestionKind::Cancel:
            if (answer == Answer::Yes) CancelConfirmed();
            break;
    }
}

RunOutcome Engine::StageOutcome(bool received) const {
    if (Comm_phase == kPhaseReplay || Comm_phase == kPhaseCheckSettings) return RunOutcome::SettingsNotRestored;
    // Phase 8 sets the update-failure texts as it moves to the erase.
    if (Comm_phase >= kPhaseErase && Comm_phase <= kPhaseVerifyVersion) return RunOutcome::UpdateFailed;
    return received ? RunOutcome::BadResponse : RunOutcome::NoResponse;
}

void Engine::PortFailed(const PortError& e) {
    // A port that fails after it was opened (a USB adapter pulled out, say) ends the run once:
    // Comm_Terminate stops the timers, so no later tick can report it again.
    if (handling_port_failure_) return;
    handling_port_failure_ = true;
    std::string text = Msg_timeout.empty() ? std::string(text::kNoResponse) : Msg_timeout;
    text += "\r\n";
    text += e.Shown();  // the user's words, the system's in brackets, the hint
    run_log_.Note(std::string("port failed: ") + e.what());
    const RunOutcome stage = StageOutcome(true);
    // The failure may come while the version question is open: the question goes, and an answer
    // that still arrives no longer counts.
    EndRun(stage == RunOutcome::BadResponse ? RunOutcome::PortUnusable : stage, text, text::kCapError, Icon::Error, false,
           LineFailure::PortFailed);
    handling_port_failure_ = false;
}

void Engine::Timer2Timer() {
    switch (Comm_phase) {
        case kPhaseStart: Comm1Rx_phase1(); break;
        case kPhaseIdentify: Comm1Rx_phase2(); break;
        case kPhaseVersion: Comm1Rx_phase3(); break;
        case kPhaseCaptureSettings: Comm1Rx_phase4(); break;
        case kPhaseSwitchArea: Comm1Rx_phase5(); break;
        case kPhaseRestartToLoader: Comm1Rx_phase6(); break;
        case kPhaseEnterLoader: Comm1Rx_phase7(); break;
        case kPhaseConfirmLoader: Comm1Rx_phase8(); break;
        case kPhaseErase: Comm1Rx_phase9(); break;
        case kPhaseStartRecord: Comm1Rx_phase10(); break;
        case kPhaseTransfer: Comm1Rx_phase11(); break;
        case kPhaseLoadComp: Comm1Rx_phase12(); break;
        case kPhaseRestartAfterLoad: Comm1Rx_phase13(); break;
        case kPhaseVerifyVersion: Comm1Rx_phase14(); break;
        case kPhaseReplay: Comm1Rx_phase15(); break;
        case kPhaseCheckSettings: Comm1Rx_phase16(); break;
        default: break;  // no run, or the version question is open
    }
}

void Engine::Tm_timeoutTimer() {
    if (Comm_phase == kPhaseReplay && Replay_draining) {
        ReplayNext();  // the resent line has been quiet long enough: the next one
        return;
    }
    if (Comm_phase == kPhaseReplay && Send_retrycnt < kReplayResends) {
        ConfRestor_retry();
        return;
    }
    const int n = Recv_cnt;  // before anything is reset
    run_log_.Note("time-out in phase " + std::to_string(Comm_phase));
    if (Comm_phase == kPhaseCheckSettings)
        run_log_.Note(n == 0 ? "settings not verified: no listing read back"
                             : "settings not verified: the listing read back did not end with OK");
    EndRun(StageOutcome(n > 0), n == 0 ? Msg_timeout : Msg_timeout2, text::kCapError, Icon::Error, false,
           LineFailure::TimedOut);
}

void Engine::Comm_Terminate() {
    if (Comm_phase == kPhaseTransfer && payload_blocks_ > 0) LogPayload(true);  // how far it got
    if (Comm_phase == kPhaseCheckSettings) {
        // Ended while the listing was read back (time-out, port failure): the figures are the
        // replay's again, not those of the listing half read.
        RestoreReplayedListing();
    }
    DropJournalBeforeErase();
    SetTimer(TimerId::Tm_timeout, 0);
    SetTimer(TimerId::Timer1, 0);
    SetTimer(TimerId::Timer2, 0);
    Comm1Close();
    port_.Unlock();  // the port is free for other runs and programs again
    ReleaseHostAwake();
    Comm_phase = kPhaseIdle;
    progress_.Hide();
    version_question_open_ = false;  // a late answer to the version question is ignored
    state_.previous_question_open = false;  // and to the question about an earlier run
    state_.other_port_question_due = false;
    Sbuf_pending = 0;
    // The image's bytes are not needed after a run; the next "実行" reads the file afresh.
    Bpg_file.Release();
    logged_phase_ = kPhaseIdle;
    LogPhase();  // the view hears that no stage is left
    run_log_.Note(std::string("end of run: ") + RunOutcomeName(Run_outcome));
}

void Engine::Step(Phase next, int timeoutMs, std::string_view command) {
    // From the first byte that leads to the loader (the restart into it, or its entry command)
    // the adapter may be left without firmware: the host is kept awake until the run's end.
    if (next == kPhaseSwitchArea || next == kPhaseEnterLoader) HoldHostAwake();
    CommRbufClear();
    ArmTimer(TimerId::Tm_timeout, timeoutMs);
    Comm_phase = next;
    SendString(command);
}

void Engine::HoldHostAwake() {
    if (!keep_awake_ || keep_awake_->Held()) return;
    const std::string problem = keep_awake_->Hold(text::kKeepAwakeWho, text::kKeepAwakeWhy);
    if (problem.empty()) run_log_.Note("host kept awake: sleep, shutdown and idle held off until the run ends");
    else run_log_.Note("host not kept awake: " + problem + "; the update goes on");
}

void Engine::ReleaseHostAwake() {
    if (!keep_awake_ || !keep_awake_->Held()) return;
    keep_awake_->Release();
    run_log_.Note("host released: sleep and shutdown allowed again");
}

void Engine::UseReplyBuffer() {
    Rbuf = Buf.data();
    Rbuf_maxlen = kBufLimit;
}

void Engine::Verup_complete() {
    if (ConfRestor_flag) {
        CloseJournals();  // the settings are back
        std::string done = Run_mode == RunMode::RestoreSettings ? text::kRestoreComplete : text::kComplete;
        // Saved settings went back over the adapter's own: both files named, so that the choice
        // can be undone.
        if (!state_.settings_from.empty()) done += std::string("\r\n") + text::kSettingsFromLine + PathText(state_.settings_from);
        if ((Run_mode == RunMode::RestoreSettings || !state_.settings_from.empty()) && !Backup_file.empty())
            done += std::string("\r\n") + text::kAdapterSettingsSavedLine + PathText(Backup_file);
        if (state_.other_ports_declined) done += std::string("\r\n") + text::kOtherPortsNotTaken;
        EndRun(RunOutcome::Done, done, text::kCapDone, Icon::Information, true);
    } else {
        EndRun(RunOutcome::SettingsNotRestored, Msg_timeout2, text::kCapError, Icon::Error, true);
    }
}

void Engine::EndRun(RunOutcome outcome, const std::string& text, const char* caption, Icon icon, bool closeProgram,
                    LineFailure failure) {
    const bool asked = version_question_open_;
    const bool askedPrevious = state_.previous_question_open;
    Run_outcome = outcome;
    Comm_Terminate();  // the progress off the screen, no stage left
    if (asked) view_.Withdraw(QuestionKind::Version);
    if (askedPrevious) view_.Withdraw(QuestionKind::PreviousRun);
    view_.RunEnded({outcome, text, caption, icon, closeProgram, failure});
}

void Engine::RefuseStart(RunOutcome outcome, const std::string& text, const char* caption) {
    Run_outcome = outcome;
    view_.RunEnded({outcome, text, caption, Icon::Error, false});
}

void Engine::EndProgramWithMessage(const std::string& text) {
    EndRun(RunOutcome::RestartNotConfirmed, text, text::kCapError, Icon::Error, true);
}

void Engine::EndAfterFault(const std::string& what) {
    if (RunActive()) {
        EndRun(Run_outcome == RunOutcome::Running ? StageOutcome(Recv_cnt > 0) : Run_outcome, what, text::kAppTitle);
    } else {
        view_.RunEnded({Run_outcome, what, text::kAppTitle, Icon::Error, false});
    }
}

void Engine::Shutdown() {
    if (RunActive()) Comm_Terminate();
    SetTimer(TimerId::Tm_timeout, 0);
    SetTimer(TimerId::Timer1, 0);
    SetTimer(TimerId::Timer2, 0);
    Comm1Close();
}

CancelRefusal Engine::CanCancel() const {
    if (!RunActive()) return CancelRefusal::NoRun;
    if (Run_mode != RunMode::Update) return CancelRefusal::None;
    if (Comm_phase == kPhaseRestartToLoader || Comm_phase == kPhaseRestartAfterLoad) return CancelRefusal::Restarting;
    // From the erase on, only while the progress dialog offers "中止" (the erase and the transfer).
    if (Erase_confirmed && !(progress_.Shown() && progress_.Cancellable())) return CancelRefusal::RestoringSettings;
    return CancelRefusal::None;
}

Progress Engine::Snapshot() const {
    Progress p;
    p.stage = CurrentStage();
    if (Bpg_size > 0) {
        p.payloadTotal = Bpg_size;
        p.payloadSent = Bpg_size - std::max<std::int32_t>(0, Send_cnt);
    }
    p.settingsTotal = Comm_phase == kPhaseCheckSettings ? replayed_bytes_ : Val_recvcnt;
    p.settingsSent = Comm_phase == kPhaseCheckSettings ? replayed_bytes_ : Val_sendcnt;
    p.settingsVerified = Settings_verified;
    p.notReplayed = state_.not_replayed;
    p.percent = progress_.Percent();
    p.eraseConfirmed = Erase_confirmed != 0;
    p.backupFile = Backup_file;
    p.settingsFrom = state_.settings_from;
    return p;
}

}  // namespace verup
