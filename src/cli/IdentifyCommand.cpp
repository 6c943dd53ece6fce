// identify: the update's first phases alone; nothing on the adapter changes.

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/PortNames.h"
#include "cli/Ports.h"
#include "cli/Presenter.h"
#include "cli/Session.h"

namespace verup::cli {

// A refused port name or port returns before the Session exists. Once the run has been made,
// Finish gets its status whether it succeeded or not, after the adapter has been shown.
int Identify(Output& out, const IdentifyOptions& options) {
    if (const int rc = CheckPortNames(out, options.port.ports, false); rc != kExitDone) return rc;
    PortChoice port{options.port.ports.front(), options.port.speed};
    if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    Session s(out);
    const int rc = s.Run([&](verup::Run& r) { return r.StartIdentify(port.port, port.speed); });
    if (s.run().Outcome() == RunOutcome::Done) {
        const AdapterInfo a = s.run().Adapter();
        // The flag becomes a count: 2 when set, otherwise 1.
        Presenter(out).Show(IdentifiedAdapter{port.port, a.product, a.version, a.twoFirmwareAreas ? 2 : 1});
    }
    s.Finish(rc);
    return rc;
}

}  // namespace verup::cli
