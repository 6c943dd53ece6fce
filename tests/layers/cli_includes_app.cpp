// The command line does not reach into the window program: this does not build.
#include "cli/Commands.h"
#include "app/MainForm.h"

int CliProbe() { return 0; }
