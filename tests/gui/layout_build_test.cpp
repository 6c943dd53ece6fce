// The Qt windows are built from the control tables (layout/Layout.h): every row of each table
// is a widget of that name, in its panel, at its place and size, with its text, font and
// visibility, and Tab walks the rows' tab order. A change to a table thus reaches the Qt windows
// (and the Win32 windows, which build from the same rows).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "app/MainForm.h"
#include "dialogs/FormBuilder.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/VerCheckDlg.h"
#include "layout/Layout.h"
#include "support/FakePort.h"
#include "support/VirtualClock.h"

namespace verup::test {
namespace {

QString Str(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

void CheckBuiltFrom(QWidget* window, const layout::Window& table) {
    SCOPED_TRACE(std::string(table.name));
    EXPECT_EQ(window->objectName(), Str(table.name));
    EXPECT_EQ(window->windowTitle(), Str(table.caption));
    EXPECT_EQ(window->size(), QSize(table.clientWidth, table.clientHeight));
    EXPECT_EQ(window->font().pixelSize(), table.font.px);
    std::vector<const layout::Control*> stops;
    for (const layout::Control& c : table.controls) {
        SCOPED_TRACE(std::string(c.name));
        auto* w = window->findChild<QWidget*>(Str(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent.empty() ? Str(table.name) : Str(c.parent));
        EXPECT_EQ(w->pos(), QPoint(c.x, c.y));
        EXPECT_EQ(w->size(), c.SizedToText() ? w->sizeHint() : QSize(c.w, c.h));
        EXPECT_EQ(!w->isHidden(), c.visible);
        const QFont expected = ui::FontOf(table, c.font);
        EXPECT_EQ(w->font().family(), expected.family());
        EXPECT_EQ(w->font().pixelSize(), expected.pixelSize());
        EXPECT_EQ(w->font().bold(), expected.bold());
        if (c.kind == layout::Kind::Label || c.kind == layout::Kind::Button || c.kind == layout::Kind::Edit) {
            EXPECT_EQ(TextOf(w), Str(c.text));
        }
        if (c.tabOrder >= 0) {
            stops.push_back(&c);
        } else if (c.kind == layout::Kind::Edit || c.kind == layout::Kind::Memo) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        }
    }
    std::sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 1; i < stops.size(); ++i) {
        // The next widget in the focus chain that takes Tab is the next row in tab order.
        QWidget* w = window->findChild<QWidget*>(Str(stops[i - 1]->name))->nextInFocusChain();
        while (w != nullptr && (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty() ||
                                w->objectName().startsWith(QLatin1String("qt_"))))
            w = w->nextInFocusChain();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), Str(stops[i]->name)) << "after " << std::string(stops[i - 1]->name);
    }
}

TEST(LayoutBuild, QtWindowsFollowTheirTables) {
    VirtualClock clock;
    FakePort port{[&clock] { return clock.Now(); }};
    app::TMain_Form form{port, [] { return std::vector<std::string>{"/dev/ttyS0"}; }, &clock};
    form.exitAction = [] {};
    CheckBuiltFrom(&form, layout::MainForm());
    CheckBuiltFrom(&form.statusDlg(), layout::StatusDlg());
    CheckBuiltFrom(&form.verCheckDlg(), layout::VerCheckDlg());
}

}  // namespace
}  // namespace verup::test
