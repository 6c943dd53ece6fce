// Phases 6, 13 and 14: the restarting adapter is polled back and its new version checked.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

// One tick of the restart supervision, shared by phases 6 and 13 (limit 35 and 10 reopens).
void Engine::RestartWait(int limit, bool phase6) {
    if (Recv_cnt >= 6) {
        if (RecvContains("OK\r\n")) {
            view_.StatusSetMessage2Visible(false);
            view_.StatusSetGaugeVisible(true);
            if (phase6) {
                Comm_phase = 7;
                Rbuf = Buf.data();
                Rbuf_maxlen = kBufLimit;
                ArmTimer(TimerId::Timer2, 100);
                CommRbufClear();
                ArmTimer(TimerId::Tm_timeout, 3000);
                SendString(LoaderEntryCommand());
            } else {
                Val_sendcnt = 0;
                Comm_phase = 14;
                ArmTimer(TimerId::Timer2, 100);
                CommRbufClear();
                ArmTimer(TimerId::Tm_timeout, 3000);
                SendString(cmd::kVersion);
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
        EndProgramWithMessage(text::kNoRestart);
        return;
    }
    if (Setuploop_cnt >= 9) {
        SetTimer(TimerId::Timer2, 0);
        Comm1Close();
        Comm1Open();
        if (Comm1_Open_flag) {
            port_.ClearBuffer(true, true);
            SendString(cmd::kReopen);
        }
        Setuploop_cnt = 0;
        ArmTimer(TimerId::Timer2, 500);
        ++Setupwait_cnt;
    } else {
        ++Setuploop_cnt;
    }
}

void Engine::Comm1Rx_phase6() { RestartWait(35, true); }

void Engine::Comm1Rx_phase13() { RestartWait(10, false); }

void Engine::Comm1Rx_phase14() {
    if (Recv_cnt < 25) return;
    Comm_phase = 0;
    SetTimer(TimerId::Tm_timeout, 0);
    const std::string version(reinterpret_cast<const char*>(Rbuf) + 2, 4);
    if (version != Bpg_ver) {
        EndRunWithMessage(text::kVersionMismatch);
        return;
    }
    Val_sendcnt = 0;
    Comm_phase = 15;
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
    ArmTimer(TimerId::Tm_timeout, 20000);
    ConfRestor();
}

}  // namespace verup
