#include "win32/StatusDlg.h"

#include "win32/ControlIds.h"
#include "win32/Wide.h"

namespace verup::win32 {

TStatusDlg::TStatusDlg(FontSet& fonts, std::function<void()> cancelConfirmed)
    : Form(layout::StatusDlg(), fonts), cancelConfirmed_(std::move(cancelConfirmed)) {}

bool TStatusDlg::Create(HINSTANCE instance, HWND owner) {
    if (!Form::Create(instance, owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_TOPMOST)) return false;
    // FormCreate: Close unavailable, "中止" enabled.
    DisableClose(hwnd_);
    EnableWindow(Control("CancelBtn"), TRUE);
    return true;
}

void TStatusDlg::Show() {
    if (!IsWindowVisible(hwnd_)) CentreOnScreen(hwnd_);
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void TStatusDlg::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void TStatusDlg::Apply(const ProgressReport& report) {
    if (model_.Apply(report)) Draw();
}

void TStatusDlg::Draw() {
    SetWindowTextW(hwnd_, Widen(model_.Caption()).c_str());
    const std::wstring message = Widen(model_.Message());
    if (Message() != message) SetText("Lb_msg", message);
    SetVisible("Lb_msg_2", model_.Message2Visible());
    SetVisible("Gauge1", model_.GaugeVisible());
    SendMessageW(Control("Gauge1"), kGaugeSetProgress, static_cast<WPARAM>(model_.Gauge()), 0);
    EnableWindow(Control("CancelBtn"), model_.CancelEnabled() ? TRUE : FALSE);
    const bool asked = model_.QuestionShown();
    SetVisible("Bt_yes", asked);
    SetVisible("Bt_no", asked);
    SetVisible("CancelBtn", !asked);
}

bool TStatusDlg::CanAskCancel() const {
    // The window's visibility is the system's to say.
    return IsWindowVisible(hwnd_) != FALSE && model_.CanAsk();
}

void TStatusDlg::CancelBtnClick() {
    if (!model_.PressCancel()) return;
    SetVisible("Bt_yes", true);
    SetVisible("Bt_no", true);
    // A stray Enter must not confirm the cancel: the focus rests on "いいえ".
    Focus("Bt_no");
    Draw();
}

void TStatusDlg::Bt_yesClick() {
    if (!model_.AnswerYes()) return;
    Draw();
    // Off the screen before the callback: the run ends there and shows its box, a modal one,
    // which must not come up under this topmost dialog nor leave the focus here.
    Hide();
    if (cancelConfirmed_) cancelConfirmed_();
}

void TStatusDlg::Bt_noClick() {
    if (!model_.AnswerNo()) return;
    Draw();
    Focus("CancelBtn");
}

bool TStatusDlg::Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) {
    if (msg == WM_CLOSE) {
        // The window never closes on request. While "中止" can be pressed the request asks the
        // cancel question; while the adapter restarts ("中止" disabled) or the question is
        // already up, it is ignored.
        if (CanAskCancel()) CancelBtnClick();
        result = TRUE;
        return true;
    }
    return Form::Handle(msg, wp, lp, result);
}

void TStatusDlg::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    if (id == kIdCancel) {
        // "中止" pressed, or Esc: only while "中止" can be pressed.
        if (CanAskCancel()) CancelBtnClick();
    } else if (id == ControlId(table_, "Bt_yes")) {
        if (QuestionShown()) Bt_yesClick();
    } else if (id == ControlId(table_, "Bt_no")) {
        if (QuestionShown()) Bt_noClick();
    }
}

}  // namespace verup::win32
