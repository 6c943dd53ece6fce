// A front end sees the image file (its header, payload and digest as one value), not how the
// digest is made: the first line builds, the second does not.
#include "image/FirmwareImage.h"
#include "image/Sha256.h"

int FrontEndImageProbe() { return 0; }
