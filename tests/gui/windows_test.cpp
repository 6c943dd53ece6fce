// The three windows as the user sees them: every control's place, size, text, font and
// visibility, the tab order, the window frames, the pictures and the gauge; and pictures of
// the windows for a person to look at.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>

#include <algorithm>

#include "app/MainForm.h"
#include "app/QtView.h"
#include "app/StartConfirm.h"
#include "dialogs/Gauge.h"
#include "dialogs/Pictures.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/VerCheckDlg.h"
#include "support/FakePort.h"
#include "support/ProgressReports.h"
#include "support/VirtualClock.h"

namespace verup::test {
namespace {

using app::TMain_Form;

// One expected row of a window's layout. Positions are relative to the direct parent, not the
// window: "Label3" at (24, 24) in "Panel1", itself at (8, 120), lies at (32, 144) in the main
// window.
struct Control {
    const char* name;
    // Compared with the direct parent only, so moving a control into another panel fails the row
    // even if it looks the same on screen.
    const char* parent;  // object name of the enclosing widget
    int x, y, w, h;      // w, h = -1: sized to its text
    const char* text;    // nullptr: not checked
    bool shown;          // visible (explicitly shown) in its window
    int fontPx;          // 0: not checked
};

// Reads the text through the first matching widget class. Widgets of other classes, such as the
// gauge, give an empty string, so their rows carry nullptr to skip the comparison.
QString TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    return {};
}

// Checks the rows in order. A control that is not found, or has no parent, ends this function but
// not the calling test, so the rows after it go unchecked while the test's later expectations
// still run.
void CheckControls(QWidget* window, const std::vector<Control>& table) {
    for (const Control& c : table) {
        SCOPED_TRACE(c.name);
        // The search goes through nested children too, so controls inside panels are found from
        // the window. It works by name alone, so a name has to be unique within one window.
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(w->pos(), QPoint(c.x, c.y));
        // A negative width selects the "sized to its text" check, and the row's height is then not
        // read.
        if (c.w >= 0) {
            EXPECT_EQ(w->size(), QSize(c.w, c.h));
        } else {
            // Text-sized labels depend on the metrics of the font in use, so they are compared
            // with their own size hint instead of fixed numbers. The width check below rejects a
            // label that collapsed to nothing.
            EXPECT_EQ(w->size(), w->sizeHint());
            EXPECT_GT(w->width(), 0);
        }
        if (c.text != nullptr) {
            EXPECT_EQ(TextOf(w), QString::fromUtf8(c.text));
        }
        // isHidden() reports only an explicit hide, so it works for windows that were not shown.
        // isVisible() would be false for the children of such a window.
        EXPECT_EQ(!w->isHidden(), c.shown);
        if (c.fontPx > 0) {
            // pixelSize() is -1 for a font set in points, so this also requires the size to have
            // been given in pixels.
            EXPECT_EQ(w->font().pixelSize(), c.fontPx);
        }
    }
}

// The widgets that take Tab focus, in the order Tab walks them, starting at `first`.
QStringList TabWalk(QWidget* first, int count) {
    QStringList names;
    QWidget* w = first;
    // The walk stops at `count` names, on returning to `first`, or after 200 steps, so a chain
    // that does not lead back to `first` cannot hang the test.
    for (int guard = 0; guard < 200 && names.size() < count; ++guard) {
        // The focus chain also holds labels, panels and inner parts of compound widgets. Only
        // shown widgets with a name of their own that accept Tab are recorded; the enabled state
        // is not looked at.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden() && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QLatin1String("qt_")))
            names << w->objectName();
        w = w->nextInFocusChain();
        if (w == first) break;
    }
    return names;
}

// Builds the main form on a virtual clock and a fake port. Member order matters: the port and the
// form use the clock and the form uses the port, so they are declared after what they use and
// destroyed before it.
struct MainFixture : ::testing::Test {
    VirtualClock clock;
    // The port takes its time from the same virtual clock that drives the form's timers, so the
    // two cannot drift apart.
    FakePort port{[this] { return clock.Now(); }};
    // A fixed device list replaces the machine's own, which is why the tests can expect two
    // entries with "/dev/ttyS0" selected first.
    TMain_Form form{port, [] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}; }, &clock};
    MainFixture() {
        // Timer ticks from the virtual clock are passed to the form's run. Events are processed
        // first only while a modal window is open.
        clock.SetHandler([this](TimerId id) {
            // The program's event loop runs between the timers' ticks (see flow_test).
            if (QApplication::activeModalWidget() != nullptr) QCoreApplication::processEvents();
            form.run().OnTimer(id);
        });
        // Replaced before FormCreate runs, so that invoking the form's exit action does nothing to
        // the test process.
        form.exitAction = [] {};
        form.FormCreate(QString());
    }
};

