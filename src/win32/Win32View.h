#pragma once
// The update run's view onto the Win32 windows: the progress dialog, the version dialog,
// message boxes, the main window's enabling and the hidden trace. What they show of the run is
// the window model's (window-model/MainWindow.h); this draws it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/View.h"
#include "window-model/MainWindow.h"

namespace verup::win32 {

class TMain_Form;
class TStatusDlg;
class TVerCheckDlg;

class Win32View : public View {
public:
    // answer receives every answer to a question (the version question, the unfinished earlier
    // update's, the progress dialog's "中止"), once per question.
    using AnswerFn = std::function<void(QuestionKind, Answer)>;
    Win32View(TMain_Form& main, TStatusDlg& status, TVerCheckDlg& ver, AnswerFn answer);

    // Newest part of the trace that Memo2 keeps, in characters (a line break is one).
    static constexpr int kTraceLimit = MainWindow::kTraceLimit;
    const MainWindow& Model() const { return model_; }

    // The progress dialog draws the report, and is shown or hidden as it says.
    void ProgressChanged(const ProgressReport& report) override;
    // The version dialog with the two versions; or the question about an unfinished earlier
    // update, posted to the main window, which shows it as a message box of the program's style
    // once the asking handler has returned (the timers keep running inside the box). A version
    // question asked while a box of the run is open or waits comes once that box is answered.
    bool Ask(const Question& question) override;
    // A question taken away: the version dialog or the open box of the unfinished-run question
    // closes (as キャンセル would close it), and its answer goes nowhere.
    void Withdraw(QuestionKind kind) override;
    // A notice of the run: posted to the main window like the question, and shown in a box
    // "ご確認下さい" with OK before the question that follows it; the notices that came meanwhile
    // in one box, each as the command line prints it, a blank line between them.
    void Notice(const std::string& text) override;
    // The main window's handler of the posted message: one box at a time, in the model's order.
    // A box open already shows the rest once it is answered.
    void ShowPending();
    static constexpr unsigned kPendingMessage = 0x8000 + 1;  // WM_APP + 1 (the header stays free of windows.h)
    // The main window takes no input until the run ends.
    void RunStarted() override;
    // The main window back, the message box, the program's end if the run says so.
    void RunEnded(const RunEnd& end) override;
    // From RunStarted to RunEnded: the main window stays disabled whatever enables it (a message
    // box owned by it enables it as it closes), and its buttons do nothing.
    bool RunGoingOn() const { return model_.RunGoingOn(); }
    // The most likely finding of the port's checks, for the end of a run that failed on the line
    // (the model says when); null: no hint.
    MainWindow::FindingHint findingHint;
    // The hidden trace: Memo2, the reply's length (Edit1) and the command's (Edit2).
    void Trace(const TraceEntry& entry) override;

private:
    void Post();
    void ShowNotices(const std::string& text);
    void ShowPreviousRunQuestion(const Question& question);
    void ShowVersionQuestion(const Question& question);

    TMain_Form& main_;
    TStatusDlg& status_;
    TVerCheckDlg& ver_;
    AnswerFn answer_;
    MainWindow model_;
    void* previousBox_ = nullptr;  // the HWND of the unfinished-run question's box while it is open
};

}  // namespace verup::win32
