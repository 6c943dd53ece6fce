// list-ports: the ports offered, described as the system knows them.

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Ports.h"
#include "cli/Presenter.h"

namespace verup::cli {

int ListPorts(Output& out, const ListPortsOptions&) {
    const std::vector<std::string> ports = OfferedPorts();
    Presenter(out).Show(PortListing{ports, Describe(ports)});
    return kExitDone;
}

}  // namespace verup::cli
