#pragma once
// The update run's view onto the Qt windows: the progress dialog, the version dialog, message
// boxes, the main window's enabling and the hidden trace.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "update/View.h"

#include <QMessageBox>
class QWidget;

namespace verup::ui {
class TStatusDlg;
class TVerCheckDlg;
}  // namespace verup::ui

namespace verup::app {

class TMain_Form;

// Display text from the engine: UTF-8 with CR LF line breaks, shown with "\n".
QString ToDisplay(const std::string& text);

class QtView : public View {
public:
    // answer receives the version question's answer (true for "はい"), once per question.
    QtView(TMain_Form& main, ui::TStatusDlg& status, ui::TVerCheckDlg& ver, std::function<void(bool)> answer);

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
    // The question about an unfinished earlier update: a box of the application's style, asked
    // without blocking; `answer` receives the choice (キャンセル, Esc and closing: NotNow).
    void SetPreviousRunAnswer(std::function<void(PreviousRunChoice)> answer) { previousAnswer_ = std::move(answer); }
    bool PreviousRunAsk(const PreviousRunQuestion& question) override;
    void PreviousRunDismiss() override;
    QMessageBox* PreviousRunBox() const { return previousBox_.get(); }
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
    ui::TStatusDlg& status_;
    ui::TVerCheckDlg& ver_;
    std::function<void(bool)> answer_;
    std::function<void(PreviousRunChoice)> previousAnswer_;
    std::unique_ptr<QMessageBox> previousBox_;
};

// The box of the question about an unfinished earlier update: "ご確認下さい", the information
// icon, "はい", "いいえ" (one of them the default) and "キャンセル" (Esc, the close button).
std::unique_ptr<QMessageBox> MakePreviousRunBox(QWidget* owner, const QString& text, bool defaultYes = true);

// The application's message box with a single OK button. Owned by the main window when that
// takes input, else by the application, so that the box can always be answered; kept above the
// main window either way (ui::KeepAboveOwner).
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon);

}  // namespace verup::app
