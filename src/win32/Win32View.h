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
    // answer receives every answer to a question (the version question, the unfinished earlier
    // update's, the progress dialog's "中止"), once per question.
    using AnswerFn = std::function<void(QuestionKind, Answer)>;
    Win32View(TMain_Form& main, TStatusDlg& status, TVerCheckDlg& ver, AnswerFn answer);

    // Newest part of the trace that Memo2 keeps, in characters.
    static constexpr int kTraceLimit = 64 * 1024;

    // The progress dialog draws the report, and is shown or hidden as it says.
    void ProgressChanged(const ProgressReport& report) override;
    // The version dialog with the two versions; or the question about an unfinished earlier
    // update, posted to the main window, which shows it as a message box of the program's style
    // once the asking handler has returned (the timers keep running inside the box).
    bool Ask(const Question& question) override;
    void Withdraw(QuestionKind kind) override;
    // The main window's handler of the posted question.
    void ShowPreviousRunQuestion();
    static constexpr unsigned kPreviousRunMessage = 0x8000 + 1;  // WM_APP + 1 (the header stays free of windows.h)
    // The main window takes no input until the run ends.
    void RunStarted() override;
    // The main window back, the message box, the program's end if the run says so.
    void RunEnded(const RunEnd& end) override;
    // Turns a message into the one shown (the port and no-response messages get the most likely
    // finding of the port's checks as their hint line); null: shown as it is.
    std::function<std::string(const std::string&)> messageHint;
    // The hidden trace: Memo2, the reply's length (Edit1) and the command's (Edit2).
    void Trace(const TraceEntry& entry) override;

private:
    TMain_Form& main_;
    TStatusDlg& status_;
    TVerCheckDlg& ver_;
    AnswerFn answer_;
    Question previousQuestion_;
    bool previousAsked_ = false;
};

}  // namespace verup::win32
