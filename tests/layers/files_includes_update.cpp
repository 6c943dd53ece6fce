// The files layer lies below the update run, which writes its backups and logs through it: this
// does not build.
#include "files/Files.h"
#include "update/RunLog.h"

int FilesProbe() { return 0; }
