#include "win32/Win32View.h"

#include "win32/MainForm.h"
#include "win32/StatusDlg.h"
#include "win32/VerCheckDlg.h"
#include "win32/TestHooks.h"
#include "win32/Wide.h"
#include "update/Texts.h"

namespace verup::win32 {

Win32View::Win32View(TMain_Form& main, TStatusDlg& status, TVerCheckDlg& ver, std::function<void(bool)> answer)
    : main_(main), status_(status), ver_(ver), answer_(std::move(answer)) {}

void Win32View::StatusShow() { status_.Show(); }
void Win32View::StatusHide() { status_.Hide(); }
void Win32View::StatusSetCaption(const std::string& text) { status_.SetCaption(Widen(text)); }
void Win32View::StatusSetMessage(const std::string& text) { status_.SetMessage(Widen(text)); }
void Win32View::StatusSetMessage2Visible(bool visible) { status_.SetMessage2Visible(visible); }
void Win32View::StatusSetGaugeVisible(bool visible) { status_.SetGaugeVisible(visible); }
void Win32View::StatusSetGauge(int progress) { status_.SetGauge(progress); }
void Win32View::StatusSetCancelEnabled(bool enabled) { status_.SetCancelEnabled(enabled); }
void Win32View::StatusDropQuestion() { status_.DropQuestion(); }

void Win32View::VerSetCurrentVersion(const std::string& text) { ver_.SetCurrentVersion(Widen(text)); }
void Win32View::VerSetNewVersion(const std::string& text) { ver_.SetNewVersion(Widen(text)); }
void Win32View::VerAsk() { ver_.Ask(answer_); }
// The engine ignores the "no" this delivers: the run has already ended.
void Win32View::VerDismiss() { ver_.Dismiss(); }

bool Win32View::PreviousRunAsk(const PreviousRunQuestion& question) {
    previousQuestion_ = question;
    previousAsked_ = true;
    PostMessageW(main_.hwnd(), kPreviousRunMessage, 0, 0);
    return true;
}

// A question the run took away before its box was shown is not shown; one already on screen
// stays until answered, and the engine ignores that answer.
void Win32View::PreviousRunDismiss() { previousAsked_ = false; }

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
    const PreviousRunChoice choice = r == IDYES  ? PreviousRunChoice::Saved
                                     : r == IDNO ? PreviousRunChoice::Adapter
                                                 : PreviousRunChoice::NotNow;
    if (previousAnswer_) previousAnswer_(choice);
}

void Win32View::MessageBox(const std::string& text, const std::string& caption, Icon icon) {
    ShowMessageBox(main_.hwnd(), messageHint ? messageHint(text) : text, caption, icon);
}

void Win32View::SetMainEnabled(bool enabled) { EnableWindow(main_.hwnd(), enabled ? TRUE : FALSE); }
void Win32View::RequestExit() { main_.RequestExit(); }

void Win32View::TraceAppend(const std::string& text) {
    HWND memo = main_.Control("Memo2");
    if (memo == nullptr) return;
    std::wstring add = Widen(text);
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

void Win32View::TraceSetRecvCount(int n) { SetWindowTextW(main_.Control("Edit1"), std::to_wstring(n).c_str()); }
void Win32View::TraceSetSendLength(int n) { SetWindowTextW(main_.Control("Edit2"), std::to_wstring(n).c_str()); }

}  // namespace verup::win32
