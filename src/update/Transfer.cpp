// Phases 10 to 12 and the pump: the start record, the payload paced by CTS, the loader's verdict.

#include <cstdio>

#include "update/Engine.h"
#include "update/Journal.h"
#include "update/Texts.h"

namespace verup {

void Engine::Comm1Rx_phase10() {
    if (Recv_cnt < 4) return;
    if (!RecvContains("COM")) return;
    SetTimer(TimerId::Tm_timeout, 0);
    // The payload was read after "はい" and checked against the header, so the bytes sent are
    // exactly the ones the start record describes.
    Bpg_file.Open();
    Sbuf_pending = 0;
    Sbuf_pos = 0;
    progress_.SetPercent(0);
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
    TellProgress();  // the transfer's caption and message
    ArmTimer(TimerId::Tm_timeout, timing::kLoaderReady);
    char buf[96];
    std::snprintf(buf, sizeof buf, "start record: address %02X%02X%02X%02X, announced length %02X%02X%02X%02X",
                  record[1], record[2], record[3], record[4], record[5], record[6], record[7], record[8]);
    run_log_.Sent(buf);
    payload_blocks_ = 0;
    payload_logged_blocks_ = 0;
    payload_bytes_ = 0;
}

// The payload in the log: not its bytes, but how far it has got, at the first block, every
// 1,000 blocks (50,000 bytes) and at the end.
void Engine::LogPayload(bool last) {
    if (!run_log_.IsOpen()) return;
    if (!last && payload_blocks_ != 1 && payload_blocks_ - payload_logged_blocks_ < 1000) return;
    payload_logged_blocks_ = payload_blocks_;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - payload_start_).count();
    char buf[160];
    if (last) {
        std::snprintf(buf, sizeof buf, "payload %s: %lld blocks, %lld bytes in %.2f s (%.0f B/s)",
                      Send_cnt > 0 ? "stopped" : "complete", static_cast<long long>(payload_blocks_), static_cast<long long>(payload_bytes_), seconds,
                      seconds > 0 ? static_cast<double>(payload_bytes_) / seconds : 0.0);
    } else {
        std::snprintf(buf, sizeof buf, "payload: %lld blocks, offsets 0-%lld of %d",
                      static_cast<long long>(payload_blocks_), static_cast<long long>(payload_bytes_ - 1), Bpg_size);
    }
    run_log_.Sent(buf);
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
    payload_bytes_ += n;
    progress_.SetPercent(100 - static_cast<std::int64_t>(Send_cnt) * 100 / Bpg_size);
    ArmTimer(TimerId::Tm_timeout, timing::kTransfer);
}

void Engine::Comm1TxEmpty() {
    if (Comm_phase != kPhaseTransfer) return;
    if (Send_cnt <= 0) {
        LogPayload(true);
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
    if (payload_blocks_ == 0) payload_start_ = std::chrono::steady_clock::now();
    ++payload_blocks_;
    SendPendingBlock();
    LogPayload(false);
}

void Engine::Comm1Rx_phase12() {
    if (Recv_cnt < 8) return;
    if (!RecvContains("LOADCOMP")) {
        EndRunWithMessage(Msg_timeout);
        return;
    }
    SetTimer(TimerId::Timer2, 0);
    JournalStage(Stage::RestartingAfterLoad);
    BeginRestartWait(kPhaseRestartAfterLoad, timing::kFirstReopenAfterLoad);
}

}  // namespace verup
