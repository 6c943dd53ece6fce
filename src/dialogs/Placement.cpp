#include "dialogs/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace verup::ui {

void CentreOnScreen(QWidget* w) {
    QScreen* s = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return;
    const QRect screen = s->geometry();
    const QSize outer = w->frameGeometry().size();
    // move() places the frame's top-left corner of a top-level window.
    w->move(screen.left() + (screen.width() - outer.width()) / 2,
            screen.top() + (screen.height() - outer.height()) / 2);
}

}  // namespace verup::ui
