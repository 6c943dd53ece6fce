#pragma once
// The progress dialog on Win32: what the update run is doing, a gauge, and "中止" with its
// yes/no question inside the same window. Modeless, always on top, hidden until a phase shows
// it; Close is disabled and a close request that still arrives asks the question.

#include <functional>
#include <string>

#include "update/CancelQuestion.h"
#include "win32/Form.h"

namespace verup::win32 {

class TStatusDlg : public Form {
public:
    // cancelConfirmed: called when "はい" answers the cancel question, once the dialog has hidden
    // itself (the engine's CancelConfirmed, which ends the update run).
    TStatusDlg(FontSet& fonts, std::function<void()> cancelConfirmed);
    bool Create(HINSTANCE instance, HWND owner);

    void Show();
    void Hide();
    void SetCaption(const std::wstring& text);
    void SetMessage(const std::wstring& text);
    std::wstring Message() const { return Text("Lb_msg"); }
    void SetMessage2Visible(bool visible) { SetVisible("Lb_msg_2", visible); }
    void SetGaugeVisible(bool visible) { SetVisible("Gauge1", visible); }
    void SetGauge(int progress);
    void SetCancelEnabled(bool enabled);
    void DropQuestion();
    bool QuestionShown() const { return question_.Asked(); }

    void CancelBtnClick();
    void Bt_yesClick();
    void Bt_noClick();

    // The message that Lb_msg held when the question replaced it.
    std::wstring Msg_str;

protected:
    bool Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) override;
    void OnCommand(int id, int code) override;

private:
    // "中止" can be pressed: the dialog is up, the button enabled, no question asked. Esc and a
    // close request act only then.
    bool CanAskCancel() const;

    std::function<void()> cancelConfirmed_;
    CancelQuestion question_;
};

}  // namespace verup::win32
