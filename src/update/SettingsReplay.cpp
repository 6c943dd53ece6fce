// Phase 15: the kept settings go back to the adapter one line at a time.

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Journal.h"
#include "update/Texts.h"

namespace verup {

void Engine::BeginReplay() {
    Val_sendcnt = 0;
    Comm_phase = kPhaseReplay;
    ConfRestor_flag = 1;
    JournalStage(journal::kStageReplay);
    if (Val_recvcnt < 3) {
        // Nothing was captured, so nothing is replayed.
        Verup_complete();
        return;
    }
    view_.StatusSetCaption(text::kCapRestoring);
    view_.StatusSetMessage(text::kMsgRestoring);
    view_.StatusSetGauge(0);
    const char* failed = Run_mode == RunMode::RestoreSettings ? text::kRestoreFailed : text::kReplayFailed;
    Msg_timeout = failed;
    Msg_timeout2 = failed;
    CommRbufClear();
    ArmTimer(TimerId::Tm_timeout, timing::kReplayLine);
    ConfRestor();
}

void Engine::ConfRestor() {
    CommRbufClear();
    SetTimer(TimerId::Tm_timeout, 0);
    Send_retrycnt = 0;
    Replay_draining = 0;
    const std::int32_t end = settings::LineEnd(Valbuf.data(), Val_sendcnt, Val_recvcnt);
    Send_cmd.assign(reinterpret_cast<const char*>(Valbuf.data()) + Val_sendcnt,
                    static_cast<std::size_t>(end - Val_sendcnt + 1));
    SendString(Send_cmd);
    Val_sendcnt = end + 1;
    SetTimer(TimerId::Tm_timeout, timing::kReplayLine);
}

void Engine::ConfRestor_retry() {
    CommRbufClear();
    SetTimer(TimerId::Tm_timeout, 0);
    ++Send_retrycnt;
    SendString(Send_cmd);
    SetTimer(TimerId::Tm_timeout, timing::kReplayLine);
}

void Engine::Comm1Rx_phase15() {
    const bool ok = RecvContains("OK\r\n");
    if (!ok) {
        if (!RecvContains("ERROR\r\n")) return;  // incomplete or missing; the time-out runs
        ConfRestor_flag = 0;                      // the refused line is not sent again
    }
    if (Send_retrycnt > 0 || Replay_draining) {
        // The line went out more than once: an answer to an earlier send may still be on its
        // way, and taken for the next line's it would hide that line's refusal. Every answer
        // that comes now belongs to this line; the next line goes once the line has been quiet
        // for a resend interval (the time-out handler sends it).
        if (RecvContains("ERROR\r\n")) ConfRestor_flag = 0;
        Replay_draining = 1;
        CommRbufClear();
        ArmTimer(TimerId::Tm_timeout, timing::kReplayLine);
        return;
    }
    ReplayNext();
}

void Engine::ReplayNext() {
    Replay_draining = 0;
    view_.StatusSetGauge(static_cast<int>(static_cast<std::int64_t>(Val_sendcnt) * 100 / Val_recvcnt));
    if (Val_sendcnt < Val_recvcnt) {
        ConfRestor();
    } else {
        Verup_complete();
    }
}

}  // namespace verup
