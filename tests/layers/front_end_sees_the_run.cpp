// What a front end builds against: the run, the view and timers it implements, the cancel
// question, the texts, the backup files, the system libraries. This builds.
#include "update/CancelQuestion.h"
#include "update/Run.h"
#include "update/SettingsBackup.h"
#include "update/SystemLibraries.h"
#include "update/Texts.h"
#include "update/Timers.h"
#include "update/View.h"

int FrontEndSeesTheRun() { return 0; }
