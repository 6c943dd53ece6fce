#pragma once
// The program's three windows as data: every control's name, kind, place, size, text, font,
// visibility and tab order, written once. The Qt windows (src/dialogs, src/app) and the Win32
// windows (src/win32) are both built from these tables, so the fixed-pixel layout exists once.
//
// Positions are in pixels: left, top within the client area of the window, or within the
// client area of the enclosing panel. The layout is never scaled with the screen's resolution.
// Texts are UTF-8.

#include <span>
#include <iterator>
#include <string_view>

namespace verup::layout {

enum class Kind {
    Label,       // static text
    Picture,     // one of the program's drawn pictures (Picture)
    Panel,       // raised panel in the window's colour; holds other controls
    WhitePanel,  // sunken white panel with a single border; holds other controls
    Bevel,       // sunken frame, drawn behind the controls that lie in it; holds nothing
    Edit,        // one-line edit box
    Button,      // push button
    ComboBox,    // drop-down list
    Memo,        // multi-line, read-only edit box with a vertical scroll bar
    Gauge,       // 0..100 percentage bar
};

enum class Face {
    Inherit,   // the window's font
    PGothic,   // "ＭＳ Ｐゴシック"
    UIGothic,  // "MS UI Gothic"
    Terminal,  // "Terminal"
};

// Family names as the windows give them.
inline constexpr std::string_view kPGothicName = "ＭＳ Ｐゴシック";
inline constexpr std::string_view kUIGothicName = "MS UI Gothic";
inline constexpr std::string_view kTerminalName = "Terminal";
std::string_view FaceName(Face f);

// A font: face and character height in pixels. {} = the window's font.
struct Font {
    Face face = Face::Inherit;
    int px = 0;
    bool bold = false;
    bool Inherits() const { return face == Face::Inherit && px == 0; }
};

enum class Picture { None, Heading, Notice, Arrow, InfoBubble };

// Style bits of a control.
enum Style : unsigned {
    kPlain = 0,
    kCentred = 1u << 0,        // label: text centred in its width
    kAutoSize = 1u << 1,       // label: sizes itself to its text whenever the text is set
    kNavy = 1u << 2,           // label: navy text
    kDefaultButton = 1u << 3,  // button: the window's default button
    kEscButton = 1u << 4,      // button: the Esc key presses it
    kOutside = 1u << 5,        // lies outside the client area on purpose (never seen)
};

struct Control {
    std::string_view name;
    std::string_view parent;  // "" = the window itself, else the name of a panel
    Kind kind;
    int x, y;                 // left, top
    int w, h;                 // size; 0 x 0: a label sized to its text
    std::string_view text;    // caption, or the initial content of an edit box
    Font font;
    unsigned style;
    bool visible;             // shown when the window is built
    int tabOrder;             // position in the window's Tab walk, -1 = not a tab stop
    Picture picture;

    bool SizedToText() const { return w == 0 && h == 0; }
    bool Has(Style s) const { return (style & s) != 0; }
};

struct Window {
    std::string_view name;       // Main_Form, StatusDlg, VerCheckDlg
    std::string_view className;  // TMain_Form, TStatusDlg, TVerCheckDlg
    std::string_view caption;
    int clientWidth, clientHeight;
    Font font;                   // the font of every control that names none
    bool stayOnTop;
    std::span<const Control> controls;

    // nullptr when there is no such control.
    const Control* Find(std::string_view controlName) const;
    // Controls that take the Tab key, in the order it walks them.
    int TabStopCount() const;
};

const Window& MainForm();
const Window& StatusDlg();
const Window& VerCheckDlg();

// Fixed items of the drop-down lists.
inline constexpr std::string_view kSpeedItems[] = {"38400", "115200"};
inline constexpr int kSpeedDefaultIndex = 1;  // "115200"
inline constexpr int kSpeedRates[] = {38400, 115200};  // the items as bit/s
// The speed box's item as a rate in bit/s; no selection (or an unknown index) is the default.
constexpr int BaudRateAt(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kSpeedRates)) ? kSpeedRates[index]
                                                                          : kSpeedRates[kSpeedDefaultIndex];
}
inline constexpr int kPortDropDownRows = 9;   // CBox_com shows 9 items when open
inline constexpr int kWindowsComPorts = 20;   // "COM1".."COM20" on Windows

}  // namespace verup::layout
