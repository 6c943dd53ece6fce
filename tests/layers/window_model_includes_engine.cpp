// The main window's model sees the run as the front ends do, not the engine's run record: the
// first line builds, the second does not.
#include "window-model/MainWindow.h"
#include "update/Engine.h"

int WindowModelEngineProbe() { return 0; }
