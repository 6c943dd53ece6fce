// Phases 10 to 12 and the pump: the start record, the payload paced by CTS, the loader's verdict.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

void Engine::Comm1Rx_phase10() {
    if (Recv_cnt < 4) return;
    if (!RecvContains("COM")) return;
    SetTimer(TimerId::Tm_timeout, 0);
    view_.StatusSetCaption(text::kCapUpdating);
    view_.StatusSetMessage(text::kMsgTransferring);
    // The payload was read after "はい" and checked against the header, so the bytes sent are
    // exactly the ones the start record describes.
    Bpg_file.Open();
    Sbuf_pending = 0;
    Sbuf_pos = 0;
    view_.StatusSetGauge(0);
    CommRbufClear();
    std::uint8_t record[10];
    record[0] = 'A';
    for (int i = 0; i < 4; ++i) {
        record[1 + i] = Bpg_sadr[static_cast<std::size_t>(i)];
        record[5 + i] = Bpg_filesize[static_cast<std::size_t>(i)];
    }
    record[9] = '\r';
    // Not traced. Ten bytes into an empty queue: the line takes them whole, or the run ends
    // with the stage's message (a loader that got half a record would wait for ever).
    int sent = 0;
    while (sent < 10) {
        const int n = WritePort(record + sent, 10 - sent);
        if (n <= 0) throw PortError(text::kCommandNotTaken);
        sent += n;
    }
    Comm1_TX_flag = 1;
    Comm_phase = kPhaseTransfer;
    ArmTimer(TimerId::Tm_timeout, timing::kLoaderReady);
}

void Engine::Comm1Rx_phase11() {
    if (Recv_cnt >= 7 && RecvContains("LOADERR")) EndRunWithMessage(Msg_timeout);
}

// Hands the line what it takes of the current block. Send_cnt, the gauge and the time-out
// follow the bytes actually handed over, so a line that takes nothing for longer than the
// transfer's time-out still ends the run, and no byte is ever skipped.
void Engine::SendPendingBlock() {
    const int n = WritePort(Sbuf.data() + Sbuf_pos, Sbuf_pending);
    Comm1_TX_flag = 1;  // the poll calls again once the driver's queue is empty
    if (n <= 0) return;
    Sbuf_pos += n;
    Sbuf_pending -= n;
    Send_cnt -= n;
    view_.StatusSetGauge(static_cast<int>(100 - static_cast<std::int64_t>(Send_cnt) * 100 / Bpg_size));
    ArmTimer(TimerId::Tm_timeout, timing::kTransfer);
}

void Engine::Comm1TxEmpty() {
    if (Comm_phase != kPhaseTransfer) return;
    if (Send_cnt <= 0) {
        SetTimer(TimerId::Tm_timeout, 0);
        SetTimer(TimerId::Timer2, 0);
        Bpg_file.Close();
        Comm_phase = kPhaseLoadComp;
        SetTimer(TimerId::Timer2, timing::kLoadCompTick);
        // A loader that falls silent after the last block must not leave the user waiting
        // for ever: the transfer's own time-out ends the run with the update-failure message.
        ArmTimer(TimerId::Tm_timeout, timing::kTransfer);
        return;
    }
    if (!Comm1_CTS_flag) return;  // the poll calls again in the tick that sees CTS back
    if (Sbuf_pending > 0) {
        // What the line did not take last time goes first.
        SendPendingBlock();
        return;
    }
    const int n = Bpg_file.Read(Sbuf.data(), kBlockSize);
    if (n <= 0) {
        // Cannot happen while the payload kept with the header matches Bpg_size; if it ever
        // does, the loader would wait for bytes that never come, so the run ends here.
        EndRunWithMessage(Msg_timeout);
        return;
    }
    Sbuf_pos = 0;
    Sbuf_pending = n;
    SendPendingBlock();
}

void Engine::Comm1Rx_phase12() {
    if (Recv_cnt < 8) return;
    if (!RecvContains("LOADCOMP")) {
        EndRunWithMessage(Msg_timeout);
        return;
    }
    SetTimer(TimerId::Timer2, 0);
    BeginRestartWait(kPhaseRestartAfterLoad, timing::kFirstReopenAfterLoad);
}

}  // namespace verup
