// The serial layer must not reach up into the update run.
#include "serial/Port.h"
#include "update/Engine.h"

int serial_probe() { return 0; }
