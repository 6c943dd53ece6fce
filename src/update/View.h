#pragma once
// Everything an update run does to the user interface. The Qt windows implement it in the app,
// a recording view in the tests. Display texts are UTF-8 with CR LF line breaks, exactly as the
// messages are written.

#include <string>

namespace verup {

enum class Icon { Information, Error };

class View {
public:
    virtual ~View() = default;

    // Progress dialog (StatusDlg).
    virtual void StatusShow() = 0;
    virtual void StatusHide() = 0;
    virtual void StatusSetCaption(const std::string& text) = 0;
    virtual void StatusSetMessage(const std::string& text) = 0;      // Lb_msg
    virtual void StatusSetMessage2Visible(bool visible) = 0;          // Lb_msg_2
    virtual void StatusSetGaugeVisible(bool visible) = 0;             // Gauge1
    virtual void StatusSetGauge(int progress) = 0;                    // Gauge1, clamped to 0..100 by the gauge
    virtual void StatusSetCancelEnabled(bool enabled) = 0;            // CancelBtn
    // Shows CancelBtn and hides Bt_yes/Bt_no: a pending cancel question is dropped.
    virtual void StatusDropQuestion() = 0;

    // Version dialog (VerCheckDlg).
    virtual void VerSetCurrentVersion(const std::string& text) = 0;  // Lb_ver
    virtual void VerSetNewVersion(const std::string& text) = 0;      // Lb_upver
    // Asks the version question and returns at once. The front end answers later through
    // Engine::VersionAnswered: true for "はい", false for "いいえ", Enter, Esc and closing the
    // window. The timers keep running while it is asked.
    virtual void VerAsk() = 0;
    // Takes the question away if it is still asked: the run ended underneath it. An answer that
    // still arrives is ignored by the engine.
    virtual void VerDismiss() = 0;

    // The question about an update that did not finish on this adapter (its run journal names
    // the settings saved then), asked after identification and before the version question:
    // "ご確認下さい", the information icon, "はい" (the default) and "いいえ". Returns at once; the
    // answer comes later through Run::AnswerPreviousRun, and the timers keep running meanwhile.
    // A front end that cannot ask returns false, and the run takes the saved settings (the
    // user's last known good ones).
    virtual bool PreviousRunAsk(const std::string& text) {
        (void)text;
        return false;
    }
    // Takes that question away if it is still asked: the run ended underneath it.
    virtual void PreviousRunDismiss() {}

    // Application.
    // A modal box with a single OK button, owned by the application.
    virtual void MessageBox(const std::string& text, const std::string& caption, Icon icon) = 0;
    virtual void SetMainEnabled(bool enabled) = 0;
    // Ends the program once the current handler has returned.
    virtual void RequestExit() = 0;

    // Hidden trace of the line traffic (Memo2, Edit1, Edit2). Implementations keep it bounded.
    virtual void TraceAppend(const std::string& text) = 0;
    virtual void TraceSetRecvCount(int n) = 0;   // Edit1
    virtual void TraceSetSendLength(int n) = 0;  // Edit2
};

}  // namespace verup
