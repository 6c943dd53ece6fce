/*
 * Turns a layout table into a live dialog: CreateForm makes an empty window of a registered class,
 * and BuildControls adds the child windows and ties each to its table row through a window
 * property. The window procedures and colour helpers read that row back with ControlOf, so the
 * table must outlive the windows. RegisterWindowClasses has to run first, as it sets g_instance
 * and registers the classes named later. SetLabelText fits labels to their text both at creation
 * and on later changes, while bevels get no window and are painted on the dialog by PaintBevels.
 */
#include "win32/FormBuilder.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <map>

#include "win32/ControlIds.h"
#include "win32/Pictures.h"
#include "win32/Wide.h"

namespace verup::win32 {

namespace {

// The property under which Make stores the address of a control's table row and ControlOf finds
// it.
const wchar_t kRowProp[] = L"verup.row";
const wchar_t kPanelClass[] = L"TPanel";
const wchar_t kImageClass[] = L"TImage";
const wchar_t kGaugeClass[] = L"TGauge";

constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kPanelEdge = RGB(160, 160, 160);
constexpr COLORREF kGaugeFrame = RGB(128, 128, 128);

// Drop-down lists show this many rows when open.
constexpr int kDropDownRows = layout::kPortDropDownRows;

HINSTANCE g_instance = nullptr;

// False for a window without a row, such as the dialog itself, so controls placed directly on it
// get the button-face background.
bool IsWhitePanel(HWND h) {
    const layout::Control* row = ControlOf(h);
    return row != nullptr && row->kind == layout::Kind::WhitePanel;
}

COLORREF BackgroundOf(HWND control) { return IsWhitePanel(GetParent(control)) ? kWhite : GetSysColor(COLOR_BTNFACE); }
HBRUSH BackgroundBrushOf(HWND control) {
    return IsWhitePanel(GetParent(control)) ? static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)) : GetSysColorBrush(COLOR_BTNFACE);
}

