// Phases 6, 13 and 14: the restarting adapter is polled back and its new version checked.

#include "update/Engine.h"
#include "update/Journal.h"
#include "update/Texts.h"

namespace verup {

void Engine::BeginRestartWait(Phase next, int firstReopenMs) {
    progress_.SetWaiting(true);
    progress_.SetCancellable(false);
    Comm_phase = next;
    TellProgress();  // the restart's caption and message, the wait's line
    Comm1Close();
    UseReplyBuffer();
    CommRbufClear();
    ArmTimer(TimerId::Timer2, firstReopenMs);
    // Counted as if the last reopen was long ago, so the first tick reopens at once.
    Setuploop_cnt = kTicksPerReopen;
    Setupwait_cnt = 0;
}

// Has the restarting adapter answered the reopen's "ATE0Q0V1"? Six or more bytes without "OK"
// (noise, a start-up banner) are dropped and the tick counts as a failed attempt, so the reopen
// cycles go on and the limit still ends the wait; the running time-out is left alone.
bool Engine::RestartAnswered() {
    if (Recv_cnt < 6) return false;
    if (RecvContains("OK\r\n")) {
        progress_.SetWaiting(false);
        UseReplyBuffer();
        ArmTimer(TimerId::Timer2, timing::kPhaseTick);
        return true;
    }
    Recv_cnt = 0;
    Rbuf[0] = 0;
    return false;
}

// One tick of the reopen cycle: every kTicksPerReopen ticks the port is closed, opened again and
// asked "ATE0Q0V1"; after `reopens` of them the program ends with the restart not confirmed.
void Engine::ReopenCycle(int reopens) {
    if (Setupwait_cnt >= reopens) {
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

// Phase 6: the second firmware area starts; once it answers, the loader is entered.
void Engine::Comm1Rx_phase6() {
    if (RestartAnswered()) Step(kPhaseEnterLoader, timing::kReply, LoaderEntryCommand());
    else ReopenCycle(kReopensToLoader);
}

// Phase 13: the new firmware starts; once it answers, its version is asked.
void Engine::Comm1Rx_phase13() {
    if (RestartAnswered()) {
        JournalStage(Stage::CheckingNewVersion);
        Val_sendcnt = 0;
        Step(kPhaseVerifyVersion, timing::kReply, cmd::kVersion);
    } else {
        ReopenCycle(kReopensAfterLoad);
    }
}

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
    BeginReplay();
}

}  // namespace verup
