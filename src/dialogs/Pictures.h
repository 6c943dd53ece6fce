#pragma once
// The program's pictures, drawn at start-up so that they are crisp and need no image files.

#include <QPixmap>

namespace verup::ui {

QPixmap HeadingPicture();     // 152 x 31, the main window's heading, transparent around it
QPixmap NoticeIcon();         // 32 x 32, a caution sign for the notice to the user
QPixmap ArrowPicture();       // 46 x 31, a yellow arrow pointing right, transparent around it
QPixmap InfoBubblePicture();  // 32 x 32, a yellow speech bubble with the letter i

}  // namespace verup::ui
