// The window program does not reach into the command line: this does not build.
#include "app/MainForm.h"
#include "cli/CliView.h"

int AppProbe() { return 0; }
