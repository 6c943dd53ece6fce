#include "dialogs/Gauge.h"

#include <QPainter>
#include <algorithm>

namespace verup::ui {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {}

void Gauge::setProgress(int value) {
    const int v = std::clamp(value, 0, 100);
    if (v == progress_) return;
    progress_ = v;
    update();
}

QString Gauge::text() const { return QStringLiteral("%1%").arg(progress_); }

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    p.fillRect(inner, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(frame);

    const int filled = inner.width() * progress_ / 100;
    const QRect barRect(inner.left(), inner.top(), filled, inner.height());
    p.fillRect(barRect, bar_);

    // The percentage in black on the empty part and inverted where the bar lies under it, so it
    // stays legible at every value.
    p.setFont(font());
    p.setPen(Qt::black);
    p.setClipRect(QRect(barRect.right() + 1, inner.top(), inner.width() - filled, inner.height()));
    p.drawText(inner, Qt::AlignCenter, text());
    p.setPen(Qt::white);
    p.setClipRect(barRect);
    p.drawText(inner, Qt::AlignCenter, text());
}

}  // namespace verup::ui
