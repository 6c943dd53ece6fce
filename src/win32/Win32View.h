#pragma once
// The update run's view onto the Win32 windows: the progress dialog, the version dialog,
// message boxes, the main window's enabling and the hidden trace.

#include <functional>
#include <string>

#include "update/View.h"

namespace verup::win32 {

class TMain_Form;
class TStatusDlg;
class TVerCheckDlg;

class Win32View : public View {
public:
    // answer receives the version question's answer (true for "はい"), once per question.
    Win32View(TMain_Form& main, TStatusDlg& status, TVerCheckDlg& ver, std::function<void(bool)> answer);

    // Newest part of the trace that Memo2 keeps, in characters.
    static constexpr int kTraceLimit = 64 * 1024;

    void StatusShow() override;
    void StatusHide() override;
    void StatusSetCaption(const std::string& text) override;
    void StatusSetMessage(const std::string& text) override;
    void StatusSetMessage2Visible(bool visible) override;
    void StatusSetGaugeVisible(bool visible) override;
    void StatusSetGauge(int progress) override;
    void StatusSetCancelEnabled(bool enabled) override;
    void StatusDropQuestion() override;
    void VerSetCurrentVersion(const std::string& text) override;
    void VerSetNewVersion(const std::string& text) override;
    void VerAsk() override;
    void VerDismiss() override;
    // The question about an unfinished earlier update: posted to the main window, which shows it
    // as a message box of the program's style once the asking handler has returned (the timers
    // keep running inside the box); `answer` receives true for "はい".
    void SetPreviousRunAnswer(std::function<void(PreviousRunChoice)> answer) { previousAnswer_ = std::move(answer); }
    bool PreviousRunAsk(const PreviousRunQuestion& question) override;
    void PreviousRunDismiss() override;
    // The main window's handler of the posted question.
    void ShowPreviousRunQuestion();
    static constexpr unsigned kPreviousRunMessage = 0x8000 + 1;  // WM_APP + 1 (the header stays free of windows.h)
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
    // Turns a message into the one shown (the port and no-response messages get the most likely
    // finding of the port's checks as their hint line); null: shown as it is.
    std::function<std::string(const std::string&)> messageHint;
    void SetMainEnabled(bool enabled) override;
    void RequestExit() override;
    void TraceAppend(const std::string& text) override;
    void TraceSetRecvCount(int n) override;
    void TraceSetSendLength(int n) override;

private:
    TMain_Form& main_;
    TStatusDlg& status_;
    TVerCheckDlg& ver_;
    std::function<void(bool)> answer_;
    std::function<void(PreviousRunChoice)> previousAnswer_;
    PreviousRunQuestion previousQuestion_;
    bool previousAsked_ = false;
};

}  // namespace verup::win32
