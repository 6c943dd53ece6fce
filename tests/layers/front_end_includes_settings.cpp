// The settings listing's rules are the engine's: a front end asks update/SettingsBackup.h whether
// a listing may be replayed. The first line builds, the second does not.
#include "update/SettingsBackup.h"
#include "settings/Listing.h"

int FrontEndSettingsProbe() { return 0; }
