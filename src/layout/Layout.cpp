/*
 * Describes three windows as constant tables: place, text, font, style, starting visibility, tab
 * order and picture of their controls. Each Window entry joins a caption, a client size and a font
 * to one table, and the accessors at the end hand these entries out by reference. A control is
 * then reached by its name through Find. Positions count from the parent's corner, or from the
 * window's when the parent is empty. Nothing here changes at run time, so calls need no particular
 * order.
 */
#include "layout/Layout.h"

#include "update/Texts.h"

namespace verup::layout {

namespace {

// Takes Font's own default members, so a change to those reaches the controls listed with kWin.
constexpr Font kWin{};  // the window's font
// This and the two helpers below must stay constexpr, because the tables that call them are
// constant expressions.
constexpr Font PG(int px, bool bold = false) { return Font{Face::PGothic, px, bold}; }
constexpr Font UIG(int px) { return Font{Face::UIGothic, px, false}; }
constexpr Font Term(int px) { return Font{Face::Terminal, px, false}; }
constexpr Picture kNoPic = Picture::None;

// clang-format off
constexpr Control kMainControls[] = {
//   name           parent    kind              x    y    w    h  text                                                              font      style                      shown tab  picture
    {"Image2",      "",       Kind::Picture,    6,   8, 152,  31, "",                                                               kWin,     kPlain,                    true, -1, Picture::Heading},
    {"Label10",     "",       Kind::Label,    344,  23,   0,   0, "Ver 3.10",                                                       PG(16, true), kPlain,                true, -1, kNoPic},
    {"Label5",      "",       Kind::Label,      8,  47, 402,  33, "ISDN ターミナルアダプタ",                                          UIG(32),  kCentred,                  true, -1, kNoPic},
    {"Label13",     "",       Kind::Label,      8,  79, 402,  33, "バージョンアップ ユーティリティ",                                    UIG(32),  kCentred,                  true, -1, kNoPic},
    {"Panel1",      "",       Kind::Panel,      8, 120, 401, 145, "",                                                               kWin,     kPlain,                    true, -1, kNoPic},
    {"Label3",      "Panel1", Kind::Label,     24,  24,   0,   0, "ファイル名",                                                       kWin,     kPlain,                    true, -1, kNoPic},
    {"Ed_filename", "Panel1", Kind::Edit,     117,  18, 201,  23, "",                                                               kWin,     kPlain,                    true,  0, kNoPic},
    {"Bt_ref",      "Panel1", Kind::Button,   336,  18,  49,  25, "参照",                                                            kWin,     kPlain,                    true,  1, kNoPic},
    {"Label4",      "Panel1", Kind::Label,     24,  68,   0,   0, "接続ポート",                                                       kWin,     kPlain,                    true, -1, kNoPic},
    {"CBox_com",    "Panel1", Kind::ComboBox, 117,  62, 145,  23, "",                                                               kWin,     kPlain,                    true,  2, kNoPic},
    {"Label1",      "Panel1", Kind::Label,     24, 108,   0,   0, "ボーレート",                                                       kWin,     kPlain,                    true, -1, kNoPic},
    {"CBox_bps",    "Panel1", Kind::ComboBox, 117, 102, 145,  23, "",                                                               kWin,     kPlain,                    true,  3, kNoPic},
    {"Panel2",      "",       Kind::WhitePanel, 8, 280, 401, 113, "",                                                               kWin,     kPlain,                    true, -1, kNoPic},
    {"Label2",      "Panel2", Kind::Label,     16,   8,   0,   0, "本機にプログラムを転送する場合は，接続ポートと、接続方式、",            PG(13),   kPlain,                    true, -1, kNoPic},
    {"Label6",      "Panel2", Kind::Label,     16,  28,   0,   0, "ファームウェアファイルを選択し、実行ボタンをクリックしてください。",      PG(13),   kPlain,                    true, -1, kNoPic},
    {"Image3",      "Panel2", Kind::Picture,   24,  52,  32,  32, "",                                                               kWin,     kPlain,                    true, -1, Picture::Notice},
    {"Label7",      "Panel2", Kind::Label,     72,  52,   0,   0, "バージョンアップ中は、他のプログラムを起動していますと",                PG(13),   kPlain,                    true, -1, kNoPic},
    {"Label8",      "Panel2", Kind::Label,     72,  70,   0,   0, "バージョンアップを失敗することがあります。他のプログラ",                PG(13),   kPlain,                    true, -1, kNoPic},
    {"Label9",      "Panel2", Kind::Label,     72,  88,   0,   0, "ムを終了させてからご利用ください。",                                   PG(13),   kPlain,                    true, -1, kNoPic},
    {"Bt_jikkou",   "",       Kind::Button,    40, 408, 150,  41, "実行",                                                            PG(20),   kPlain,                    true,  4, kNoPic},
    {"Bt_end",      "",       Kind::Button,   224, 408, 150,  41, "終了",                                                            PG(20),   kPlain,                    true,  5, kNoPic},
    // The trace of the line traffic lies to the right of the client area and is never seen.
    {"Memo2",       "",       Kind::Memo,     448,   8, 265, 305, "",                                                               kWin,     kOutside,                  true, -1, kNoPic},
    {"Label11",     "",       Kind::Label,    456, 344,   0,   0, "send",                                                           kWin,     kOutside,                  true, -1, kNoPic},
    {"Edit2",       "",       Kind::Edit,     504, 336, 121,  23, "0",                                                              kWin,     kOutside,                  true, -1, kNoPic},
    {"Label12",     "",       Kind::Label,    456, 384,   0,   0, "recive",                                                         kWin,     kOutside,                  true, -1, kNoPic},
    {"Edit1",       "",       Kind::Edit,     504, 376, 121,  23, "0",                                                              kWin,     kOutside,                  true, -1, kNoPic},
};

// Gauge1 and Lb_msg_2 lie on the same strip: both start at y 58 and are 24 high, and the label's
// 16 to 345 covers the gauge's 44 to 324. Only the gauge starts visible, so code that shows one
// has to hide the other. The buttons share the row at y 97 without touching: Bt_yes spans 40 to
// 116, CancelBtn 144 to 220 and Bt_no 247 to 323. Bt_yes and Bt_no start hidden, yet they have tab
// positions and TabStopCount includes them.
constexpr Control kStatusControls[] = {
//   name           parent    kind              x    y    w    h  text                       font      style                      shown  tab  picture
    {"Bevel1",      "",       Kind::Bevel,      6,  13, 350,  77, "",                        kWin,     kPlain,                    true,  -1, kNoPic},
    {"Lb_msg",      "",       Kind::Label,     16,  26, 329,  23, text::kMsgErasing,         PG(15),   kCentred,                  true,  -1, kNoPic},
    {"Gauge1",      "",       Kind::Gauge,     44,  58, 280,  24, "",                        Term(19), kPlain,                    true,  -1, kNoPic},
    {"Lb_msg_2",    "",       Kind::Label,     16,  58, 329,  24, text::kMsgWait,            PG(15),   kCentred,                  false, -1, kNoPic},
    {"CancelBtn",   "",       Kind::Button,   144,  97,  76,  25, "中止",                     kWin,     kEscButton,                true,   0, kNoPic},
    {"Bt_yes",      "",       Kind::Button,    40,  97,  76,  25, "はい",                     kWin,     kPlain,                    false,  1, kNoPic},
    {"Bt_no",       "",       Kind::Button,   247,  97,  76,  25, "いいえ",                   kWin,     kPlain,                    false,  2, kNoPic},
};

// A parent stands before its children, so one pass in table order meets Panel2 before Lb_ver and
// Panel3 before Lb_upver; keep that when adding rows. Lb_ver sits at 16, 2 inside Panel2 at 48,
// 64, which puts it at 64, 66 in the window. Both version labels hold only blanks here, so the
// version texts have to come from the code that shows the window. The arrow, 184 to 230, fits the
// gap between the panels, 148 to 272.
constexpr Control kVerCheckControls[] = {
//   name           parent    kind              x    y    w    h  text                                                 font      style                      shown tab  picture
    {"Bevel1",      "",       Kind::Bevel,      8,   8, 409, 233, "",                                                  kWin,     kPlain,                    true, -1, kNoPic},
    {"Label1",      "",       Kind::Label,     42,  32, 138,  19, "現在のバージョン",                                     PG(19),   kPlain,                    true, -1, kNoPic},
    {"Label2",      "",       Kind::Label,    266,  32, 133,  19, "新しいバージョン",                                     PG(19),   kPlain,                    true, -1, kNoPic},
    {"Panel2",      "",       Kind::WhitePanel, 48,  64, 100,  36, "",                                                  kWin,     kPlain,                    true, -1, kNoPic},
    {"Lb_ver",      "Panel2", Kind::Label,     16,   2,  45,  29, "     ",                                             PG(29),   kAutoSize,                 true, -1, kNoPic},
    {"Image1",      "",       Kind::Picture,  184,  64,  46,  31, "",                                                  kWin,     kPlain,                    true, -1, Picture::Arrow},
    {"Panel3",      "",       Kind::WhitePanel, 272, 64, 100,  36, "",                                                  kWin,     kPlain,                    true, -1, kNoPic},
    {"Lb_upver",    "Panel3", Kind::Label,     16,   2,  45,  29, "     ",                                             PG(29),   kAutoSize,                 true, -1, kNoPic},
    {"Label3",      "",       Kind::Label,    109, 112, 225,  19, "プログラムを転送しますか？",                             PG(19),   kNavy,                     true, -1, kNoPic},
    {"Panel1",      "",       Kind::WhitePanel, 24, 144, 377,  73, "",                                                  kWin,     kPlain,                    true, -1, kNoPic},
    {"Image2",      "Panel1", Kind::Picture,    8,  16,  32,  32, "",                                                  kWin,     kPlain,                    true, -1, Picture::InfoBubble},
    {"Label4",      "Panel1", Kind::Label,     56,  16, 300,  13, "ホームページの注意をよくご覧になってから、バージョン",          PG(13),   kPlain,                    true, -1, kNoPic},
    {"Label5",      "Panel1", Kind::Label,     56,  32, 129,  13, "アップを行ってください。",                                  PG(13),   kPlain,                    true, -1, kNoPic},
    {"OKBtn",       "",       Kind::Button,    62, 262,  80,  32, "はい",                                               PG(16),   kDefaultButton,            true,  0, kNoPic},
    {"CancelBtn",   "",       Kind::Button,   318, 262,  80,  32, "いいえ",                                             PG(16),   kEscButton,                true,  1, kNoPic},
};
// clang-format on

constexpr Window kMainForm{"Main_Form", "TMain_Form", text::kMainCaption, 418, 457, PG(15), false, kMainControls};
// The client size has to enclose the table: Bevel1 ends at x 356 of 362, the buttons at y 122 of
// 132. Enlarging a control means checking these two numbers as well.
constexpr Window kStatusDlg{"StatusDlg", "TStatusDlg", text::kCapUpdating, 362, 132, PG(12), true, kStatusControls};
// The same holds here: Bevel1 ends at x 417 of 425 and the buttons at y 294 of 308.
constexpr Window kVerCheckDlg{"VerCheckDlg", "TVerCheckDlg", "バージョンの確認", 425, 308, PG(12), false, kVerCheckControls};

}  // namespace

// An empty result means that the control names no face of its own, so a caller has to test for it
// before asking the system for a font.
std::string_view FaceName(Face f) {
    switch (f) {
        case Face::PGothic: return kPGothicName;
        case Face::UIGothic: return kUIGothicName;
        case Face::Terminal: return kTerminalName;
        // Listed without a default branch, so that a compiler which checks switches over enums can
        // point out a newly added face.
        case Face::Inherit: break;
    }
    return {};
}

// Compares names exactly, including case, and ignores the parent: "Ed_filename" is found directly
// although it lies in Panel1. Names are unique only within one window. "CancelBtn" is in both
// dialogs with different texts, so the search has to start from the right Window. If a table held
// a name twice, the first row would win.
const Control* Window::Find(std::string_view controlName) const {
    for (const Control& c : controls) {
        // The loop variable must stay a reference: with a copy, this address would dangle once the
        // function returns. As it is, it points into a constant table and stays valid for the
        // whole run.
        if (c.name == controlName) return &c;
    }
    // A name from another window ends here too, such as "Bt_end" looked up in StatusDlg, so the
    // result needs a null check.
    return nullptr;
}

// Counts by table entry, not by what is visible at the moment: the main window gives 6, StatusDlg
// 3 with its two hidden buttons, and VerCheckDlg 2.
int Window::TabStopCount() const {
    int n = 0;
    for (const Control& c : controls) {
        // Position 0 is the first real stop, and -1 marks a control that the Tab key passes over,
        // hence the test includes zero.
        if (c.tabOrder >= 0) ++n;
    }
    return n;
}

// The three entries are compile-time constants, so these references are valid even while other
// files' static objects are being set up, and each call gives the same object.
const Window& MainForm() { return kMainForm; }
const Window& StatusDlg() { return kStatusDlg; }
const Window& VerCheckDlg() { return kVerCheckDlg; }

}  // namespace verup::layout
