// backup-settings: the adapter's settings listing saved exactly as it sent it.

#include <filesystem>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/PortNames.h"
#include "cli/Ports.h"
#include "cli/Session.h"

namespace fs = std::filesystem;

namespace verup::cli {

// Checks the port names, settles which port to use and runs the backup in a Session; a status
// other than kExitDone from either early step is returned at once, before a Session exists.
int BackupSettings(Output& out, const BackupSettingsOptions& options) {
    if (const int rc = CheckPortNames(out, options.port.ports, false); rc != kExitDone) return rc;
    PortChoice port{options.port.ports.front(), options.port.speed};
    const std::string& file = options.output;
    if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    Session s(out);
    const int rc = s.Run([&](verup::Run& r) {
        // Without an output name StartBackup gets an empty path; u8path reads a given name as
        // UTF-8, whatever the system's narrow encoding.
        return r.StartBackup(port.port, port.speed, file.empty() ? fs::path() : fs::u8path(file));
    });
    // Finish is told the run's status but cannot change it: rc is const and is returned as Run
    // gave it.
    s.Finish(rc);
    return rc;
}

}  // namespace verup::cli
