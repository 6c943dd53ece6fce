// The update layer builds on image, serial and settings.
#include "image/FirmwareImage.h"
#include "serial/Port.h"
#include "settings/Listing.h"
#include "update/Engine.h"

int update_probe() { return verup::kImageHeaderSize + static_cast<int>(verup::settings::kClosingCommands.size()); }
