#pragma once
// What the three Win32 windows share: a dialog of the table's window class, its controls made
// from the table, the labels' colours, the bevels, the pixel layout kept on every screen, and
// handlers that never let an exception out into the system's code.

#include "win32/Win.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "layout/Layout.h"
#include "win32/Fonts.h"
#include "win32/FormBuilder.h"

namespace verup::win32 {

class Form {
public:
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    HWND hwnd() const { return hwnd_; }
    HWND Control(std::string_view name) const { return built_.Get(name); }
    const layout::Window& table() const { return table_; }

    // The text of a control (labels keep their size rules, see SetLabelText).
    void SetText(std::string_view control, const std::wstring& text);
    std::wstring Text(std::string_view control) const;
    void SetVisible(std::string_view control, bool visible);
    bool Shown(std::string_view control) const;  // not hidden (whatever the window is)
    void Focus(std::string_view control);

    // Called with any exception that a handler lets out; the program reports it.
    static std::function<void(const std::exception&)> onError;

protected:
    Form(const layout::Window& table, FontSet& fonts);
    // Makes the window (hidden) and its controls.
    bool Create(HINSTANCE instance, HWND owner, DWORD style, DWORD exStyle);

    // A message of the window: return true when handled (result in `result`).
    virtual bool Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result);
    virtual void OnCommand(int id, int code) = 0;

    const layout::Window& table_;
    FontSet& fonts_;
    HWND hwnd_ = nullptr;
    Built built_;

private:
    static INT_PTR CALLBACK DlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    INT_PTR Dispatch(UINT msg, WPARAM wp, LPARAM lp);
};

}  // namespace verup::win32
