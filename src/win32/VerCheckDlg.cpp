#include "win32/VerCheckDlg.h"

#include "win32/ControlIds.h"

namespace verup::win32 {

TVerCheckDlg::TVerCheckDlg(FontSet& fonts) : Form(layout::VerCheckDlg(), fonts) {}

bool TVerCheckDlg::Create(HINSTANCE instance, HWND owner) {
    return Form::Create(instance, owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0);
}

void TVerCheckDlg::Ask(std::function<void(bool)> answer) {
    answer_ = std::move(answer);
    asking_ = true;
    CentreOnScreen(hwnd_);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    // FormShow: the focus on "いいえ", so that Enter and the space bar answer no.
    Focus("CancelBtn");
}

void TVerCheckDlg::Dismiss() {
    if (asking_) Answer(false);
}

void TVerCheckDlg::Answer(bool yes) {
    if (!asking_) return;  // one answer per question
    asking_ = false;
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (yes) {
        ShowWindow(hwnd_, SW_HIDE);
        if (answer) answer(true);
        return;
    }
    // "いいえ" ends the run, which enables the main window again; only then does this window go.
    // A window that goes while its owner is still disabled hands the keyboard to whichever window
    // the system finds next (another program's, or none), and the main window would sit there
    // inactive with the focus on "実行" unreachable from the keyboard. A dialog box enables its
    // owner before it goes for the same reason.
    if (answer) answer(false);
    ShowWindow(hwnd_, SW_HIDE);
}

bool TVerCheckDlg::Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) {
    if (msg == WM_CLOSE) {
        // The title bar's close button answers no.
        Answer(false);
        result = TRUE;
        return true;
    }
    return Form::Handle(msg, wp, lp, result);
}

void TVerCheckDlg::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    if (id == kIdOk) Answer(true);
    else if (id == kIdCancel) Answer(false);
}

}  // namespace verup::win32