TEST_F(MainFixture, MainWindowFrameCaptionAndSize) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("バージョンアップユーティリティ"));
    EXPECT_EQ(form.objectName(), QStringLiteral("Main_Form"));
    EXPECT_STREQ(form.metaObject()->className(), "verup::app::TMain_Form");
    // The size, minimum and maximum are all equal, which is what keeps the user from resizing the
    // window.
    EXPECT_EQ(form.size(), QSize(418, 457));
    EXPECT_EQ(form.minimumSize(), QSize(418, 457));
    EXPECT_EQ(form.maximumSize(), QSize(418, 457));
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.font().pixelSize(), 15);
    // family() is the name that was asked for, while QFontInfo below gives the font actually
    // matched. The second check therefore needs that font installed on the test machine.
    EXPECT_EQ(form.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    // The Windows font is stood in for by IPA P Gothic.
    EXPECT_EQ(QFontInfo(form.font()).family(), QStringLiteral("IPAPGothic"));
}

TEST_F(MainFixture, MainWindowControls) {
    // Rows with -1 are text-sized labels. The last five rows start at x = 448 or beyond, outside
    // the 418-pixel-wide window, yet count as shown because they are not explicitly hidden.
    CheckControls(&form, {
        {"Image2", "Main_Form", 6, 8, 152, 31, nullptr, true, 0},
        {"Label10", "Main_Form", 344, 23, -1, -1, "Ver 3.10", true, 16},
        {"Label5", "Main_Form", 8, 47, 402, 33, "ISDN ターミナルアダプタ", true, 32},
        {"Label13", "Main_Form", 8, 79, 402, 33, "バージョンアップ ユーティリティ", true, 32},
        {"Panel1", "Main_Form", 8, 120, 401, 145, nullptr, true, 0},
        {"Label3", "Panel1", 24, 24, -1, -1, "ファイル名", true, 15},
        {"Ed_filename", "Panel1", 117, 18, 201, 23, "", true, 15},
        {"Bt_ref", "Panel1", 336, 18, 49, 25, "参照", true, 15},
        {"Label4", "Panel1", 24, 68, -1, -1, "接続ポート", true, 15},
        {"CBox_com", "Panel1", 117, 62, 145, 23, "/dev/ttyS0", true, 15},
        {"Label1", "Panel1", 24, 108, -1, -1, "ボーレート", true, 15},
        {"CBox_bps", "Panel1", 117, 102, 145, 23, "115200", true, 15},
        {"Panel2", "Main_Form", 8, 280, 401, 113, nullptr, true, 0},
        {"Label2", "Panel2", 16, 8, -1, -1, "本機にプログラムを転送する場合は，接続ポートと、接続方式、", true, 13},
        {"Label6", "Panel2", 16, 28, -1, -1, "ファームウェアファイルを選択し、実行ボタンをクリックしてください。", true, 13},
        {"Image3", "Panel2", 24, 52, 32, 32, nullptr, true, 0},
        {"Label7", "Panel2", 72, 52, -1, -1, "バージョンアップ中は、他のプログラムを起動していますと", true, 13},
        {"Label8", "Panel2", 72, 70, -1, -1, "バージョンアップを失敗することがあります。他のプログラ", true, 13},
        {"Label9", "Panel2", 72, 88, -1, -1, "ムを終了させてからご利用ください。", true, 13},
        {"Bt_jikkou", "Main_Form", 40, 408, 150, 41, "実行", true, 20},
        {"Bt_end", "Main_Form", 224, 408, 150, 41, "終了", true, 20},
        {"Memo2", "Main_Form", 448, 8, 265, 305, "", true, 0},
        {"Label11", "Main_Form", 456, 344, -1, -1, "send", true, 0},
        {"Edit2", "Main_Form", 504, 336, 121, 23, "0", true, 0},
        {"Label12", "Main_Form", 456, 384, -1, -1, "recive", true, 0},
        {"Edit1", "Main_Form", 504, 376, 121, 23, "0", true, 0},
    });
    // The title lines use the UI font; the trace lies wholly outside the client area.
    EXPECT_EQ(form.findChild<QLabel*>("Label5")->font().family(), QStringLiteral("MS UI Gothic"));
    EXPECT_TRUE(form.findChild<QLabel*>("Label10")->font().bold());
    // These widgets are direct children of the form, so their geometry and form.rect() share one
    // coordinate system and can be intersected directly.
    for (const char* n : {"Memo2", "Label11", "Edit2", "Label12", "Edit1"}) {
        EXPECT_FALSE(form.rect().intersects(form.findChild<QWidget*>(n)->geometry())) << n;
    }
    auto* com = form.findChild<QComboBox*>("CBox_com");
    EXPECT_EQ(com->maxVisibleItems(), 9);
    EXPECT_EQ(com->count(), 2);
    auto* bps = form.findChild<QComboBox*>("CBox_bps");
    // The count is asserted before the entries are read by index. Index 1 below is the "115200"
    // that the table expects as the current text.
    ASSERT_EQ(bps->count(), 2);
    EXPECT_EQ(bps->itemText(0), QStringLiteral("38400"));
    EXPECT_EQ(bps->currentIndex(), 1);
    EXPECT_FALSE(bps->isEditable());
#ifndef _WIN32
    EXPECT_TRUE(com->isEditable());  // any device path can be typed
#endif
    EXPECT_EQ(TabWalk(form.findChild<QWidget*>("Ed_filename"), 6),
              (QStringList{"Ed_filename", "Bt_ref", "CBox_com", "CBox_bps", "Bt_jikkou", "Bt_end"}));
}

