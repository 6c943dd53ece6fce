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
    // The payload was read together with the header, so the bytes sent are exactly the ones the
    // start record describes.
    Bpg_file.Open();
    view_.StatusSetGauge(0);
    CommRbufClear();
    std::uint8_t record[10];
    record[0] = 'A';
    for (int i = 0; i < 4; ++i) {
        record[1 + i] = Bpg_sadr[static_cast<std::size_t>(i)];
        record[5 + i] = Bpg_filesize[static_cast<std::size_t>(i)];
    }
    record[9] = '\r';
    WritePort(record, 10);  // not traced
    Comm1_TX_flag = 1;
    Comm_phase = 11;
    ArmTimer(TimerId::Tm_timeout, 35000);
}

void Engine::Comm1Rx_phase11() {
    if (Recv_cnt >= 7 && RecvContains("LOADERR")) EndRunWithMessage(Msg_timeout);
}

void Engine::Comm1TxEmpty() {
    if (Comm_phase != 11) return;
    if (Send_cnt <= 0) {
        SetTimer(TimerId::Tm_timeout, 0);
        SetTimer(TimerId::Timer2, 0);
        Bpg_file.Close();
        Comm_phase = 12;
        SetTimer(TimerId::Timer2, 50);  // no response time-out in phase 12
        return;
    }
    if (!Comm1_CTS_flag) return;  // the poll calls again in the tick that sees CTS back
    const int n = Bpg_file.Read(Sbuf.data(), 50);
    if (n <= 0) {
        // Cannot happen while the payload kept with the header matches Bpg_size; if it ever
        // does, the loader would wait for bytes that never come, so the run ends here.
        EndRunWithMessage(Msg_timeout);
        return;
    }
    WritePort(Sbuf.data(), n);
    Comm1_TX_flag = 1;
    Send_cnt -= n;
    view_.StatusSetGauge(static_cast<int>(100 - static_cast<std::int64_t>(Send_cnt) * 100 / Bpg_size));
    ArmTimer(TimerId::Tm_timeout, 60000);
}

void Engine::Comm1Rx_phase12() {
    if (Recv_cnt < 8) return;
    if (!RecvContains("LOADCOMP")) {
        EndRunWithMessage(Msg_timeout);
        return;
    }
    SetTimer(TimerId::Timer2, 0);
    Comm1Close();
    CommRbufClear();
    view_.StatusSetGaugeVisible(false);
    view_.StatusSetCancelEnabled(false);
    view_.StatusSetCaption(text::kCapRestarting);
    view_.StatusSetMessage(text::kMsgRestarting);
    view_.StatusSetMessage2Visible(true);
    Comm_phase = 13;
    ArmTimer(TimerId::Timer2, 30000);
    Setuploop_cnt = 10;
    Setupwait_cnt = 0;
}

}  // namespace verup
