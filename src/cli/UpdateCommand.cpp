// update: the firmware replaced and the settings put back, on one adapter or on several at once.

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Gang.h"
#include "cli/ImageCheck.h"
#include "cli/PortNames.h"
#include "cli/Ports.h"
#include "cli/Presenter.h"
#include "cli/Session.h"
#include "update/Texts.h"

namespace verup::cli {

int Update(Output& out, const UpdateOptions& options) {
    const std::vector<std::string>& ports = options.port.ports;
    if (ports.size() != 1 || ports.front() == "all") return Gang(out, options).Run();
    // The staging of several ports has nothing to stage on one.
    if (options.canary > 0 || options.maxFailures > 0 || options.jobs > 0)
        return Presenter(out).UsageError(text::kGangOptionsOnePort);
    PortChoice port{ports.front(), options.port.speed};
    const std::string& image = options.image;
    const std::string& settings = options.settings;
    if (port.port == "auto") {
        // The image first: a file that cannot be used costs no trial of the ports.
        const ImageReadResult r = ReadImageFile(image, false);
        if (!r.ok()) return Presenter(out).Refuse(ImageErrorText(r), RunOutcome::ImageRefused, kExitImageRefused);
        if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    }
    ImageTrust trust;
    if (const int rc = DecideImageTrust(out, options, trust); rc != kExitDone) return rc;
    Session s(out);
    s.run().SetImageTrust(trust);
    s.run().SetVersionPolicy({true, console::StdinIsTerminal(), options.reinstall, options.allowOlder});
    s.view().assumeYes = options.yes;
    if (settings == "previous") s.view().settingsChoice = CliView::SettingsChoice::Previous;
    if (settings == "adapter") s.view().settingsChoice = CliView::SettingsChoice::Adapter;
    const int rc = s.Run([&](verup::Run& r) { return r.StartUpdate(image, port.port, port.speed); });
    s.Finish(rc);
    return rc;
}

}  // namespace verup::cli
