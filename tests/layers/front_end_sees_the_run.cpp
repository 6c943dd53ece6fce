// What a front end builds against: the run, the view and timers it implements, the progress
// dialog's model, the texts, the backup files; of the layers below, the port, the system's ports, the
// image file, the files and the platform's system libraries. This builds.
#include "files/Files.h"
#include "image/FirmwareImage.h"
#include "platform/SystemLibraries.h"
#include "serial/Port.h"
#include "serial/PortList.h"
#include "serial/SystemPort.h"
#include "update/ProgressDialog.h"
#include "update/Run.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"
#include "update/Timers.h"
#include "update/View.h"

int FrontEndSeesTheRun() { return 0; }
