#pragma once
// Window placement and the fixed dialog border shared by the program's windows.

class QWidget;

namespace verup::ui {

// Centres the window, frame included, on its screen: left = (screen width - outer width) / 2,
// top = (screen height - outer height) / 2, integer division.
void CentreOnScreen(QWidget* w);

// Makes `window` a transient of `owner` (on X11 WM_TRANSIENT_FOR, on Windows the owner): the
// desktop's window manager keeps it above the owner and minimises it with the owner. A Qt parent
// would do that too, but a window whose parent is disabled is disabled with it, and the main
// window is disabled for the whole update run while its dialogs must take input. Creates both
// native windows if they do not exist yet; nothing happens when either is null.
void KeepAboveOwner(QWidget* window, QWidget* owner);

}  // namespace verup::ui
