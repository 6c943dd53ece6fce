/*
 * Turns a window's layout table into live Qt widgets. BuildControls walks the table in order, has
 * Make create each widget inside its panel or the window, and records it by name, so that later
 * controls and the Tab chain can look it up. ApplyWindow should run before BuildControls: labels
 * sized to their text are measured once, with the font they inherit at that moment. Qt's
 * parent-child tree owns the widgets, while BuiltControls only points to them.
 */
#include "dialogs/FormBuilder.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/Gauge.h"
#include "dialogs/Panels.h"
#include "dialogs/Pictures.h"
#include "dialogs/UiFonts.h"

namespace verup::ui {

namespace {

// The length is passed along because a string_view need not end in a zero.
QString Str(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QPixmap PictureOf(layout::Picture p) {
    switch (p) {
        case layout::Picture::Heading: return HeadingPicture();
        case layout::Picture::Notice: return NoticeIcon();
        case layout::Picture::Arrow: return ArrowPicture();
        case layout::Picture::InfoBubble: return InfoBubblePicture();
        case layout::Picture::None: break;
    }
    return {};
}

// Picture and WhitePanel return early, so the shared steps after the switch (font, focus,
// geometry) do not apply to them. Every other kind must set w, which is used there without a null
// check.
QWidget* Make(QWidget* parent, const layout::Window& table, const layout::Control& c) {
    const QString name = Str(c.name);
    const QString text = Str(c.text);
    const QRect r(c.x, c.y, c.w, c.h);
    QWidget* w = nullptr;
    switch (c.kind) {
        case layout::Kind::Label: {
            auto* l = new QLabel(text, parent);
            // A label of fixed size keeps its text at the top; one sized to its text keeps
            // QLabel's own alignment.
            if (!c.SizedToText())
                l->setAlignment(Qt::AlignTop | (c.Has(layout::kCentred) ? Qt::AlignHCenter : Qt::AlignLeft));
            if (c.Has(layout::kNavy)) {
                QPalette pal = l->palette();
                pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
                l->setPalette(pal);
            }
            w = l;
            break;
        }
        case layout::Kind::Picture:
            // The temporary string supplies the terminating zero and lives until the call returns.
            // Only the top-left corner is passed, so the table's width and height have no effect
            // on a picture.
            return PictureLabel(parent, std::string(c.name).c_str(), PictureOf(c.picture), r.topLeft());
        case layout::Kind::Panel: {
            auto* f = new QFrame(parent);
            f->setFrameStyle(QFrame::Panel | QFrame::Raised);
            w = f;
            break;
        }
        case layout::Kind::WhitePanel:
            return WhitePanel(parent, std::string(c.name).c_str(), r);
        case layout::Kind::Bevel: {
            auto* f = new QFrame(parent);
            f->setFrameStyle(QFrame::Box | QFrame::Sunken);
            w = f;
            break;
        }
        case layout::Kind::Edit:
            w = new QLineEdit(text, parent);
            break;
        case layout::Kind::Button: {
            auto* b = new QPushButton(text, parent);
            if (c.Has(layout::kDefaultButton)) b->setDefault(true);
            w = b;
            break;
        }
        case layout::Kind::ComboBox:
            w = new QComboBox(parent);
            break;
        case layout::Kind::Memo: {
            auto* m = new QPlainTextEdit(parent);
            m->setReadOnly(true);
            m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            w = m;
            break;
        }
        case layout::Kind::Gauge:
            w = new Gauge(parent);
            break;
    }
    w->setObjectName(name);
    // A control that inherits is left without a font of its own, so Qt gives it its parent's.
    if (!c.font.Inherits()) w->setFont(FontOf(table, c.font));
    // Controls outside the Tab walk that could take the focus (the hidden trace) never do.
    if (c.tabOrder < 0 && (c.kind == layout::Kind::Edit || c.kind == layout::Kind::Memo)) w->setFocusPolicy(Qt::NoFocus);
    // The size hint depends on the font, so this must follow setFont. The table's width and height
    // are ignored here.
    if (c.SizedToText()) {
        w->move(r.topLeft());
        w->resize(w->sizeHint());
    } else {
        w->setGeometry(r);
    }
    return w;
}

}  // namespace

// Face and size fall back to the window's font separately: with a window font of 12 px, a font
// that names its own face but has px 0 gives that face at 12 px. Bold has no such fallback.
QFont FontOf(const layout::Window& table, const layout::Font& f) {
    const layout::Font& base = f.Inherits() ? table.font : f;
    const layout::Face face = base.face == layout::Face::Inherit ? table.font.face : base.face;
    const int px = base.px > 0 ? base.px : table.font.px;
    return PixelFont(Str(layout::FaceName(face)), px, base.bold);
}

void ApplyWindow(QWidget* window, const layout::Window& table) {
    window->setObjectName(Str(table.name));
    window->setWindowTitle(Str(table.caption));
    window->setFont(FontOf(table, table.font));
    window->setFixedSize(table.clientWidth, table.clientHeight);
}

BuiltControls BuildControls(QWidget* window, const layout::Window& table) {
    BuiltControls built;
    for (const layout::Control& c : table.controls) {
        QWidget* parent = c.parent.empty() ? window : built.Get<QWidget>(c.parent);
        Q_ASSERT_X(parent != nullptr, "BuildControls", "a control's panel must come before it in the table");
        // Release builds compile the assertion out, so there a control with an unknown panel lands
        // directly in the window.
        if (parent == nullptr) parent = window;
        QWidget* w = Make(parent, table, c);
        if (!c.visible) w->hide();
        built.Add(Str(c.name), w);
    }
    std::vector<const layout::Control*> stops;
    for (const layout::Control& c : table.controls) {
        if (c.tabOrder >= 0) stops.push_back(&c);
    }
    // The sort is not stable, so controls sharing a tab order would come out in no defined
    // sequence.
    std::sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    // Links neighbours pairwise: orders 2, 0, 1 sort to 0, 1, 2 and give the links 0 to 1 and 1 to
    // 2. With fewer than two stops nothing is linked.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(built.Get<QWidget>(stops[i - 1]->name), built.Get<QWidget>(stops[i]->name));
    }
    return built;
}

}  // namespace verup::ui
