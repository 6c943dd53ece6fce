#pragma once
// The update run's view onto the Qt windows: the progress dialog, the version dialog, message
// boxes, the main window's enabling and the hidden trace. What they show of the run is the
// window model's (window-model/MainWindow.h); this draws it.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/View.h"
#include "window-model/MainWindow.h"

#include <QMessageBox>
#include <QTimer>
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
    // answer receives every answer to a question (the version question, the unfinished earlier
    // update's, the progress dialog's "中止"), once per question.
    using AnswerFn = std::function<void(QuestionKind, Answer)>;
    QtView(TMain_Form& main, ui::TStatusDlg& status, ui::TVerCheckDlg& ver, AnswerFn answer);

    // Newest part of the trace that Memo2 keeps, in characters.
    static constexpr int kTraceLimit = MainWindow::kTraceLimit;
    const MainWindow& Model() const { return model_; }

    // The progress dialog draws the report; it is shown above the main window, or hidden.
    void ProgressChanged(const ProgressReport& report) override;
    // The version dialog with the two versions, or the question about an unfinished earlier
    // update: a box of the application's style (キャンセル, Esc and closing: Answer::Closed).
    // Both asked without blocking, one box at a time, in the model's order.
    bool Ask(const Question& question) override;
    // A question taken away: the version dialog or the open box of the unfinished-run question
    // closes, and its answer goes nowhere.
    void Withdraw(QuestionKind kind) override;
    QMessageBox* PreviousRunBox() const { return previousBox_.get(); }
    // A notice of the run: a box "ご確認下さい" with OK, shown without blocking before the
    // question that follows it; the notices that came while another box was open in one box,
    // each as the command line prints it, a blank line between them.
    void Notice(const std::string& text) override;
    QMessageBox* NoticeBox() const { return noticeBox_.get(); }
    // The main window takes no input until the run ends.
    void RunStarted() override;
    // Questions gone, the main window back, the message box, the program's end if the run says so.
    void RunEnded(const RunEnd& end) override;
    // From RunStarted to RunEnded: the main window's buttons do nothing.
    bool RunGoingOn() const { return model_.RunGoingOn(); }
    // The most likely finding of the port's checks, for the end of a run that failed on the line
    // (the model says when); null: no hint.
    MainWindow::FindingHint findingHint;
    // The hidden trace: Memo2, the reply's length (Edit1) and the command's (Edit2).
    void Trace(const TraceEntry& entry) override;

private:
    // The next box that waits, unless one is open.
    void ShowPending();
    void OpenNoticeBox(const std::string& text);
    void OpenPreviousRunBox(const Question& question);
    void ShowVersionQuestion(const Question& question);

    TMain_Form& main_;
    ui::TStatusDlg& status_;
    ui::TVerCheckDlg& ver_;
    AnswerFn answer_;
    MainWindow model_;
    // Shows the notices once the run's handler has returned, so that those it told go in one box.
    QTimer noticeTimer_;
    // The open boxes (null when none is); each goes once answered.
    std::unique_ptr<QMessageBox> noticeBox_;
    std::unique_ptr<QMessageBox> previousBox_;
};

// The box of the run's notices: "ご確認下さい", the information icon, OK.
std::unique_ptr<QMessageBox> MakeNoticeBox(QWidget* owner, const QString& text);

// The box of the question about an unfinished earlier update: "ご確認下さい", the information
// icon, "はい", "いいえ" (one of them the default) and "キャンセル" (Esc, the close button).
std::unique_ptr<QMessageBox> MakePreviousRunBox(QWidget* owner, const QString& text, bool defaultYes = true);

// The application's message box with a single OK button. Owned by the main window when that
// takes input, else by the application, so that the box can always be answered; kept above the
// main window either way (ui::KeepAboveOwner).
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon);

}  // namespace verup::app
