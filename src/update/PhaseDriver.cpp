// Phase driver, response time-out and the two ways a run ends.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

Engine::Engine(Port& port, Timers& timers, View& view) : port_(port), timers_(timers), view_(view) {}

void Engine::OnTimer(TimerId id) {
    try {
        switch (id) {
            case TimerId::Timer1: Timer1Timer(); break;
            case TimerId::Timer2: Timer2Timer(); break;
            case TimerId::Tm_timeout: Tm_timeoutTimer(); break;
        }
    } catch (const PortError& e) {
        PortFailed(e);
    }
}

void Engine::PortFailed(const PortError& e) {
    // A port that fails after it was opened (a USB adapter pulled out, say) ends the run once:
    // Comm_Terminate stops the timers, so no later tick can report it again.
    if (handling_port_failure_) return;
    handling_port_failure_ = true;
    std::string text = Msg_timeout.empty() ? std::string(text::kNoResponse) : Msg_timeout;
    text += "\r\n";
    text += e.what();
    view_.StatusHide();
    view_.VerDismiss();  // the failure may come while the version dialog is open
    Comm_Terminate();
    view_.MessageBox(text, text::kCapError, Icon::Error);
    handling_port_failure_ = false;
}

void Engine::Timer2Timer() {
    switch (Comm_phase) {
        case 1: Comm1Rx_phase1(); break;
        case 2: Comm1Rx_phase2(); break;
        case 3: Comm1Rx_phase3(); break;
        case 4: Comm1Rx_phase4(); break;
        case 5: Comm1Rx_phase5(); break;
        case 6: Comm1Rx_phase6(); break;
        case 7: Comm1Rx_phase7(); break;
        case 8: Comm1Rx_phase8(); break;
        case 9: Comm1Rx_phase9(); break;
        case 10: Comm1Rx_phase10(); break;
        case 11: Comm1Rx_phase11(); break;
        case 12: Comm1Rx_phase12(); break;
        case 13: Comm1Rx_phase13(); break;
        case 14: Comm1Rx_phase14(); break;
        case 15: Comm1Rx_phase15(); break;
        default: break;  // no run, or the version dialog is open
    }
}

void Engine::Tm_timeoutTimer() {
    if (Comm_phase == 15 && Send_retrycnt < 4) {
        ConfRestor_retry();
        return;
    }
    const int n = Recv_cnt;  // before anything is reset
    view_.StatusHide();
    Comm_Terminate();
    view_.MessageBox(n == 0 ? Msg_timeout : Msg_timeout2, text::kCapError, Icon::Error);
}

void Engine::Comm_Terminate() {
    SetTimer(TimerId::Tm_timeout, 0);
    SetTimer(TimerId::Timer1, 0);
    SetTimer(TimerId::Timer2, 0);
    Comm1Close();
    view_.SetMainEnabled(true);
    Comm_phase = 0;
    // The image's bytes are not needed after a run; the next "実行" reads the file afresh.
    Bpg_file.Release();
    ++Run_generation;
}

void Engine::Verup_complete() {
    if (ConfRestor_flag) {
        view_.MessageBox(text::kComplete, text::kCapDone, Icon::Information);
    } else {
        view_.MessageBox(Msg_timeout2, text::kCapError, Icon::Error);
    }
    view_.RequestExit();
}

void Engine::EndRunWithMessage(const std::string& text) {
    Comm_Terminate();
    view_.StatusHide();
    view_.MessageBox(text, text::kCapError, Icon::Error);
}

void Engine::EndProgramWithMessage(const std::string& text) {
    Comm_Terminate();
    view_.StatusHide();
    view_.MessageBox(text, text::kCapError, Icon::Error);
    view_.RequestExit();
}

}  // namespace verup
