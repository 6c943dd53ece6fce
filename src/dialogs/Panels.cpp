#include "dialogs/Panels.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace verup::ui {

QFrame* WhitePanel(QWidget* parent, const char* name, const QRect& r) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setLineWidth(1);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, Qt::white);
    // The sunken frame's lit edges would be white on white: give them a grey so the border
    // shows all round.
    pal.setColor(QPalette::Light, QColor(160, 160, 160));
    f->setPalette(pal);
    f->setGeometry(r);
    return f;
}

QLabel* PictureLabel(QWidget* parent, const char* name, const QPixmap& pm, const QPoint& at) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setPixmap(pm);
    l->setGeometry(QRect(at, pm.size()));
    return l;
}

}  // namespace verup::ui
