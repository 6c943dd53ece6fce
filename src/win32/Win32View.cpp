#include "win32/Win32View.h"

#include <optional>

#include "win32/MainForm.h"
#include "win32/StatusDlg.h"
#include "win32/VerCheckDlg.h"
#include "win32/TestHooks.h"
#include "win32/Wide.h"
#include "update/Texts.h"

namespace verup::win32 {

namespace {

// Marks a box of the view as open for as long as it is.
class BoxOpen {
public:
    explicit BoxOpen(bool& flag) : flag_(flag) { flag_ = true; }
    ~BoxOpen() { flag_ = false; }
    BoxOpen(const BoxOpen&) = delete;
    BoxOpen& operator=(const BoxOpen&) = delete;

private:
    bool& flag_;
};

// The flags of a box of the run owned by the main window: in front; task-modal while the main
// window takes no input (the run has it disabled), so that the box can always be answered.
UINT RunBoxFlags(HWND main, UINT flags) {
    const bool mainTakesInput = main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main);
    flags |= MB_SETFOREGROUND;
    if (!mainTakesInput) flags |= MB_TASKMODAL;
    return flags;
}

}  // namespace

Win32View::Win32View(TMain_Form& main, TStatusDlg& status, TVerCheckDlg& ver, AnswerFn answer)
    : main_(main), status_(status), ver_(ver), answer_(std::move(answer)) {}

void Win32View::ProgressChanged(const ProgressReport& report) {
    status_.Apply(report);
    const bool visible = IsWindowVisible(status_.hwnd()) != FALSE;
    if (report.shown && !visible) status_.Show();
    else if (!report.shown && visible) status_.Hide();
}

bool Win32View::Ask(const Question& question) {
    if (question.kind == QuestionKind::Version) {
        if (boxOpen_ || !notices_.empty() || previousAsked_) {
            // After what the run said or asked before it.
            versionQuestion_ = question;
            versionWaiting_ = true;
            Post();
        } else {
            ShowVersionQuestion(question);
        }
        return true;
    }
    if (question.kind != QuestionKind::PreviousRun) return false;
    previousQuestion_ = question;
    previousAsked_ = true;
    ++previousId_;
    Post();
    return true;
}

void Win32View::Withdraw(QuestionKind kind) {
    // The run ignores the "no" this delivers: it has already ended.
    if (kind == QuestionKind::Version) {
        versionWaiting_ = false;
        ver_.Dismiss();
    }
    // A question the run took away before its box was shown is not shown; one already on screen
    // stays until answered, and its answer goes nowhere.
    if (kind == QuestionKind::PreviousRun) {
        previousAsked_ = false;
        ++previousId_;
    }
}

void Win32View::Notice(const std::string& text) {
    notices_.push_back(text);
    Post();
}

void Win32View::Post() { PostMessageW(main_.hwnd(), kPendingMessage, 0, 0); }

void Win32View::ShowPending() {
    // A box already open: its own call of this handler shows the rest once it is answered.
    if (boxOpen_) return;
    for (;;) {
        if (!notices_.empty()) {
            ShowNotices();
            continue;
        }
        if (previousAsked_) {
            ShowPreviousRunQuestion();
            continue;
        }
        if (versionWaiting_) {
            versionWaiting_ = false;
            ShowVersionQuestion(versionQuestion_);
        }
        return;
    }
}

void Win32View::ShowNotices() {
    std::string text;
    for (const std::string& notice : notices_) text += (text.empty() ? "" : "\r\n\r\n") + notice;
    notices_.clear();
    testhooks::Log(std::string("message-box ") + text::kCapConfirm + " information notice");
    // Owned by the main window, as the question is, so that a second start brings it forward.
    BoxOpen open(boxOpen_);
    ::MessageBoxW(main_.hwnd(), Widen(text).c_str(), Widen(text::kCapConfirm).c_str(),
                  RunBoxFlags(main_.hwnd(), MB_OK | MB_ICONINFORMATION));
}

void Win32View::ShowPreviousRunQuestion() {
    previousAsked_ = false;
    const Question question = previousQuestion_;
    const std::uint64_t id = previousId_;
    std::optional<Answer> a;
    {
        // はい, いいえ and キャンセル: Esc and the close button are キャンセル, "not now". いいえ
        // is the default where the saved settings may be another adapter's.
        const UINT flags = RunBoxFlags(main_.hwnd(), MB_YESNOCANCEL | MB_ICONINFORMATION |
                                                         (question.defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2));
        testhooks::Log(std::string("message-box ") + text::kCapConfirm + " information yes-no-cancel" +
                       (question.defaultYes ? " default-yes" : " default-no"));
        BoxOpen open(boxOpen_);
        // Owned by the main window even while a run has it disabled, so that a second start
        // brings the box forward, not the main window.
        const int r = ::MessageBoxW(main_.hwnd(), Widen(question.text).c_str(), Widen(text::kCapConfirm).c_str(), flags);
        a = r == IDYES ? Answer::Yes : r == IDNO ? Answer::No : Answer::Closed;
    }
    if (previousId_ != id) return;  // taken away while the box was open: the run has ended
    if (answer_) answer_(QuestionKind::PreviousRun, *a);
}

void Win32View::ShowVersionQuestion(const Question& question) {
    ver_.SetCurrentVersion(Widen(question.currentVersion));
    ver_.SetNewVersion(Widen(question.newVersion));
    ver_.Ask([this](bool yes) {
        if (answer_) answer_(QuestionKind::Version, yes ? Answer::Yes : Answer::No);
    });
}

void Win32View::RunStarted() {
    running_ = true;
    EnableWindow(main_.hwnd(), FALSE);
}

void Win32View::RunEnded(const RunEnd& end) {
    running_ = false;
    versionWaiting_ = false;
    EnableWindow(main_.hwnd(), TRUE);
    if (!end.message.empty())
        ShowMessageBox(main_.hwnd(), messageHint ? messageHint(end.message) : end.message, end.caption, end.icon);
    if (end.closeProgram) main_.RequestExit();
}

void Win32View::Trace(const TraceEntry& entry) {
    if (entry.kind == TraceEntry::Kind::Received)
        SetWindowTextW(main_.Control("Edit1"), std::to_wstring(entry.count).c_str());
    if (entry.kind == TraceEntry::Kind::Sent)
        SetWindowTextW(main_.Control("Edit2"), std::to_wstring(entry.count).c_str());
    HWND memo = main_.Control("Memo2");
    if (memo == nullptr) return;
    std::wstring add = Widen(entry.text);
    // The edit box wants CR LF between lines.
    std::wstring crlf;
    crlf.reserve(add.size());
    for (wchar_t ch : add) {
        if (ch == L'\n' && (crlf.empty() || crlf.back() != L'\r')) crlf.push_back(L'\r');
        crlf.push_back(ch);
    }
    const int len = GetWindowTextLengthW(memo);
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(len), static_cast<LPARAM>(len));
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(crlf.c_str()));
    // Keep only the newest part; the trace must not grow for ever during a long transfer.
    const int excess = GetWindowTextLengthW(memo) - kTraceLimit;
    if (excess > 0) {
        SendMessageW(memo, EM_SETSEL, 0, static_cast<LPARAM>(excess));
        SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
}

}  // namespace verup::win32
