// A front end sees the engine's public headers and not its run record: the first line builds,
// the second does not.
#include "update/Run.h"
#include "update/Engine.h"

int FrontEndProbe() { return 0; }
