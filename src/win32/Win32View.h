#pragma once
// The update run's view onto the Win32 windows: the progress dialog, the version dialog,
// message boxes, the main window's enabling and the hidden trace.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    // once the asking handler has returned (the timers keep running inside the box). A version
    // question asked while a box of the run is open or waits comes once that box is answered.
    bool Ask(const Question& question) override;
    void Withdraw(QuestionKind kind) override;
    // A notice of the run: posted to the main window like the question, and shown in a box
    // "ご確認下さい" with OK before the question that follows it; the notices that came meanwhile
    // in one box, each as the command line prints it, a blank line between them.
    void Notice(const std::string& text) override;
    // The main window's handler of the posted message: one box at a time, the notices first,
    // then the question about an unfinished earlier update (several asked in a row each get
    // theirs), then a version question that waited for them. A box open already shows the rest
    // once it is answered.
    void ShowPending();
    static constexpr unsigned kPendingMessage = 0x8000 + 1;  // WM_APP + 1 (the header stays free of windows.h)
    // The main window takes no input until the run ends.
    void RunStarted() override;
    // The main window back, the message box, the program's end if the run says so.
    void RunEnded(const RunEnd& end) override;
    // From RunStarted to RunEnded: the main window stays disabled whatever enables it (a message
    // box owned by it enables it as it closes), and its buttons do nothing.
    bool RunGoingOn() const { return running_; }
    // Turns a message into the one shown (the port and no-response messages get the most likely
    // finding of the port's checks as their hint line); null: shown as it is.
    std::function<std::string(const std::string&)> messageHint;
    // The hidden trace: Memo2, the reply's length (Edit1) and the command's (Edit2).
    void Trace(const TraceEntry& entry) override;

private:
    void Post();
    void ShowNotices();
    void ShowPreviousRunQuestion();
    void ShowVersionQuestion(const Question& question);

    TMain_Form& main_;
    TStatusDlg& status_;
    TVerCheckDlg& ver_;
    AnswerFn answer_;
    bool running_ = false;
    bool boxOpen_ = false;                // a box of ShowPending is on the screen
    std::vector<std::string> notices_;    // not shown yet
    Question previousQuestion_;
    bool previousAsked_ = false;          // asked and neither shown nor taken away
    std::uint64_t previousId_ = 0;        // counts the questions asked, to tell them apart
    Question versionQuestion_;
    bool versionWaiting_ = false;         // asked while a box was open or waited
};

}  // namespace verup::win32
