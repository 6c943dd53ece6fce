// The settings rules must not reach up into the update run.
#include "settings/Listing.h"
#include "update/Engine.h"

int settings_probe() { return 0; }
