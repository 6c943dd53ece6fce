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

// The box a MessageBoxW call is about to show, caught as it is activated: the hook is set for
// that one call and removed once it has caught the box.
void** g_catching = nullptr;
HHOOK g_hook = nullptr;

void Unhook() {
    if (g_hook != nullptr) UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    g_catching = nullptr;
}

LRESULT CALLBACK CatchBox(int code, WPARAM wp, LPARAM lp) {
    const LRESULT next = CallNextHookEx(g_hook, code, wp, lp);
    if (code == HCBT_ACTIVATE && g_catching != nullptr) {
        *g_catching = reinterpret_cast<HWND>(wp);
        Unhook();
    }
    return next;
}

// MessageBoxW, with `box` naming the box's window while it is open (null before and after).
int MessageBoxCaught(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags, void*& box) {
    box = nullptr;
    g_catching = &box;
    g_hook = SetWindowsHookExW(WH_CBT, CatchBox, nullptr, GetCurrentThreadId());
    const int r = ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
    Unhook();
    box = nullptr;
    return r;
}

// The flags of a box of the run owned by the main window: in front; task-modal while the main
// window takes no input (the run has it disabled), so that the box can always be answered.
UINT RunBoxFlags(HWND main, UINT flags) {
    const bool mainTakesInput = main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main);
    flags |= MB_SETFOREGROUND;
    if (!mainTakesInput) flags |= MB_TASKMODAL;
    return flags;
}

// The trace's text as the edit box holds it: CR LF between lines.
std::wstring EditText(const std::string& text) {
    const std::wstring wide = Widen(text);
    std::wstring crlf;
    crlf.reserve(wide.size());
    for (wchar_t ch : wide) {
        if (ch == L'\n' && (crlf.empty() || crlf.back() != L'\r')) crlf.push_back(L'\r');
        crlf.push_back(ch);
    }
    return crlf;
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
    if (!model_.Ask(question)) return false;
    Post();
    return true;
}

void Win32View::Withdraw(QuestionKind kind) {
    // The run ignores the answer this closing delivers: it has already ended.
    if (!model_.Withdraw(kind)) return;
    if (kind == QuestionKind::Version) ver_.Dismiss();
    // Closed before the end's box is shown, as キャンセル closes it.
    HWND box = static_cast<HWND>(previousBox_);
    if (kind == QuestionKind::PreviousRun && box != nullptr && IsWindow(box)) SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

void Win32View::Notice(const std::string& text) {
    model_.Notice(text);
    Post();
}

void Win32View::Post() { PostMessageW(main_.hwnd(), kPendingMessage, 0, 0); }

void Win32View::ShowPending() {
    // A box already open: its own call of this handler shows the rest once it is answered.
    while (const std::optional<Box> box = model_.Next()) {
        switch (box->kind) {
            case BoxKind::Notice: ShowNotices(box->text); break;
            case BoxKind::PreviousRun: ShowPreviousRunQuestion(box->question); break;
            case BoxKind::Version: ShowVersionQuestion(box->question); break;
        }
    }
}

void Win32View::ShowNotices(const std::string& text) {
    testhooks::Log(std::string("message-box ") + text::kCapConfirm + " information notice");
    // Owned by the main window, as the question is, so that a second start brings it forward.
    ::MessageBoxW(main_.hwnd(), Widen(text).c_str(), Widen(text::kCapConfirm).c_str(),
                  RunBoxFlags(main_.hwnd(), MB_OK | MB_ICONINFORMATION));
    model_.Closed(Answer::Closed);
}

void Win32View::ShowPreviousRunQuestion(const Question& question) {
    // はい, いいえ and キャンセル: Esc and the close button are キャンセル, "not now". いいえ
    // is the default where the saved settings may be another adapter's.
    const UINT flags = RunBoxFlags(main_.hwnd(), MB_YESNOCANCEL | MB_ICONINFORMATION |
                                                     (question.defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2));
    testhooks::Log(std::string("message-box ") + text::kCapConfirm + " information yes-no-cancel" +
                   (question.defaultYes ? " default-yes" : " default-no"));
    // Owned by the main window even while a run has it disabled, so that a second start
    // brings the box forward, not the main window.
    const int r = MessageBoxCaught(main_.hwnd(), Widen(question.text), Widen(text::kCapConfirm), flags, previousBox_);
    const Answer a = r == IDYES ? Answer::Yes : r == IDNO ? Answer::No : Answer::Closed;
    // Taken away while the box was open (the run has ended): no answer.
    if (const std::optional<Answer> told = model_.Closed(a); told && answer_) answer_(QuestionKind::PreviousRun, *told);
}

void Win32View::ShowVersionQuestion(const Question& question) {
    ver_.SetCurrentVersion(Widen(question.currentVersion));
    ver_.SetNewVersion(Widen(question.newVersion));
    ver_.Ask([this](bool yes) {
        if (answer_) answer_(QuestionKind::Version, yes ? Answer::Yes : Answer::No);
    });
}

void Win32View::RunStarted() {
    model_.RunStarted();
    EnableWindow(main_.hwnd(), FALSE);
}

void Win32View::RunEnded(const RunEnd& end) {
    const EndShown& shown = model_.RunEnded(end, findingHint);
    EnableWindow(main_.hwnd(), TRUE);
    if (shown.box) ShowMessageBox(main_.hwnd(), shown.text, shown.caption, shown.icon);
    if (shown.closeProgram) main_.RequestExit();
}

void Win32View::Trace(const TraceEntry& entry) {
    const TraceStep step = model_.Trace(entry);
    if (entry.kind == TraceEntry::Kind::Received)
        SetWindowTextW(main_.Control("Edit1"), std::to_wstring(model_.Received()).c_str());
    if (entry.kind == TraceEntry::Kind::Sent)
        SetWindowTextW(main_.Control("Edit2"), std::to_wstring(model_.Sent()).c_str());
    HWND memo = main_.Control("Memo2");
    if (memo == nullptr) return;
    const std::wstring add = EditText(step.added);
    const int len = GetWindowTextLengthW(memo);
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(len), static_cast<LPARAM>(len));
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(add.c_str()));
    // The model keeps the newest part: what it dropped goes from the front here too.
    if (!step.dropped.empty()) {
        const int drop = static_cast<int>(EditText(step.dropped).size());
        SendMessageW(memo, EM_SETSEL, 0, static_cast<LPARAM>(drop));
        SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
}

}  // namespace verup::win32
