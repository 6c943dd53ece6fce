#pragma once
// Window placement and the fixed dialog border shared by the program's windows.

class QWidget;

namespace verup::ui {

// Centres the window, frame included, on its screen: left = (screen width - outer width) / 2,
// top = (screen height - outer height) / 2, integer division.
void CentreOnScreen(QWidget* w);

}  // namespace verup::ui
