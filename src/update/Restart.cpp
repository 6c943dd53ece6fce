// Phases 6, 13 and 14: the restarting adapter is polled back and its new version checked.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

void Engine::BeginRestartWait(Phase next, int firstReopenMs) {
    view_.StatusSetGaugeVisible(false);
    view_.StatusSetCancelEnabled(false);
    view_.StatusSetCaption(text::kCapRestarting);
    view_.StatusSetMessage(text::kMsgRestarting);
    view_.StatusSetMessage2Visible(true);
    Comm_phase = next;
    Comm1Close();
    UseReplyBuffer();
    CommRbufClear();
    ArmTimer(TimerId::Timer2, firstReopenMs);
    // Counted as if the last reopen was long ago, so the first tick reopens at once.
    Setuploop_cnt = 10;
    Setupwait_cnt = 0;
}

// One tick of the restart supervision, shared by phases 6 and 13.
void Engine::RestartWait(int limit, bool toLoader) {
    if (Recv_cnt >= 6) {
        if (RecvContains("OK\r\n")) {
            view_.StatusSetMessage2Visible(false);
            view_.StatusSetGaugeVisible(true);
            if (toLoader) {
                UseReplyBuffer();
                ArmTimer(TimerId::Timer2, timing::kPhaseTick);
                Step(kPhaseEnterLoader, timing::kReply, LoaderEntryCommand());
            } else {
                Val_sendcnt = 0;
                ArmTimer(TimerId::Timer2, timing::kPhaseTick);
                Step(kPhaseVerifyVersion, timing::kReply, cmd::kVersion);
            }
            return;
        }
        // Six or more bytes without "OK" (noise, a start-up banner): drop them and count the
        // tick as a failed attempt, so the reopen cycles go on and the limit still ends the wait.
        // The running time-out is left alone.
        Recv_cnt = 0;
        Rbuf[0] = 0;
    }
    if (Setupwait_cnt >= limit) {
        std::string text = text::kNoRestart;
        // When the reopens failed because another program holds the port (a modem manager
        // probing a port that came back) or access was refused, that is the reason to give.
        if (!Comm1_Open_flag && (Comm1_OpenErrorKind == PortError::Kind::Busy ||
                                 Comm1_OpenErrorKind == PortError::Kind::AccessDenied)) {
            text += "\r\n" + Comm1_OpenError;
        }
        EndProgramWithMessage(text);
        return;
    }
    if (Setuploop_cnt >= kTicksPerReopen) {
        SetTimer(TimerId::Timer2, 0);
        Comm1Close();
        Comm1Open();
        if (Comm1_Open_flag) {
            port_.ClearBuffer(true, true);
            SendString(cmd::kReopen);
        }
        Setuploop_cnt = 0;
        ArmTimer(TimerId::Timer2, timing::kReopenTick);
        ++Setupwait_cnt;
    } else {
        ++Setuploop_cnt;
    }
}

void Engine::Comm1Rx_phase6() { RestartWait(kReopensToLoader, true); }

void Engine::Comm1Rx_phase13() { RestartWait(kReopensAfterLoad, false); }

void Engine::Comm1Rx_phase14() {
    if (Recv_cnt < 25) return;
    if (!VersionReplyReady()) return;
    Comm_phase = kPhaseIdle;
    SetTimer(TimerId::Tm_timeout, 0);
    const std::string version(reinterpret_cast<const char*>(Rbuf) + 2, 4);
    if (version != Bpg_ver) {
        EndRunWithMessage(text::kVersionMismatch);
        return;
    }
    Val_sendcnt = 0;
    Comm_phase = kPhaseReplay;
    ConfRestor_flag = 1;
    if (Val_recvcnt < 3) {
        // Nothing was captured, so nothing is replayed.
        Comm_Terminate();
        view_.StatusHide();
        Verup_complete();
        return;
    }
    view_.StatusSetCaption(text::kCapRestoring);
    view_.StatusSetMessage(text::kMsgRestoring);
    view_.StatusSetGauge(0);
    Msg_timeout = text::kReplayFailed;
    Msg_timeout2 = text::kReplayFailed;
    CommRbufClear();
    ArmTimer(TimerId::Tm_timeout, timing::kReplayLine);
    ConfRestor();
}

}  // namespace verup
