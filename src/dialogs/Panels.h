#pragma once
// Building blocks that the main window and the version dialog share.

#include <QPixmap>
#include <QPoint>
#include <QRect>

class QFrame;
class QLabel;
class QWidget;

namespace verup::ui {

// A sunken white panel at r, its border grey all round.
QFrame* WhitePanel(QWidget* parent, const char* name, const QRect& r);
// One of the program's pictures at `at`, sized to the picture.
QLabel* PictureLabel(QWidget* parent, const char* name, const QPixmap& pm, const QPoint& at);

}  // namespace verup::ui
