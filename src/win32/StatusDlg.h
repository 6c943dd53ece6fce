#pragma once
// The progress dialog on Win32: what the update run is doing, a gauge, and "中止" with its
// yes/no question inside the same window. Modeless, always on top, hidden until a phase shows
// it; Close is disabled and a close request that still arrives asks the question.

#include <functional>
#include <string>

#include "update/ProgressDialog.h"
#include "win32/Form.h"

namespace verup::win32 {

// It draws its model (update/ProgressDialog.h) after each report of the run and each button.
class TStatusDlg : public Form {
public:
    // cancelConfirmed: called when "はい" answers the cancel question, once the dialog has hidden
    // itself (the run's answer, which ends the update run).
    TStatusDlg(FontSet& fonts, std::function<void()> cancelConfirmed);
    bool Create(HINSTANCE instance, HWND owner);

    void Show();
    void Hide();
    // The run's progress: the model takes it and the dialog draws the model.
    void Apply(const ProgressReport& report);
    const ProgressDialog& Model() const { return model_; }
    std::wstring Message() const { return Text("Lb_msg"); }
    bool QuestionShown() const { return model_.QuestionShown(); }

    void CancelBtnClick();
    void Bt_yesClick();
    void Bt_noClick();

protected:
    bool Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) override;
    void OnCommand(int id, int code) override;

private:
    void Draw();
    // "中止" can be pressed: the dialog is up, the button enabled, no question asked. Esc and a
    // close request act only then.
    bool CanAskCancel() const;

    std::function<void()> cancelConfirmed_;
    ProgressDialog model_;
};

}  // namespace verup::win32
