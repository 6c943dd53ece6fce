/*
 * Positions a window from its frame size and its screen's full geometry, and ties two native
 * windows together through QWindow's transient parent. Neither function keeps state.
 */
#include "dialogs/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace verup::ui {

void CentreOnScreen(QWidget* w) {
    QScreen* s = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return;
    // The screen's own left and top count: at left 1920, width 1920 and outer width 400, x is 1920
    // + 760 = 2680.
    const QRect screen = s->geometry();
    const QSize outer = w->frameGeometry().size();
    // move() places the frame's top-left corner of a top-level window.
    w->move(screen.left() + (screen.width() - outer.width()) / 2,
            screen.top() + (screen.height() - outer.height()) / 2);
}

void KeepAboveOwner(QWidget* window, QWidget* owner) {
    if (window == nullptr || owner == nullptr) return;
    window = window->window();
    owner = owner->window();
    if (window == owner) return;
    // winId() forces the native window into being; before that windowHandle() may be null and
    // there would be nothing to link.
    window->winId();
    owner->winId();
    QWindow* w = window->windowHandle();
    QWindow* o = owner->windowHandle();
    if (w != nullptr && o != nullptr && w->transientParent() != o) w->setTransientParent(o);
}

}  // namespace verup::ui