// The port box says what each device is: in its list, each device followed by its description,
// and as the tooltip of the item and of the box; the items' and the edit field's text stay the
// bare device, typing a name still works, and the box keeps its place and size.
TEST_F(MainFixture, PortBoxTellsWhatEachDeviceIs) {
    auto* com = form.findChild<QComboBox*>("CBox_com");
    // Filled inside the callback and compared right after the call, so the test also requires
    // DescribePorts to ask before it returns.
    std::vector<std::string> asked;
    form.DescribePorts([&](const std::vector<std::string>& devices) {
        asked = devices;
        // The descriptions come back in the opposite order to the devices asked about. The form
        // must match them by device name; matching by position would put the FTDI text on
        // "/dev/ttyS0".
        PortDescription ftdi{"/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3",
                             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "", "", ""};
        PortDescription none{"/dev/ttyS0", "", "", "", "", "", "", "", "", "", ""};
        return std::vector<PortDescription>{ftdi, none};
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
    // Manufacturer, product and the serial number in brackets, taken from the description above.
    // The driver name, the two ids and the by-id path do not appear in it.
    const QString ftdi = QStringLiteral("FTDI FT232R USB UART (A1B2C3)");
    ASSERT_EQ(com->count(), 2);
    EXPECT_EQ(com->itemText(0), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(com->itemText(1), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(com->itemData(0, Qt::ToolTipRole).toString(), QString());
    EXPECT_EQ(com->itemData(1, Qt::ToolTipRole).toString(), ftdi);
    EXPECT_EQ(com->toolTip(), QString());  // /dev/ttyS0, of which nothing is known

    // Selecting an entry has to change the tooltip but leave the bare device name in the edit
    // field.
    com->setCurrentIndex(1);
    EXPECT_EQ(com->currentText(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(com->lineEdit()->text(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(com->toolTip(), ftdi);
    // setEditText leaves the current index at 1, so the empty tooltip shows that it follows the
    // typed text and not the selected entry. Typing the known device again brings the description
    // back.
    com->setEditText(QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(com->currentText(), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(com->toolTip(), QString());
    com->setEditText(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(com->toolTip(), ftdi);

    // The list draws the description after the device, and opens wide enough for it.
    const QString line = QStringLiteral("/dev/ttyUSB0 — ") + ftdi;
    QAbstractItemView* list = com->view();
    QStyleOptionViewItem option;
    // initFrom fills in the general style fields such as palette and font metrics, but not the
    // item option's own font, so that is set separately.
    option.initFrom(list);
    option.font = list->font();
    const QFontMetrics fm(list->font());
    // The delegate is asked for the width of one row at a time, which shows that the description
    // widens only the row that has one.
    const int described = list->itemDelegate()->sizeHint(option, com->model()->index(1, 0)).width();
    const int bare = list->itemDelegate()->sizeHint(option, com->model()->index(0, 0)).width();
    EXPECT_GE(described, fm.horizontalAdvance(line));
    EXPECT_LT(bare, fm.horizontalAdvance(line) / 2);  // a device of which nothing is known: its name
    form.show();
    com->showPopup();
    // The view sits in a separate popup window, so window() gives that popup and not the form.
    QWidget* popup = list->window();
    ASSERT_TRUE(popup->isVisible());
    // The list must be wide enough for the full line, while the box itself keeps its 145 pixels,
    // as checked next.
    EXPECT_GE(list->width(), fm.horizontalAdvance(line));
    EXPECT_EQ(com->geometry(), QRect(117, 62, 145, 23));

    // A picture of the open list over the window, for a person to check (VERUP_SHOTS_DIR).
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        // The popup is a window of its own, so both origins are converted to screen coordinates to
        // find its offset within the form's picture.
        const QPoint at = popup->mapToGlobal(QPoint()) - form.mapToGlobal(QPoint());
        // Large enough for both pictures where the list reaches past the form's right or bottom
        // edge.
        QPixmap shot(std::max(form.width(), at.x() + popup->width()), std::max(form.height(), at.y() + popup->height()));
        // A new pixmap has undefined contents, so the area that neither picture covers needs a
        // fill.
        shot.fill(Qt::darkGray);
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, form.grab());
        painter.drawPixmap(at, popup->grab());
        // Painting must be finished before the pixmap is saved.
        painter.end();
        QDir().mkpath(qEnvironmentVariable("VERUP_SHOTS_DIR"));
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/main_ports_open.png")));
    }
    com->hidePopup();
}

TEST_F(MainFixture, ProgressDialogControls) {
    ui::TStatusDlg& d = form.statusDlg();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("バージョンアップ中"));
    EXPECT_EQ(d.size(), QSize(362, 132));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d.isModal());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.font().pixelSize(), 12);
    // "Gauge1" and "Lb_msg_2" occupy the same strip at y = 58, so the label starts hidden while
    // the gauge is shown. The yes and no buttons start hidden as well.
    CheckControls(&d, {
        {"Bevel1", "StatusDlg", 6, 13, 350, 77, nullptr, true, 0},
        {"Lb_msg", "StatusDlg", 16, 26, 329, 23, "機器のプログラムを消去中です。", true, 15},
        {"Gauge1", "StatusDlg", 44, 58, 280, 24, nullptr, true, 19},
        {"Lb_msg_2", "StatusDlg", 16, 58, 329, 24, "しばらくお待ち下さい。", false, 15},
        {"CancelBtn", "StatusDlg", 144, 97, 76, 25, "中止", true, 12},
        {"Bt_yes", "StatusDlg", 40, 97, 76, 25, "はい", false, 12},
        {"Bt_no", "StatusDlg", 247, 97, 76, 25, "いいえ", false, 12},
    });
    auto* g = d.findChild<ui::Gauge*>("Gauge1");
    EXPECT_EQ(g->progress(), 0);
    EXPECT_EQ(g->barColor(), QColor(0, 0, 128));
    EXPECT_EQ(g->font().family(), QStringLiteral("Terminal"));
    EXPECT_TRUE(d.findChild<QWidget*>("CancelBtn")->isEnabled());
    // TabWalk skips hidden widgets, so both buttons are shown first; otherwise the walk would
    // yield "CancelBtn" alone. The dialog itself stays closed.
    d.findChild<QWidget*>("Bt_yes")->show();
    d.findChild<QWidget*>("Bt_no")->show();
    EXPECT_EQ(TabWalk(d.findChild<QWidget*>("CancelBtn"), 3), (QStringList{"CancelBtn", "Bt_yes", "Bt_no"}));
}

TEST_F(MainFixture, VersionDialogControls) {
    ui::TVerCheckDlg& d = form.verCheckDlg();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("バージョンの確認"));
    EXPECT_EQ(d.size(), QSize(425, 308));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(d.isVisible());
    // "Lb_ver" and "Lb_upver" hold five spaces and a fixed 45 x 29 size here, before a version has
    // been set.
    CheckControls(&d, {
        {"Bevel1", "VerCheckDlg", 8, 8, 409, 233, nullptr, true, 0},
        {"Label1", "VerCheckDlg", 42, 32, 138, 19, "現在のバージョン", true, 19},
        {"Label2", "VerCheckDlg", 266, 32, 133, 19, "新しいバージョン", true, 19},
        {"Panel2", "VerCheckDlg", 48, 64, 100, 36, nullptr, true, 0},
        {"Lb_ver", "Panel2", 16, 2, 45, 29, "     ", true, 29},
        {"Image1", "VerCheckDlg", 184, 64, 46, 31, nullptr, true, 0},
        {"Panel3", "VerCheckDlg", 272, 64, 100, 36, nullptr, true, 0},
        {"Lb_upver", "Panel3", 16, 2, 45, 29, "     ", true, 29},
        {"Label3", "VerCheckDlg", 109, 112, 225, 19, "プログラムを転送しますか？", true, 19},
        {"Panel1", "VerCheckDlg", 24, 144, 377, 73, nullptr, true, 0},
        {"Image2", "Panel1", 8, 16, 32, 32, nullptr, true, 0},
        {"Label4", "Panel1", 56, 16, 300, 13, "ホームページの注意をよくご覧になってから、バージョン", true, 13},
        {"Label5", "Panel1", 56, 32, 129, 13, "アップを行ってください。", true, 13},
        {"OKBtn", "VerCheckDlg", 62, 262, 80, 32, "はい", true, 16},
        {"CancelBtn", "VerCheckDlg", 318, 262, 80, 32, "いいえ", true, 16},
    });
    EXPECT_EQ(d.findChild<QLabel*>("Label3")->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(d.findChild<QWidget*>("Panel1")->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(d.findChild<QPushButton*>("OKBtn")->isDefault());
    EXPECT_EQ(TabWalk(d.findChild<QWidget*>("OKBtn"), 2), (QStringList{"OKBtn", "CancelBtn"}));
    // The version labels size themselves to their text.
    d.SetNewVersion(QStringLiteral("2.11"));
    // Setting the text replaces the initial 45 x 29 size with the size hint, while the top left
    // corner stays at (16, 2).
    auto* up = d.findChild<QLabel*>("Lb_upver");
    EXPECT_EQ(up->text(), QStringLiteral("2.11"));
    EXPECT_EQ(up->pos(), QPoint(16, 2));
    EXPECT_EQ(up->size(), up->sizeHint());
}

// Counts pixels that are not transparent, and those that are clearly yellow.
std::pair<int, int> Coverage(const QPixmap& pm) {
    // One known format with plain, not premultiplied, alpha keeps the thresholds below independent
    // of how the pixmap is stored.
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, yellow = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Pixels that are half transparent or less are left out, so soft edges do not count as
            // covered.
            if (c.alpha() > 128) ++opaque;
            // Needs strong red and green with little blue: (255, 220, 0) counts, while white fails
            // on its blue value of 255.
            if (c.alpha() > 128 && c.red() > 200 && c.green() > 150 && c.blue() < 100) ++yellow;
        }
    return {opaque, yellow};
}

TEST(Pictures, SizesAndColours) {
    struct Case { const char* name; QPixmap pm; QSize size; bool yellow; bool transparentCorner; };
    const Case cases[] = {
        {"heading", ui::HeadingPicture(), {152, 31}, false, true},
        {"notice", ui::NoticeIcon(), {32, 32}, true, true},
        {"arrow", ui::ArrowPicture(), {46, 31}, true, true},
        {"bubble", ui::InfoBubblePicture(), {32, 32}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pm.size(), c.size);
        const auto [opaque, yellow] = Coverage(c.pm);
        // More than a fifth of the area must be painted, so an empty or nearly empty picture
        // fails. For the 32 x 32 icons that means over 204 pixels, for the heading over 942.
        EXPECT_GT(opaque, c.size.width() * c.size.height() / 5);
        if (c.yellow) {
            EXPECT_GT(yellow, opaque / 3);
        }
        // The bottom left corner must be fully transparent, so that the window's background shows
        // around the picture.
        EXPECT_EQ(c.pm.toImage().pixelColor(0, c.size.height() - 1).alpha(), 0);
    }
    // The arrow points right: its right half narrows to a tip at mid-height.
    const QImage a = ui::ArrowPicture().toImage();
    // In a picture 46 pixels wide and 31 high, column 42 is close to the right edge and row 15 is
    // the middle. A tip covers that point but leaves row 3 of the same column empty.
    EXPECT_GT(a.pixelColor(42, 15).alpha(), 128);
    EXPECT_EQ(a.pixelColor(42, 3).alpha(), 0);
}

TEST(GaugeWidget, ClampsAndShowsPercentage) {
    ui::Gauge g;
    g.resize(280, 24);
    struct Case { int in; int shown; const char* text; };
    // Values outside 0 to 100 are clamped and not refused: -7 becomes 0 and 2800 becomes 100, and
    // the text shows the clamped value.
    for (const Case& c : {Case{45, 45, "45%"}, Case{-7, 0, "0%"}, Case{100, 100, "100%"}, Case{2800, 100, "100%"},
                          Case{0, 0, "0%"}}) {
        g.setProgress(c.in);
        EXPECT_EQ(g.progress(), c.shown) << c.in;
        EXPECT_EQ(g.text(), QString::fromLatin1(c.text));
    }
    // Half the bar navy at 50%.
    g.setProgress(50);
    // The bar is 280 pixels wide, so 50% ends near x = 140. The samples at x = 60 and x = 270 lie
    // well to either side of that.
    const QImage img = g.grab().toImage();
    EXPECT_EQ(img.pixelColor(60, 3), QColor(0, 0, 128));
    EXPECT_EQ(img.pixelColor(270, 3), QColor(Qt::white));
}

// Pictures of the windows for a person to check, written to VERUP_SHOTS_DIR when it is set.
TEST_F(MainFixture, Screenshots) {
    // Holds the pictures when no directory is given. It deletes its contents when destroyed, so it
    // has to live until the last picture is saved.
    QTemporaryDir tmp;
    const QString dir = qEnvironmentVariableIsSet("VERUP_SHOTS_DIR") ? qEnvironmentVariable("VERUP_SHOTS_DIR") : tmp.path();
    QDir().mkpath(dir);
    // grab() renders a widget even if it is not on screen. The pixmap's size is in device pixels,
    // so the expected sizes hold at a device pixel ratio of 1.
    auto save = [&](QWidget& w, const char* name, QSize expect) {
        const QPixmap pm = w.grab();
        EXPECT_EQ(pm.size(), expect) << name;
        EXPECT_TRUE(pm.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) << name;
    };
    form.findChild<QLineEdit*>("Ed_filename")->setText(QStringLiteral("RV230_211.bin"));
    save(form, "main", {418, 457});

    // The progress dialog as the run's reports make it (drawn without being shown).
    ui::TStatusDlg& status = form.statusDlg();
    // Fixes ReportAt's second argument to true, leaving the stage, the two flags and the
    // percentage to vary between the pictures.
    auto report = [](Stage stage, bool waiting, bool cancellable, int percent) {
        return test::ReportAt(stage, true, waiting, cancellable, percent);
    };
    status.Apply(report(Stage::Erasing, false, true, 56));
    EXPECT_EQ(status.windowTitle(), QStringLiteral("消去中"));
    EXPECT_EQ(status.Message(), QStringLiteral("機器のプログラムを消去中です。"));
    save(status, "status_erase", {362, 132});
    // Here the waiting flag is set, and the gauge must give way: it is expected to be hidden after
    // this report.
    status.Apply(report(Stage::RestartingAfterLoad, true, false, 100));
    EXPECT_EQ(status.windowTitle(), QStringLiteral("再起動中"));
    EXPECT_TRUE(status.findChild<QWidget*>("Gauge1")->isHidden());
    save(status, "status_restart", {362, 132});
    status.Apply(report(Stage::Transferring, false, true, 30));
    EXPECT_EQ(status.windowTitle(), QStringLiteral("バージョンアップ中"));
    status.setVisible(true);  // "中止" is pressed only on a dialog that is up
    // The click must first turn the message into a question whether to stop the update; the
    // picture shows the dialog in that state.
    status.CancelBtnClick();
    EXPECT_EQ(status.Message(), QStringLiteral("バージョンアップを中止します。よろしいですか？"));
    save(status, "status_question", {362, 132});
    status.setVisible(false);

    // Both versions are set beforehand, as the labels would otherwise still show their initial
    // blanks in the picture.
    form.verCheckDlg().SetCurrentVersion(QStringLiteral("2.10"));
    form.verCheckDlg().SetNewVersion(QStringLiteral("2.11"));
    save(form.verCheckDlg(), "version", {425, 308});

    auto confirm = app::MakeStartConfirmation();
    confirm->show();  // lays the box out
    // The box sizes itself to its contents, so it is compared with its own size after layout and
    // not with fixed numbers.
    save(*confirm, "confirm", confirm->size());
    confirm->hide();

    // The question about an unfinished earlier update, and the one offering its settings alone.
    // The question about an unfinished earlier update on the port: the settings with the new
    // firmware, the settings alone, and the settings that may be another adapter's ("いいえ" the
    // default).
    const std::string opening =
        std::string(text::kPreviousOnPort1) + "/dev/ttyUSB0" + text::kPreviousOnPort2 + "2026/12/15 14:25:30、RV230 2.10 → 2.11";
    // One variant of the question box: the picture's file name, the full text and whether "はい" is
    // the default button.
    struct Question {
        const char* name;
        std::string text;
        bool defaultYes;
    };
    // The three texts share the same opening and differ in what follows it. Only the one that
    // warns about another adapter sets the default to no.
    const Question questions[] = {
        {"previous_run", opening + text::kPreviousRun2, true},
        {"previous_restore", opening + text::kPreviousRestore1 + "2.11" + text::kPreviousRestore2, true},
        {"previous_other_adapter",
         opening + text::kPreviousRun2 + text::kPreviousOtherAdapter1 + "2.10" + text::kPreviousOtherAdapter2, false},
    };
    // The names bind by position to the struct's fields, so `question` is the `text` field;
    // reordering the fields would change what they mean here.
    for (const auto& [name, question, defaultYes] : questions) {
        auto box = app::MakePreviousRunBox(nullptr, app::ToDisplay(question), defaultYes);
        // Showing the box lays it out, so its size is final before the next line uses it as the
        // expected one.
        box->show();
        save(*box, name, box->size());
        box->hide();
    }
}

}  // namespace
}  // namespace verup::test
