#pragma once
// Builds the Win32 windows from their tables (layout/Layout.h). Each window is a dialog of its
// own window class ("TMain_Form", "TStatusDlg", "TVerCheckDlg") made from an empty in-memory
// template, so that the dialog manager gives it Tab, Enter, Esc and the default button; its
// controls are then made one per table row, in pixels:
//
//   Label       STATIC, sized to its text where the table says so; a fixed-size label whose
//               text does not fit its width gets a narrower cut of its font
//   Picture     TImage, draws its picture (Pictures.h) on the background of its panel
//   Panel       TPanel, a raised panel; WhitePanel a white one with a single grey border
//   Bevel       no window: a sunken frame drawn by the window behind its controls
//   Edit        EDIT with a sunken edge; Memo a read-only multi-line EDIT with a scroll bar
//   Button      BUTTON; the table's default button is the dialog's default
//   ComboBox    drop-down list (CBS_DROPDOWNLIST), 23 pixels high when closed
//   Gauge       TGauge, a navy bar with the percentage centred on it
//
// Tab walks the table's tab order: the tab stops are put in that order among their siblings,
// and the panels, which the dialog manager walks into (WS_EX_CONTROLPARENT), at the place of
// their first tab stop.

#include "win32/Win.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/Layout.h"
#include "win32/Fonts.h"

namespace verup::win32 {

// Window messages of the program's own controls.
inline constexpr UINT kGaugeSetProgress = WM_USER + 1;  // wParam: 0..100 (clamped)

// Registers TPanel, TImage, TGauge and the three dialog classes. Call once.
void RegisterWindowClasses(HINSTANCE instance, HICON icon, HICON smallIcon);

// A dialog of the table's window class: hidden, owned by `owner`, client area sized from the
// table. `proc` receives WM_INITDIALOG with `param`.
HWND CreateForm(HINSTANCE instance, const layout::Window& table, HWND owner, DWORD style, DWORD exStyle, DLGPROC proc,
                LPARAM param);

class Built {
public:
    HWND Get(std::string_view name) const;
    const std::vector<std::pair<const layout::Control*, HWND>>& items() const { return items_; }
    void Add(const layout::Control* c, HWND h) { items_.emplace_back(c, h); }

private:
    std::vector<std::pair<const layout::Control*, HWND>> items_;
};

// Makes the table's controls in `window` (a form made by CreateForm).
Built BuildControls(HWND window, const layout::Window& table, FontSet& fonts);

// The table row a control was made from (nullptr for another window).
const layout::Control* ControlOf(HWND control);

// Sets a label's text: a label that sizes itself to its text takes its new size from its
// top-left corner; a fixed-size one that would be cut off is given a narrower font.
void SetLabelText(HWND label, const std::wstring& text, const layout::Window& table, FontSet& fonts);

// Keeps the client area at the given size in pixels (the frame may differ from system to
// system and from screen to screen).
void SetClientSize(HWND window, int width, int height);
// Centres the window, frame included, on its screen: (screen - outer size) / 2.
void CentreOnScreen(HWND window);

// Answers WM_CTLCOLORSTATIC for the labels of `window` or of a panel: transparent on the
// panel's colour, navy where the table says so. Returns nullptr for anything else.
HBRUSH LabelColours(HDC dc, HWND control);

// Paints the window's bevels (they have no window of their own).
void PaintBevels(HDC dc, const layout::Window& table);

// Keeps the pixel layout when the window moves to a screen of another resolution: the dialog
// manager's own rescaling is switched off where the system has it.
void KeepPixelLayout(HWND window);

// Disables the Close item of the window's system menu (and with it the caption's close button).
void DisableClose(HWND window);

}  // namespace verup::win32
