// The image layer stands on nothing: not even the serial layer beside it.
#include "image/FirmwareImage.h"
#include "serial/Port.h"

int image_probe() { return 0; }