// Opaque text output with no text fills the rectangle in the background colour, with no brush to
// create and delete. An empty rectangle, such as the gauge's bar at 0%, paints nothing.
void FillSolid(HDC dc, const RECT& r, COLORREF c) {
    const COLORREF old = SetBkColor(dc, c);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

// LineTo leaves out the end point, so callers pass a coordinate one past the last pixel they want.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Paints into a memory bitmap first, so that a repaint does not flicker.
template <class F>
void BufferedPaint(HWND h, F&& paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    paint(mem, rc);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    // The bitmap has to be selected out before it is deleted: GDI does not delete one that is
    // still selected into a device context.
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    EndPaint(h, &ps);
}

// A panel is the Win32 parent of the controls on it, so their colour requests and notifications
// arrive here and not at the dialog. It answers the first for labels and passes the second on.
LRESULT CALLBACK PanelProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(h, &rc);
            // The class has no background brush, so the panel erases itself; returning 1 tells the
            // system that this is done.
            FillSolid(reinterpret_cast<HDC>(wp), rc, IsWhitePanel(h) ? kWhite : GetSysColor(COLOR_BTNFACE));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc;
            GetClientRect(h, &rc);
            if (IsWhitePanel(h)) {
                // Sunken single border: the shadow at the top and left, a grey (not white on
                // white) edge at the bottom and right.
                const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
                // The order settles the corners. In a panel of 100 x 40 the shadow covers x = 0
                // and y = 0, then the grey lines repaint (99, 0) and (0, 39), so both shared
                // corners end up grey.
                Line(dc, 0, rc.bottom - 1, 0, 0, shadow);
                Line(dc, 0, 0, rc.right, 0, shadow);
                Line(dc, rc.right - 1, 0, rc.right - 1, rc.bottom, kPanelEdge);
                Line(dc, 0, rc.bottom - 1, rc.right - 1, rc.bottom - 1, kPanelEdge);
            } else {
                DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            if (HBRUSH b = LabelColours(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp))) {
                return reinterpret_cast<LRESULT>(b);
            }
            break;
        case WM_COMMAND:
        case WM_NOTIFY:
            // The window's handlers see the panel's controls as their own.
            return SendMessageW(GetAncestor(h, GA_ROOT), msg, wp, lp);
        default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK ImageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // Nothing is erased here because WM_PAINT covers the whole client area from its buffer;
        // erasing first would bring the flicker back.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            const layout::Control* row = ControlOf(h);
            BufferedPaint(h, [&](HDC dc, const RECT& rc) {
                FillSolid(dc, rc, BackgroundOf(h));
                if (row != nullptr) DrawPicture(dc, row->picture, 0, 0);
            });
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Window extra of TGauge: the progress, then the font.
constexpr int kGaugeProgressSlot = 0;
// Slots are byte offsets. RegisterWindowClasses reserves two LONG_PTRs for this class, and a
// further slot would need that size raised too.
constexpr int kGaugeFontSlot = static_cast<int>(sizeof(LONG_PTR));

// The gauge keeps its state in the window's extra bytes, which the system sets to zero at
// creation, so a new gauge stands at 0 with no font.
LRESULT CALLBACK GaugeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            // Needed because setting 0 on a new gauge is no change and would not write the text.
            // It also replaces any caption passed at creation.
            SetWindowTextW(h, L"0%");
            break;
        case WM_SETFONT:
            // DefWindowProc does not keep a font, so the handle is stored here for painting and
            // WM_GETFONT. It stays the property of the FontSet.
            SetWindowLongPtrW(h, kGaugeFontSlot, static_cast<LONG_PTR>(wp));
            if (LOWORD(lp)) InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_GETFONT: return GetWindowLongPtrW(h, kGaugeFontSlot);
        case kGaugeSetProgress: {
            // 0..100; a value outside the range is shown as the nearest bound.
            const int v = std::clamp(static_cast<int>(static_cast<INT_PTR>(wp)), 0, 100);
            // Setting the same value again causes neither a repaint nor a text change.
            if (v != static_cast<int>(GetWindowLongPtrW(h, kGaugeProgressSlot))) {
                SetWindowLongPtrW(h, kGaugeProgressSlot, v);
                // The percentage is also the window's text, for screen readers and tests.
                SetWindowTextW(h, (std::to_wstring(v) + L"%").c_str());
                InvalidateRect(h, nullptr, FALSE);
            }
            return v;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            const int progress = static_cast<int>(GetWindowLongPtrW(h, kGaugeProgressSlot));
            const auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(h, kGaugeFontSlot));
            BufferedPaint(h, [&](HDC dc, const RECT& rc) {
                const RECT inner{1, 1, rc.right - 1, rc.bottom - 1};
                FillSolid(dc, inner, kWhite);
                HBRUSH frame = CreateSolidBrush(kGaugeFrame);
                FrameRect(dc, &rc, frame);
                DeleteObject(frame);
                // Whole pixels, rounded down: a gauge 202 wide has 200 inside its frame, so 37%
                // fills 74. At 100 the bar reaches the inner edge exactly.
                const int filled = (inner.right - inner.left) * progress / 100;
                const RECT bar{inner.left, inner.top, inner.left + filled, inner.bottom};
                FillSolid(dc, bar, kNavy);
                // The percentage in black on the empty part and in white where the bar lies
                // under it, so that it stays legible at every value.
                const std::wstring text = std::to_wstring(progress) + L"%";
                HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
                SetBkMode(dc, TRANSPARENT);
                RECT box = inner;
                const UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
                // The same text is drawn twice in the same place, clipped first to the empty part
                // and then to the bar. IntersectClipRect can only shrink the clip region, so
                // without the restore in between the second region would be empty and the white
                // half missing.
                SaveDC(dc);
                IntersectClipRect(dc, bar.right, inner.top, inner.right, inner.bottom);
                SetTextColor(dc, RGB(0, 0, 0));
                DrawTextW(dc, text.c_str(), -1, &box, fmt);
                RestoreDC(dc, -1);
                SaveDC(dc);
                IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
                SetTextColor(dc, kWhite);
                DrawTextW(dc, text.c_str(), -1, &box, fmt);
                RestoreDC(dc, -1);
                // The font goes back out before BufferedPaint deletes the memory context, since it
                // lives on in the FontSet.
                if (oldFont != nullptr) SelectObject(dc, oldFont);
            });
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

void Register(const wchar_t* name, WNDPROC proc, int extra, HBRUSH background, HICON icon, HICON small) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.hIconSm = small;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// The height is the font's line height, not that of the measured text, so an empty label still
// keeps a full line. The average character width is the starting point for narrowing in
// SetLabelText.
struct TextSize {
    int width = 0;
    int height = 0;
    int averageCharWidth = 0;
};

TextSize Measure(HWND h, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing. DT_NOPREFIX matches the labels' SS_NOPREFIX, so an "&"
    // is counted as a visible character.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return TextSize{r.right - r.left, tm.tmHeight, tm.tmAveCharWidth};
}

// Creates the window of one row, or returns nullptr for a bevel or when creation fails. The
// address of `c` is kept in the window, so it must be the table's own row and not a temporary
// copy.
HWND Make(HWND parent, const layout::Window& table, const layout::Control& c, int id, FontSet& fonts) {
    const std::wstring text = Widen(c.text);
    DWORD style = WS_CHILD | (c.visible ? WS_VISIBLE : 0) | (c.tabOrder >= 0 ? WS_TABSTOP : 0);
    DWORD ex = 0;
    const wchar_t* cls = nullptr;
    int h = c.h;
    switch (c.kind) {
        case layout::Kind::Label:
            cls = L"STATIC";
            style |= SS_NOPREFIX | (c.Has(layout::kCentred) ? SS_CENTER : SS_LEFTNOWORDWRAP);
            break;
        case layout::Kind::Picture: cls = kImageClass; break;
        case layout::Kind::Panel:
        case layout::Kind::WhitePanel:
            cls = kPanelClass;
            // WS_CLIPCHILDREN keeps the panel's painting off its controls; WS_EX_CONTROLPARENT
            // below lets the dialog manager step into the panel when the user presses Tab.
            style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
            ex |= WS_EX_CONTROLPARENT;
            break;
        case layout::Kind::Bevel: return nullptr;  // painted by the window
        case layout::Kind::Edit:
            cls = L"EDIT";
            style |= ES_AUTOHSCROLL;
            ex |= WS_EX_CLIENTEDGE;
            break;
        case layout::Kind::Memo:
            cls = L"EDIT";
            style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL;
            ex |= WS_EX_CLIENTEDGE;
            break;
        case layout::Kind::Button:
            cls = L"BUTTON";
            style |= c.Has(layout::kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case layout::Kind::ComboBox:
            cls = WC_COMBOBOXW;
            style |= CBS_DROPDOWNLIST | WS_VSCROLL;
            h = c.h + 200;  // closed height and list are set below, once the font is known
            break;
        case layout::Kind::Gauge: cls = kGaugeClass; break;
    }
    // A label starts empty, and at 1 x 1 if sized to its text, because SetLabelText gives it both
    // below. The position counts from the parent's client area, and for a child window the menu
    // argument carries the control ID.
    HWND w = CreateWindowExW(ex, cls, c.kind == layout::Kind::Label ? L"" : text.c_str(), style, c.x, c.y,
                             c.SizedToText() ? 1 : c.w, c.SizedToText() ? 1 : h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance, nullptr);
    if (w == nullptr) return nullptr;
    // Has to come before SetLabelText, which looks the row up and without it would set the text
    // but neither size nor font.
    SetPropW(w, kRowProp, const_cast<layout::Control*>(&c));
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.Get(table, c.font)), FALSE);
    switch (c.kind) {
        case layout::Kind::Label: SetLabelText(w, text, table, fonts); break;
        // Zero raises the edit control's default text limit to the largest it supports.
        case layout::Kind::Memo: SendMessageW(w, EM_SETLIMITTEXT, 0, 0); break;
        case layout::Kind::ComboBox: {
            // The closed box as high as the table says (its selection field's height is what
            // sets it; systems count that height differently, so measure and correct); the open
            // list shows kDropDownRows rows.
            const auto row = static_cast<int>(SendMessageW(w, CB_GETITEMHEIGHT, 0, 0));
            // The height given to a drop-down box includes its open list. A closed height of 20
            // with 8 rows of 15 would ask for 20 + 120 + 2 = 142.
            SetWindowPos(w, nullptr, 0, 0, c.w, c.h + row * kDropDownRows + 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // Then the closed height (a resize may recompute it from the font).
            auto field = static_cast<int>(SendMessageW(w, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
            for (int tries = 0; tries < 4; ++tries) {
                RECT r;
                GetWindowRect(w, &r);
                const int closed = r.bottom - r.top;
                // With a wanted height of 20, a field of 15 that gives a box of 21 is set to 14
                // and measured again. The loop stops when the height fits or the field would
                // shrink to nothing, and after four tries in case the box does not follow.
                if (closed == c.h || field + c.h - closed <= 0) break;
                // What was set, corrected by what it gave (reading the height back may not
                // return the value that was set).
                field += c.h - closed;
                SendMessageW(w, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
            }
            SendMessageW(w, CB_SETMINVISIBLE, kDropDownRows, 0);
            break;
        }
        default: break;
    }
    return w;
}

// Puts the tab stops of each parent in tab order, the panels at the place of their first tab
// stop and everything else after them in table order: the dialog manager walks the z-order.
void OrderTabStops(const layout::Window& table, const Built& built) {
    // Counts a panel's direct children that have a tab order; those without one have no say in
    // where the panel goes.
    std::map<std::string_view, int> firstStop;  // per panel: its smallest tab order
    for (const layout::Control& c : table.controls) {
        if (c.tabOrder < 0 || c.parent.empty()) continue;
        auto [it, fresh] = firstStop.emplace(c.parent, c.tabOrder);
        if (!fresh) it->second = std::min(it->second, c.tabOrder);
    }
    // The sort key: a control's own tab order, else a panel's first stop, else last. A panel
    // holding stops 3 and 5 gets 3 and so comes after a sibling with 2 and before one with 4.
    auto key = [&](const layout::Control& c) {
        if (c.tabOrder >= 0) return c.tabOrder;
        if (auto it = firstStop.find(c.name); it != firstStop.end()) return it->second;
        return INT_MAX;
    };
    // Z-order exists among siblings, so each parent is sorted by itself. GetParent is asked, not
    // the row, because BuildControls may have put a control on the window instead. Bevels have no
    // window and are left out.
    std::map<HWND, std::vector<std::pair<const layout::Control*, HWND>>> byParent;
    for (const auto& item : built.items()) {
        if (item.second != nullptr) byParent[GetParent(item.second)].push_back(item);
    }
    for (auto& [parent, children] : byParent) {
        // Must be stable: the controls without a stop share the key INT_MAX and would otherwise
        // lose their table order.
        std::stable_sort(children.begin(), children.end(),
                         [&](const auto& a, const auto& b) { return key(*a.first) < key(*b.first); });
        for (const auto& child : children) {
            // Sending the children to the bottom one after another leaves the first on top and the
            // last lowest, which is the sorted order.
            SetWindowPos(child.second, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
}

}  // namespace

// Call once before the first CreateForm. The three control classes have no brush and paint their
// own background; the dialog classes are erased by the system with the button-face brush.
void RegisterWindowClasses(HINSTANCE instance, HICON icon, HICON smallIcon) {
    g_instance = instance;
    Register(kPanelClass, PanelProc, 0, nullptr, nullptr, nullptr);
    Register(kImageClass, ImageProc, 0, nullptr, nullptr, nullptr);
    Register(kGaugeClass, GaugeProc, 2 * static_cast<int>(sizeof(LONG_PTR)), nullptr, nullptr, nullptr);
    for (const layout::Window* w : {&layout::MainForm(), &layout::StatusDlg(), &layout::VerCheckDlg()}) {
        // DefDlgProcW together with DLGWINDOWEXTRA makes this a dialog class: those bytes hold the
        // dialog manager's data, including the DWLP_USER slot that Form uses. The system copies
        // the class name, so the temporary string may go.
        Register(Widen(w->className).c_str(), DefDlgProcW, DLGWINDOWEXTRA, GetSysColorBrush(COLOR_BTNFACE), icon,
                 smallIcon);
    }
}

HWND CreateForm(HINSTANCE instance, const layout::Window& table, HWND owner, DWORD style, DWORD exStyle, DLGPROC proc,
                LPARAM param) {
    // An empty dialog template naming the window class; the controls come from the table.
    std::vector<WORD> t;
    // The template is a run of 16-bit words, so a DWORD is split with its low half first, as it
    // lies in memory.
    auto dword = [&t](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto str = [&t](const std::wstring& s) {
        for (wchar_t ch : s) t.push_back(static_cast<WORD>(ch));
        t.push_back(0);
    };
    // WS_VISIBLE is masked out so that the window stays hidden while its controls are made. The
    // style must not contain DS_SETFONT, because no font fields follow the caption and the system
    // would read past the end for them.
    dword(style & ~static_cast<DWORD>(WS_VISIBLE));
    dword(exStyle);
    t.push_back(0);                          // no controls
    t.insert(t.end(), {0, 0, 100, 100});     // place and size, set in pixels below
    t.push_back(0);                          // no menu
    str(Widen(table.className));
    str(Widen(table.caption));
    // WM_INITDIALOG is sent inside this call with `param`, so a procedure that builds its controls
    // there has finished before the size in pixels is set.
    HWND h = CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), owner, proc, param);
    if (h != nullptr) SetClientSize(h, table.clientWidth, table.clientHeight);
    return h;
}

// Gives nullptr for an unknown name and also for a row without a window, such as a bevel, so
// callers have to check.
HWND Built::Get(std::string_view name) const {
    for (const auto& [row, h] : items_) {
        if (row->name == name) return h;
    }
    return nullptr;
}

Built BuildControls(HWND window, const layout::Window& table, FontSet& fonts) {
    Built built;
    for (const layout::Control& c : table.controls) {
        // A panel's row has to stand before the rows that name it as parent. One that is not found
        // yet, or has no window, leaves the control on the dialog itself.
        HWND parent = c.parent.empty() ? window : built.Get(c.parent);
        if (parent == nullptr) parent = window;
        built.Add(&c, Make(parent, table, c, ControlId(table, c.name), fonts));
    }
    OrderTabStops(table, built);
    // Comes after the loop because it walks the child windows that exist at this moment; a control
    // added later would not be covered.
    KeepPixelLayout(window);
    return built;
}

const layout::Control* ControlOf(HWND control) {
    return control != nullptr ? static_cast<const layout::Control*>(GetPropW(control, kRowProp)) : nullptr;
}

// Sets a label's text and then fits either the label to the text or the font to the label. It can
// be called again for each new text.
void SetLabelText(HWND label, const std::wstring& text, const layout::Window& table, FontSet& fonts) {
    const layout::Control* c = ControlOf(label);
    SetWindowTextW(label, text.c_str());
    if (c == nullptr) return;
    // The same fallbacks as FontSet::Get for a window, spelled out because the narrowed fonts
    // below need face, height and weight one by one.
    const layout::Font& f = c->font.Inherits() ? table.font : c->font;
    const layout::Face face = f.face == layout::Face::Inherit ? table.font.face : f.face;
    const int px = f.px > 0 ? f.px : table.font.px;
    HFONT base = fonts.Get(face, px, f.bold);
    // Measured in the unnarrowed font on each call, so a label narrowed for a long text gets its
    // normal font back with a short one.
    const TextSize size = Measure(label, base, text);
    if (c->SizedToText() || c->Has(layout::kAutoSize)) {
        // Sized to the text from the label's fixed top-left corner.
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(base), FALSE);
        // Empty text measures 0 wide, and the label is then kept at 1 pixel.
        SetWindowPos(label, nullptr, 0, 0, std::max(1, size.width), size.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // A line that would be cut off is narrowed (same height) just enough to fit: the
        // stand-in fonts of some systems run wider than the fonts the layout was made for.
        HFONT use = base;
        const int room = c->w - 2;
        if (size.width > room && size.width > 0 && size.averageCharWidth > 0) {
            // A first guess in proportion, rounded down: for 125 pixels of text in a room of 100
            // and an average width of 6, 600 / 125 gives 4. Fonts do not scale exactly, so the
            // loop measures the result and goes on to 3 and 2 if need be. The FontSet keeps the
            // fonts tried, so the next label can reuse them.
            int width = std::max(1, size.averageCharWidth * room / size.width);
            for (int tries = 0; tries < 8 && width > 1; ++tries, --width) {
                use = fonts.Get(face, px, f.bold, width);
                if (Measure(label, use, text).width <= room) break;
            }
        }
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(use), FALSE);
    }
    InvalidateRect(label, nullptr, TRUE);
}

// Takes the frame from the window as it is now, so it holds for whatever style and scaling apply.
// With 316 outside and 300 inside, a wanted client width of 400 gives 316 + 100 = 416.
void SetClientSize(HWND window, int width, int height) {
    RECT wr, cr;
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    const int outerW = (wr.right - wr.left) + (width - (cr.right - cr.left));
    const int outerH = (wr.bottom - wr.top) + (height - (cr.bottom - cr.top));
    SetWindowPos(window, nullptr, 0, 0, outerW, outerH, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOnScreen(HWND window) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi)) return;
    RECT wr;
    GetWindowRect(window, &wr);
    // The whole monitor, taskbar included. Its origin need not be 0: on a second screen starting
    // at 1920 and 1920 wide, a window of 400 goes to 1920 + 760 = 2680.
    const RECT& s = mi.rcMonitor;
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    SetWindowPos(window, nullptr, s.left + ((s.right - s.left) - w) / 2, s.top + ((s.bottom - s.top) - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HBRUSH LabelColours(HDC dc, HWND control) {
    const layout::Control* c = ControlOf(control);
    // A null brush tells the caller to use the default colours. The read-only memo needs this,
    // since such edit controls send WM_CTLCOLORSTATIC as well.
    if (c == nullptr || c->kind != layout::Kind::Label) return nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, c->Has(layout::kNavy) ? kNavy : GetSysColor(COLOR_BTNTEXT));
    // A stock or system brush, which the caller hands to the system and must not delete.
    return BackgroundBrushOf(control);
}

// The rectangles count from the window's client area; a row's parent is not considered.
void PaintBevels(HDC dc, const layout::Window& table) {
    for (const layout::Control& c : table.controls) {
        if (c.kind != layout::Kind::Bevel) continue;
        RECT r{c.x, c.y, c.x + c.w, c.y + c.h};
        DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    }
}

void KeepPixelLayout(HWND window) {
    // Windows 10 1703 and later rescale dialogs and their controls' fonts when a per-monitor
    // aware dialog moves to a screen of another resolution; the layout is in fixed pixels.
    using DialogBehavior = BOOL(WINAPI*)(HWND, int, int);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    // Looked up at run time because older systems lack these functions, and a direct import would
    // keep the program from starting there. Either one may be null and is then skipped.
    auto dialog = reinterpret_cast<DialogBehavior>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetDialogDpiChangeBehavior")));
    auto control = reinterpret_cast<DialogBehavior>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetDialogControlDpiChangeBehavior")));
    constexpr int kDdcDisableAll = 1;                 // DDC_DISABLE_ALL
    constexpr int kDcdcDisableFontAndRelayout = 1 | 2;  // DCDC_DISABLE_FONTUPDATE | DCDC_DISABLE_RELAYOUT
    if (dialog != nullptr) dialog(window, kDdcDisableAll, kDdcDisableAll);
    if (control != nullptr) {
        // The walk also reaches controls inside panels. A callback for the system cannot capture
        // variables, so the function pointer travels in the LPARAM; returning TRUE keeps the walk
        // going.
        EnumChildWindows(
            window,
            [](HWND child, LPARAM fn) -> BOOL {
                reinterpret_cast<DialogBehavior>(fn)(child, kDcdcDisableFontAndRelayout, kDcdcDisableFontAndRelayout);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(control));
    }
}

void DisableClose(HWND window) {
    // FALSE asks for the window's own copy of the system menu, so other windows keep theirs.
    // Greying the item does not filter messages: a WM_CLOSE sent by code still arrives.
    if (HMENU menu = GetSystemMenu(window, FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    }
    DrawMenuBar(window);
}

}  // namespace verup::win32
