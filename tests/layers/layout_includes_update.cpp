// The windows' tables see the program's texts and nothing else of the engine: this does not build.
#include "update/Texts.h"
#include "update/Engine.h"

int LayoutProbe() { return 0; }
