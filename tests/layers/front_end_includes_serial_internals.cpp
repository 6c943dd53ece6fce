// A front end sees the port and the system's ports, not the port list's pieces nor a backend: the
// first line builds, the second does not (port descriptions reach it through serial/PortList.h).
#include "serial/PortList.h"
#include "serial/PortListDetail.h"

int FrontEndSerialProbe() { return 0; }
