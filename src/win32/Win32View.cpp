#include "win32/Win32View.h"

#include "win32/MainForm.h"
#include "win32/StatusDlg.h"
#include "win32/VerCheckDlg.h"
#include "win32/TestHooks.h"
#include "win32/Wide.h"
#include "update/Texts.h"

namespace verup::win32 {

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
        ver_.SetCurrentVersion(Widen(question.currentVersion));
        ver_.SetNewVersion(Widen(question.newVersion));
        ver_.Ask([this](bool yes) {
            if (answer_) answer_(QuestionKind::Version, yes ? Answer::Yes : Answer::No);
        });
        return true;
    }
    if (question.kind != QuestionKind::PreviousRun) return false;
    previousQuestion_ = question;
    previousAsked_ = true;
    PostMessageW(main_.hwnd(), kPreviousRunMessage, 0, 0);
    return true;
}

void Win32View::Withdraw(QuestionKind kind) {
    // The run ignores the "no" this delivers: it has already ended.
    if (kind == QuestionKind::Version) ver_.Dismiss();
    // A question the run took away before its box was shown is not shown; one already on screen
    // stays until answered, and the run ignores that answer.
    if (kind == QuestionKind::PreviousRun) previousAsked_ = false;
}

void Win32View::ShowPreviousRunQuestion() {
    if (!previousAsked_) return;
    HWND main = main_.hwnd();
    const bool mainTakesInput = main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main);
    // はい, いいえ and キャンセル: Esc and the close button are キャンセル, "not now". いいえ is
    // the default where the saved settings may be another adapter's.
    UINT flags = MB_YESNOCANCEL | (previousQuestion_.defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2) |
                 MB_ICONINFORMATION | MB_SETFOREGROUND;
    if (!mainTakesInput) flags |= MB_TASKMODAL;
    testhooks::Log(std::string("message-box ") + text::kCapConfirm + " information yes-no-cancel" +
                   (previousQuestion_.defaultYes ? " default-yes" : " default-no"));
    // Owned by the main window even while a run has it disabled, so that a second start brings
    // the box forward, not the main window.
    const int r = ::MessageBoxW(main, Widen(previousQuestion_.text).c_str(), Widen(text::kCapConfirm).c_str(), flags);
    if (!previousAsked_) return;  // the run ended while the box was open
    previousAsked_ = false;
    const Answer a = r == IDYES ? Answer::Yes : r == IDNO ? Answer::No : Answer::Closed;
    if (answer_) answer_(QuestionKind::PreviousRun, a);
}

void Win32View::RunStarted() { EnableWindow(main_.hwnd(), FALSE); }

void Win32View::RunEnded(const RunEnd& end) {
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
