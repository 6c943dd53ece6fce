// Phase 4: the adapter's settings listing is gathered into Valbuf and made ready for the replay.

#include <cstring>

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

void Engine::Comm1Rx_phase4() {
    if (Recv_cnt <= Val_recvcnt) return;  // nothing new; the running time-out is left alone
    if (std::memcmp(Rbuf + Recv_cnt - 6, "\r\nOK\r\n", 6) != 0) {
        Val_recvcnt = Recv_cnt;
        ArmTimer(TimerId::Tm_timeout, 3000);
        return;
    }
    const std::int32_t L = Recv_cnt - 6;
    Val_recvcnt = L;
    if (L > 0) {
        // Valbuf has room for these 12 bytes behind the longest listing the receive can hold.
        std::memcpy(Valbuf.data() + L, cmd::kClosing, 12);
        Val_recvcnt += 12;
        // The replayed first line must leave echo off, result codes on and in words.
        if (Valbuf[3] == '1') Valbuf[3] = '0';
        if (Valbuf[7] == '1') Valbuf[7] = '0';
        if (Valbuf[9] == '0') Valbuf[9] = '1';
    }
    Rbuf = Buf.data();
    Rbuf_maxlen = kBufLimit;
    CommRbufClear();
    ArmTimer(TimerId::Tm_timeout, 3000);
    if (DoubleFW_flag) {
        Comm_phase = 5;
        SendString(cmd::kRestart);
    } else {
        Comm_phase = 7;
        SendString(LoaderEntryCommand());
    }
    view_.StatusSetMessage2Visible(false);
    view_.StatusSetGaugeVisible(true);
}

std::string Engine::LoaderEntryCommand() const {
    return Ta_ver.find("0.0") != std::string::npos ? cmd::kLoaderShort : cmd::kLoaderLong;
}

}  // namespace verup
