// Phase 15: the kept settings go back to the adapter one line at a time.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

void Engine::ConfRestor() {
    CommRbufClear();
    SetTimer(TimerId::Tm_timeout, 0);
    Send_retrycnt = 0;
    std::int32_t E = Val_sendcnt;
    while (E < Val_recvcnt - 1 && Valbuf[static_cast<std::size_t>(E)] != '\r') ++E;
    Send_cmd.assign(reinterpret_cast<const char*>(Valbuf.data()) + Val_sendcnt,
                    static_cast<std::size_t>(E - Val_sendcnt + 1));
    SendString(Send_cmd);
    Val_sendcnt = E + 1;
    SetTimer(TimerId::Tm_timeout, 20000);
}

void Engine::ConfRestor_retry() {
    CommRbufClear();
    SetTimer(TimerId::Tm_timeout, 0);
    ++Send_retrycnt;
    SendString(Send_cmd);
    SetTimer(TimerId::Tm_timeout, 20000);
}

void Engine::Comm1Rx_phase15() {
    const bool ok = RecvContains("OK\r\n");
    if (!ok) {
        if (!RecvContains("ERROR\r\n")) return;  // incomplete or missing; the time-out runs
        ConfRestor_flag = 0;                      // the refused line is not sent again
    }
    view_.StatusSetGauge(static_cast<int>(static_cast<std::int64_t>(Val_sendcnt) * 100 / Val_recvcnt));
    if (Val_sendcnt < Val_recvcnt) {
        ConfRestor();
    } else {
        Comm_Terminate();
        view_.StatusHide();
        Verup_complete();
    }
}

}  // namespace verup
