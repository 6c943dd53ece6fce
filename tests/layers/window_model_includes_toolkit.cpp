// The main window's model stands below both windows: it sees the engine's public headers and its
// own folder, not the Qt windows' folders nor the Win32 program's. The first lines build, the last
// does not.
#include "update/View.h"
#include "window-model/MainWindow.h"
#include "app/QtView.h"

int WindowModelProbe() { return 0; }
