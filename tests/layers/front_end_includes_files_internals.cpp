// A front end sees the files layer's functions, not each system's calls behind them: the first
// line builds, the second does not.
#include "files/Files.h"
#include "files/FileSystem.h"

int FrontEndFilesProbe() { return 0; }
