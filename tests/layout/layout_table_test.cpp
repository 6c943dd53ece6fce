// The windows' control tables themselves: every control has a unique name and a panel that
// exists before it, lies within its panel or window (only the hidden trace lies outside, and
// wholly), the Tab walk is 0..n-1 without gaps, and the texts shared with the update run are
// the update run's own.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "layout/Layout.h"

namespace verup::test {
namespace {

using layout::Control;
using layout::Kind;
using layout::Window;

struct Rect {
    int x, y, w, h;
};

struct WindowCase {
    const char* name;
    const Window& (*table)();
};

const WindowCase kWindows[] = {
    {"Main_Form", &layout::MainForm},
    {"StatusDlg", &layout::StatusDlg},
    {"VerCheckDlg", &layout::VerCheckDlg},
};

bool IsContainer(Kind k) { return k == Kind::Panel || k == Kind::WhitePanel; }

TEST(LayoutTable, NamesParentsAndBounds) {
    for (const WindowCase& wc : kWindows) {
        const Window& w = wc.table();
        SCOPED_TRACE(wc.name);
        EXPECT_EQ(w.name, wc.name);
        EXPECT_FALSE(w.controls.empty());
        std::set<std::string_view> seen;
        for (const Control& c : w.controls) {
            SCOPED_TRACE(std::string(c.name));
            EXPECT_TRUE(seen.insert(c.name).second) << "name used twice";
            EXPECT_EQ(w.Find(c.name), &c);
            Rect room{0, 0, w.clientWidth, w.clientHeight};
            if (!c.parent.empty()) {
                // The panel comes first, so that a front end can build the table from the top.
                ASSERT_TRUE(seen.count(c.parent) == 1) << "panel " << c.parent << " missing or after it";
                const Control* p = w.Find(c.parent);
                ASSERT_NE(p, nullptr);
                EXPECT_TRUE(IsContainer(p->kind));
                room = Rect{0, 0, p->w, p->h};
            }
            if (c.SizedToText()) {
                EXPECT_EQ(c.kind, Kind::Label) << "only labels size themselves to their text";
                EXPECT_FALSE(c.text.empty());
            } else {
                EXPECT_GT(c.w, 0);
                EXPECT_GT(c.h, 0);
            }
            if (c.Has(layout::kOutside)) {
                EXPECT_TRUE(c.parent.empty());
                EXPECT_GE(c.x, w.clientWidth) << "the hidden trace lies wholly right of the client area";
            } else {
                EXPECT_GE(c.x, room.x);
                EXPECT_GE(c.y, room.y);
                if (!c.SizedToText()) {
                    EXPECT_LE(c.x + c.w, room.x + room.w);
                    EXPECT_LE(c.y + c.h, room.y + room.h);
                }
            }
            EXPECT_EQ(c.kind == Kind::Picture, c.picture != layout::Picture::None);
            if (c.tabOrder >= 0) {
                EXPECT_TRUE(c.kind == Kind::Edit || c.kind == Kind::Button || c.kind == Kind::ComboBox);
            }
        }
    }
}

TEST(LayoutTable, TabWalkHasNoGaps) {
    struct Case {
        const Window& (*table)();
        std::vector<std::string_view> walk;
    };
    const Case cases[] = {
        {&layout::MainForm, {"Ed_filename", "Bt_ref", "CBox_com", "CBox_bps", "Bt_jikkou", "Bt_end"}},
        {&layout::StatusDlg, {"CancelBtn", "Bt_yes", "Bt_no"}},
        {&layout::VerCheckDlg, {"OKBtn", "CancelBtn"}},
    };
    for (const Case& c : cases) {
        const Window& w = c.table();
        SCOPED_TRACE(std::string(w.name));
        ASSERT_EQ(w.TabStopCount(), static_cast<int>(c.walk.size()));
        for (std::size_t i = 0; i < c.walk.size(); ++i) {
            const Control* ctl = w.Find(c.walk[i]);
            ASSERT_NE(ctl, nullptr) << c.walk[i];
            EXPECT_EQ(ctl->tabOrder, static_cast<int>(i)) << c.walk[i];
        }
    }
}

TEST(LayoutTable, WindowsAndSharedTexts) {
    struct Case {
        const Window& (*table)();
        const char* className;
        const char* caption;
        int w, h, fontPx;
        bool onTop;
    };
    const Case cases[] = {
        // The captions as the windows show them, written out: a changed text constant fails here.
        {&layout::MainForm, "TMain_Form", "バージョンアップユーティリティ", 418, 457, 15, false},
        {&layout::StatusDlg, "TStatusDlg", "バージョンアップ中", 362, 132, 12, true},
        {&layout::VerCheckDlg, "TVerCheckDlg", "バージョンの確認", 425, 308, 12, false},
    };
    for (const Case& c : cases) {
        const Window& w = c.table();
        SCOPED_TRACE(std::string(w.name));
        EXPECT_EQ(w.className, c.className);
        EXPECT_EQ(w.caption, c.caption);
        EXPECT_EQ(w.clientWidth, c.w);
        EXPECT_EQ(w.clientHeight, c.h);
        EXPECT_EQ(w.font.face, layout::Face::PGothic);
        EXPECT_EQ(w.font.px, c.fontPx);
        EXPECT_EQ(w.stayOnTop, c.onTop);
    }
    EXPECT_EQ(layout::StatusDlg().Find("Lb_msg")->text, "機器のプログラムを消去中です。");
    EXPECT_EQ(layout::StatusDlg().Find("Lb_msg_2")->text, "しばらくお待ち下さい。");
    EXPECT_FALSE(layout::StatusDlg().Find("Lb_msg_2")->visible);
    EXPECT_EQ(layout::FaceName(layout::Face::PGothic), "ＭＳ Ｐゴシック");
    EXPECT_EQ(layout::FaceName(layout::Face::UIGothic), "MS UI Gothic");
    // Esc and the default button: "中止" in the progress dialog, "いいえ" and "はい" in the version
    // dialog.
    EXPECT_TRUE(layout::StatusDlg().Find("CancelBtn")->Has(layout::kEscButton));
    EXPECT_TRUE(layout::VerCheckDlg().Find("CancelBtn")->Has(layout::kEscButton));
    EXPECT_TRUE(layout::VerCheckDlg().Find("OKBtn")->Has(layout::kDefaultButton));
}

}  // namespace
}  // namespace verup::test
