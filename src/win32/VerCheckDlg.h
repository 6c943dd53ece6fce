#pragma once
// The version confirmation dialog on Win32: the adapter's current version next to the image's,
// and the question whether to transfer the program. Ask() shows it and returns at once; the
// answer comes later through the callback: true only for "はい"; "いいえ", Enter (the focus
// starts on "いいえ"), Esc and the title bar's close button answer no.

#include <functional>
#include <string>

#include "win32/Form.h"

namespace verup::win32 {

class TVerCheckDlg : public Form {
public:
    explicit TVerCheckDlg(FontSet& fonts);
    bool Create(HINSTANCE instance, HWND owner);

    void SetCurrentVersion(const std::wstring& text) { SetText("Lb_ver", text); }
    void SetNewVersion(const std::wstring& text) { SetText("Lb_upver", text); }
    std::wstring CurrentVersion() const { return Text("Lb_ver"); }
    std::wstring NewVersion() const { return Text("Lb_upver"); }

    void Ask(std::function<void(bool)> answer);
    // Takes the question away if it is still asked (answering no).
    void Dismiss();
    bool Asking() const { return asking_; }

protected:
    bool Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) override;
    void OnCommand(int id, int code) override;

private:
    void Answer(bool yes);

    std::function<void(bool)> answer_;
    bool asking_ = false;
};

}  // namespace verup::win32
