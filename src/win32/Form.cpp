/*
 * Ties a modeless dialog to a C++ object. Create passes `this` through CreateForm to
 * WM_INITDIALOG, where DlgProc stores it in the window's DWLP_USER slot and fills built_; later
 * messages find it there and go through Dispatch to the virtual Handle. Until then the accessors
 * find no control and do nothing. The table and the font set are held by reference and must
 * outlive the form.
 */
#include "win32/Form.h"

#include "win32/ControlIds.h"

namespace verup::win32 {

// One handler shared by all forms; while it is empty, a caught exception is dropped silently.
std::function<void(const std::exception&)> Form::onError;

Form::Form(const layout::Window& table, FontSet& fonts) : table_(table), fonts_(fonts) {}

// The slot is cleared first because DestroyWindow sends messages at once. By now the derived part
// is gone, and dispatching them would reach the pure virtual OnCommand.
Form::~Form() {
    if (hwnd_ != nullptr) {
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        DestroyWindow(hwnd_);
    }
}

bool Form::Create(HINSTANCE instance, HWND owner, DWORD style, DWORD exStyle) {
    hwnd_ = CreateForm(instance, table_, owner, style, exStyle, DlgProc, reinterpret_cast<LPARAM>(this));
    return hwnd_ != nullptr;
}

INT_PTR CALLBACK Form::DlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Form*>(lp);
        // Stored before the controls are built, so that messages they send while being made are
        // dispatched; built_ is still empty then and names give nullptr.
        SetWindowLongPtrW(h, DWLP_USER, lp);
        self->hwnd_ = h;
        self->built_ = BuildControls(h, self->table_, self->fonts_);
        return FALSE;  // the focus is placed when the window is shown
    }
    auto* self = reinterpret_cast<Form*>(GetWindowLongPtrW(h, DWLP_USER));
    if (self == nullptr) return FALSE;
    return self->Dispatch(msg, wp, lp);
}

// A handled message returns `result` itself, because WM_CTLCOLORSTATIC needs its brush as the
// return value; a zero lets the dialog manager go on with its default. After an exception the
// message counts as handled.
INT_PTR Form::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    INT_PTR result = 0;
    try {
        if (Handle(msg, wp, lp, result)) return result;
    } catch (const std::exception& e) {
        if (onError) onError(e);
        return TRUE;
    }
    return FALSE;
}

bool Form::Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) {
    switch (msg) {
        case WM_CTLCOLORSTATIC:
            if (HBRUSH b = LabelColours(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp))) {
                result = reinterpret_cast<INT_PTR>(b);
                return true;
            }
            return false;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            PaintBevels(dc, table_);
            EndPaint(hwnd_, &ps);
            result = TRUE;
            return true;
        }
        case 0x02E0: {  // WM_DPICHANGED: another screen, same pixels
            const auto* suggested = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // The suggested size is ignored, but the frame may have changed thickness, so the
            // outer size is worked out anew.
            SetClientSize(hwnd_, table_.clientWidth, table_.clientHeight);
            result = TRUE;
            return true;
        }
        case WM_COMMAND:
            OnCommand(LOWORD(wp), HIWORD(wp));
            result = TRUE;
            return true;
        default: return false;
    }
}

void Form::SetText(std::string_view control, const std::wstring& text) {
    HWND h = Control(control);
    if (h == nullptr) return;
    const layout::Control* row = ControlOf(h);
    if (row != nullptr && row->kind == layout::Kind::Label) SetLabelText(h, text, table_, fonts_);
    else SetWindowTextW(h, text.c_str());
}

std::wstring Form::Text(std::string_view control) const {
    HWND h = Control(control);
    if (h == nullptr) return {};
    std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    // The buffer has room for the terminator, and the copied count cuts it off: "50%" takes 4
    // characters and ends as 3.
    s.resize(static_cast<std::size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
    return s;
}

void Form::SetVisible(std::string_view control, bool visible) {
    if (HWND h = Control(control)) ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
}

bool Form::Shown(std::string_view control) const {
    HWND h = Control(control);
    return h != nullptr && (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Form::Focus(std::string_view control) {
    // Unlike SetFocus, this message also lets the dialog manager move the default button's border.
    if (HWND h = Control(control)) SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

}  // namespace verup::win32
