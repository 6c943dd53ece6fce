/*
 * Paints small pixmaps in code. Each picture function starts from a transparent pixmap of fixed
 * size, lays antialiased shapes on it from back to front and returns it by value, with no state
 * kept between calls. QPixmap needs the application object, so calls must come after it exists.
 */
#include "dialogs/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "dialogs/UiFonts.h"

namespace verup::ui {

namespace {

// A new QPixmap holds undefined pixels, so the fill has to come before any painting.
QPixmap Blank(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

QPixmap HeadingPicture() {
    QPixmap pm = Blank(152, 31);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A navy plate fading to blue, with a yellow stripe underneath.
    QLinearGradient g(0, 0, 152, 0);
    g.setColorAt(0.0, QColor(0, 0, 128));
    g.setColorAt(1.0, QColor(40, 110, 210));
    QPainterPath plate;
    // The plate ends at y 26.5 and the stripe below starts at 27.5, which leaves a gap of one
    // pixel.
    plate.addRoundedRect(QRectF(0.5, 0.5, 151, 26), 5, 5);
    p.fillPath(plate, g);
    p.fillRect(QRectF(6, 27.5, 140, 3), QColor(250, 200, 0));
    p.setPen(Qt::white);
    p.setFont(PixelFont(QStringLiteral("DejaVu Sans"), 16, true));
    p.drawText(QRect(0, 0, 152, 27), Qt::AlignCenter, QStringLiteral("ISDN TA"));
    return pm;
}

QPixmap NoticeIcon() {
    QPixmap pm = Blank(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(16, 2);
    tri.lineTo(30.5, 29);
    tri.lineTo(1.5, 29);
    tri.closeSubpath();
    p.setPen(QPen(QColor(90, 60, 0), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 210, 0));
    p.drawPath(tri);
    // With the pen left on, the bar and the dot would get the brown outline too and grow by it.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath bar;
    bar.moveTo(14.2, 10);
    bar.lineTo(17.8, 10);
    bar.lineTo(16.9, 21);
    bar.lineTo(15.1, 21);
    bar.closeSubpath();
    p.drawPath(bar);
    p.drawEllipse(QPointF(16, 25), 1.8, 1.8);
    return pm;
}

QPixmap ArrowPicture() {
    QPixmap pm = Blank(46, 31);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1.5, 9.5);
    arrow.lineTo(25, 9.5);
    arrow.lineTo(25, 1.5);
    arrow.lineTo(44.5, 15.5);
    arrow.lineTo(25, 29.5);
    arrow.lineTo(25, 21.5);
    arrow.lineTo(1.5, 21.5);
    arrow.closeSubpath();
    QLinearGradient g(0, 0, 0, 31);
    g.setColorAt(0.0, QColor(255, 240, 90));
    g.setColorAt(1.0, QColor(240, 180, 0));
    p.setBrush(g);
    // The miter join keeps the tip sharp: it runs about one pixel past x 44.5, still inside the
    // width of 46.
    p.setPen(QPen(QColor(150, 100, 0), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(arrow);
    return pm;
}

QPixmap InfoBubblePicture() {
    QPixmap pm = Blank(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addEllipse(QRectF(1.5, 1.5, 29, 23));
    QPainterPath tail;
    tail.moveTo(8, 20);
    tail.lineTo(5, 30.5);
    tail.lineTo(15, 23);
    tail.closeSubpath();
    // United, the two shapes share one contour; as separate subpaths the tail's edge would be
    // stroked across the bubble and the overlap left unfilled by the default odd-even rule.
    bubble = bubble.united(tail);
    p.setPen(QPen(QColor(150, 100, 0), 1.2));
    p.setBrush(QColor(255, 220, 40));
    p.drawPath(bubble);
    p.setPen(QColor(0, 0, 128));
    p.setFont(PixelFont(QStringLiteral("DejaVu Serif"), 18, true));
    p.drawText(QRectF(1.5, 1.5, 29, 23), Qt::AlignCenter, QStringLiteral("i"));
    return pm;
}

}  // namespace verup::ui
