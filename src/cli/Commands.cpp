#include "cli/Commands.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "cli/CliView.h"
#include "cli/Console.h"
#include "cli/RealTimeLoop.h"
#include "serial/PortList.h"
#include "serial/PortListDetail.h"
#include "serial/SystemPort.h"
#include "settings/Listing.h"
#include "update/SettingsBackup.h"
#include "cli/CliTexts.h"
#include "update/Texts.h"


namespace fs = std::filesystem;

namespace verup::cli {

int ExitFor(RunOutcome outcome, bool interrupted) {
    if (interrupted && outcome == RunOutcome::Cancelled) return kExitInterrupted;
    switch (outcome) {
        case RunOutcome::Done: return kExitDone;
        case RunOutcome::ImageRefused: return kExitImageRefused;
        case RunOutcome::PortUnusable: return kExitPortUnusable;
        case RunOutcome::NoResponse:
        case RunOutcome::BadResponse: return kExitNoResponse;
        case RunOutcome::WrongProduct: return kExitWrongProduct;
        case RunOutcome::Declined: return kExitDeclined;
        case RunOutcome::Cancelled: return kExitInterrupted;
        case RunOutcome::BackupFailed: return kExitBackupFailed;
        case RunOutcome::UpdateFailed: return kExitUpdateFailed;
        case RunOutcome::RestartNotConfirmed: return kExitRestartNotConfirmed;
        case RunOutcome::SettingsNotRestored: return kExitSettingsNotRestored;
        case RunOutcome::None:
        case RunOutcome::Running: break;
    }
    return kExitInternal;
}

namespace {

// How long a port tried by --port auto has to answer the first command.
constexpr int kProbeStartReplyMs = 1500;

// The last JSON event of every command: how it ended and its exit status.
void ResultEvent(Output& out, RunOutcome outcome, int status) {
    out.Event({{"event", "result"}, {"outcome", RunOutcomeName(outcome)}, {"exit_code", status}}, true);
}

// A refusal before any port is opened: the error for people, and with --json the message and the
// result event a run's end gives.
int Refuse(Output& out, const std::string& text, RunOutcome outcome, int status) {
    out.Error(text);
    out.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(text)}},
              true);
    ResultEvent(out, outcome, status);
    return status;
}

#ifndef _WIN32
// Test hook: VERUP_TEST_SYS_ROOT and VERUP_TEST_DEV_ROOT stand for /sys and /dev where the ports
// are looked for and described (a fake tree of a test).
fs::path SysRoot() {
    const char* root = std::getenv("VERUP_TEST_SYS_ROOT");
    return root != nullptr ? fs::path(root) : fs::path("/sys");
}
fs::path DevRoot() {
    const char* root = std::getenv("VERUP_TEST_DEV_ROOT");
    return root != nullptr ? fs::path(root) : fs::path("/dev");
}
#endif

// The ports the program offers: the system's list, or, for tests and packaging checks, the
// list in VERUP_TEST_PORTS (separated as PATH is: ":" here, ";" on Windows).
std::vector<std::string> OfferedPorts() {
    if (const char* list = std::getenv("VERUP_TEST_PORTS"); list != nullptr) {
#ifdef _WIN32
        const char sep = ';';
#else
        const char sep = ':';
#endif
        std::vector<std::string> ports;
        std::stringstream ss(list);
        for (std::string p; std::getline(ss, p, sep);)
            if (!p.empty()) ports.push_back(p);
        return ports;
    }
#ifndef _WIN32
    if (std::getenv("VERUP_TEST_SYS_ROOT") != nullptr || std::getenv("VERUP_TEST_DEV_ROOT") != nullptr) {
        return portlist::ScanSerialPorts(SysRoot() / "class" / "tty", DevRoot());
    }
#endif
    return ListSerialPorts();
}

std::vector<PortDescription> Describe(const std::vector<std::string>& ports) {
#ifdef _WIN32
    return DescribeSerialPorts(ports);
#else
    std::vector<PortDescription> out;
    for (const auto& p : ports) out.push_back(portlist::DescribeTty(p, SysRoot(), DevRoot()));
    return out;
#endif
}

// One line of list-ports: the port, what it is, the USB IDs and the driver (or Windows' hardware
// ID), and its by-id name; what is not known is left out, so a port the system knows nothing of
// is its name alone.
std::string PortLine(const PortDescription& d) {
    std::string line = d.name;
    auto add = [&line](const std::string& part) {
        if (!part.empty()) line += "  " + part;
    };
    // The words for people; the driver alone goes into the brackets.
    const bool words = !d.friendlyName.empty() || !d.manufacturer.empty() || !d.product.empty();
    if (words) add(PortSummary(d));
    std::string ids;
    if (!d.vendorId.empty()) ids = d.vendorId + ":" + d.productId;
    if (!d.driver.empty()) ids += (ids.empty() ? "" : " ") + d.driver;
    if (!d.hardwareId.empty()) ids += (ids.empty() ? "" : " ") + d.hardwareId;
    if (!ids.empty()) add("[" + ids + "]");
    add(d.byId);
    return line;
}

nlohmann::json PortJson(const PortDescription& d) {
    return {{"name", d.name},
            {"description", PortSummary(d)},
            {"by_id", d.byId},
            {"driver", d.driver},
            {"vendor_id", d.vendorId},
            {"product_id", d.productId},
            {"manufacturer", d.manufacturer},
            {"product", d.product},
            {"serial", d.serial},
            {"friendly_name", d.friendlyName},
            {"hardware_id", d.hardwareId}};
}

// One run of the engine on the real port with the real-time loop, from its start to its end.
class Session {
public:
    explicit Session(Output& out) : out_(out), view_(out) {
        run_.Open("");
        view_.Attach(&run_);
        view_.canAsk = console::StdinIsTerminal();
        // The answer reaches the engine from the loop, after the handler that asked has returned.
        view_.answer = [this](bool yes) { loop_.Post([this, yes] { run_.AnswerVersion(yes); }); };
        view_.previousAnswer = [this](bool yes) { loop_.Post([this, yes] { run_.AnswerPreviousRun(yes); }); };
        loop_.SetHandler([this](TimerId id) { run_.OnTimer(id); });
        loop_.SetIdle([this] { Idle(); }, 50);
    }

    verup::Run& run() { return run_; }
    CliView& view() { return view_; }
    bool Interrupted() const { return interrupted_; }

    // Starts the run and drives it until it has ended; returns the exit status.
    int Run(const std::function<bool(verup::Run&)>& start) {
        if (start(run_)) {
            WarnAboutLog();
            loop_.Run([this] { return !run_.Active(); }, std::chrono::hours(24 * 365));
        }
        WarnAboutLog();
        view_.Refresh();
        // Never leave the port open, whatever happened.
        run_.Shutdown();
        return ExitFor(run_.Outcome(), interrupted_);
    }

    // The log's place and, with --json, the result.
    void Finish(int status) {
        // A log that could not take its first line is not named: the file is empty.
        const std::string log = run_.LogFile().empty() || !run_.LogHasLines() ? std::string() : PathText(run_.LogFile());
        if (!log.empty()) out_.Info(text::kLogAt + log);
        nlohmann::json result = {{"event", "result"},
                                 {"outcome", RunOutcomeName(run_.Outcome())},
                                 {"exit_code", status}};
        if (!log.empty()) result["log"] = log;
        if (const auto backup = run_.Snapshot().backupFile; !backup.empty()) result["backup"] = PathText(backup);
        out_.Event(result, true);
    }

private:
    // Once per run: the log could not be started, or stopped on the way (a full disk).
    void WarnAboutLog() {
        if (log_warned_ || run_.LogError().empty()) return;
        log_warned_ = true;
        const std::string said = text::kLogFailed + run_.LogError();
        out_.EndBar();
        out_.Error(said);
        out_.Event({{"event", "warning"}, {"text", said}}, true);
    }

    void Idle() {
        WarnAboutLog();
        view_.Refresh();
        if (console::TakeInterrupt()) Interrupt();
    }

    // Ctrl-C: "中止" where the window offers it, a clean end before the erase, and a word on
    // why not while the adapter restarts or gets its settings back.
    void Interrupt() {
        const char* refused = nullptr;
        switch (run_.CanCancel()) {
            case CancelRefusal::NoRun: return;
            case CancelRefusal::Restarting: refused = text::kCannotStopRestarting; break;
            case CancelRefusal::RestoringSettings: refused = text::kCannotStopRestoring; break;
            case CancelRefusal::None: break;
        }
        if (refused != nullptr) {
            out_.Error(refused);
            out_.Event({{"event", "interrupt-refused"}, {"text", refused}}, true);
            return;
        }
        interrupted_ = true;
        const bool erased = run_.Snapshot().eraseConfirmed;
        run_.Cancel();  // after the erase it says so, naming the backup
        if (!erased) {
            const char* said = run_.Mode() == RunMode::Update ? text::kCancelledBeforeErase : text::kInterrupted;
            out_.Error(said);
            out_.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(said)}},
                       true);
        }
    }

    Output& out_;
    RealTimeLoop loop_;
    std::unique_ptr<Port> port_ = MakeSystemPort();
    CliView view_;
    verup::Run run_{*port_, loop_, view_};
    bool interrupted_ = false;
    bool log_warned_ = false;
};

struct Probe {
    std::string port;
    RunOutcome outcome = RunOutcome::None;
    std::string product;
    std::string version;
    std::string why;
};

// --port auto: each offered port with the identification alone, a short wait for the first
// answer, no log; the one port whose adapter names a product is taken.
int ResolvePort(Output& out, PortChoice& choice) {
    if (choice.port != "auto") return kExitDone;
    const std::vector<std::string> ports = OfferedPorts();
    std::vector<Probe> probes;
    std::vector<std::string> found;
    for (const auto& p : ports) {
        Output silent = Output::Silent();
        Session s(silent);
        s.run().SetRunLogEnabled(false);
        s.Run([&](verup::Run& r) { return r.StartIdentify(p, choice.speed, kProbeStartReplyMs); });
        if (s.Interrupted()) return Refuse(out, text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
        Probe r{p, s.run().Outcome(), {}, {}, {}};
        if (const AdapterInfo a = s.run().Adapter(); r.outcome == RunOutcome::Done && !a.product.empty()) {
            r.product = a.product;
            r.version = a.version;
            r.why = r.product + " " + r.version;
            found.push_back(p);
        } else if (r.outcome == RunOutcome::PortUnusable) {
            r.why = std::string(text::kProbeCannotOpen) + " (" + s.run().OpenError() + ")";
        } else if (r.outcome == RunOutcome::NoResponse) {
            r.why = text::kProbeNoAnswer;
        } else {
            r.why = text::kProbeBadAnswer;
        }
        out.Info(text::kProbing + p + " … " + Output::Lines(r.why));
        probes.push_back(r);
    }
    nlohmann::json tried = nlohmann::json::array();
    for (const auto& r : probes) {
        nlohmann::json t = {{"port", r.port}, {"outcome", RunOutcomeName(r.outcome)}};
        if (!r.product.empty()) {
            t["product"] = r.product;
            t["version"] = r.version;
        }
        tried.push_back(t);
    }
    out.Event({{"event", "ports-tried"}, {"ports", tried}, {"found", found}}, found.size() != 1);
    if (found.size() == 1) {
        choice.port = found.front();
        out.Info(text::kPortFound + choice.port);
        return kExitDone;
    }
    std::string text = ports.empty() ? text::kNoPorts : found.empty() ? text::kNoAdapterFound : text::kSeveralAdapters;
    for (const auto& r : probes) text += "\n  " + r.port + ": " + Output::Lines(r.why);
    return Refuse(out, text, RunOutcome::PortUnusable, kExitPortUnusable);
}

std::string HexBytes(const std::uint8_t* b, int n) {
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        s += buf;
    }
    return s;
}

}  // namespace

int CheckImage(Output& out, const std::string& image) {
    const ImageReadResult r = ReadImageFile(image, false);
    if (!r.ok()) {
        const std::string why = ImageErrorText(r);
        out.Error(why);
        out.Event({{"event", "image-refused"}, {"path", image}, {"text", Output::Lines(why)}}, true);
        ResultEvent(out, RunOutcome::ImageRefused, kExitImageRefused);
        return kExitImageRefused;
    }
    const ImageHeader& h = r.header;
    const std::string address = HexBytes(h.sadr.data(), 4);
    const std::string addressText(reinterpret_cast<const char*>(r.raw.data()) + 16, 8);
    const std::uint32_t announced = (static_cast<std::uint32_t>(h.filesize[0]) << 24) |
                                    (static_cast<std::uint32_t>(h.filesize[1]) << 16) |
                                    (static_cast<std::uint32_t>(h.filesize[2]) << 8) | h.filesize[3];
    std::string text = text::kImageVersion + BytesToDisplay(h.ver) + "\n" + text::kImageProduct + BytesToDisplay(h.id) +
                       "\n" + text::kImageAddress + address;
    // The header's characters are taken as hexadecimal digits whatever they are; say so when
    // they were not.
    if (addressText != address) text += " (" + BytesToDisplay(addressText) + ")";
    text += "\n" + std::string(text::kImagePayload) + std::to_string(h.size) + text::kBytes + "\n" +
            text::kImageAnnounced + std::to_string(announced) + " (" + HexBytes(h.filesize.data(), 4) + ")";
    out.Result(text);
    out.Event({{"event", "image"},
               {"path", image},
               {"version", BytesToDisplay(h.ver)},
               {"product", BytesToDisplay(h.id)},
               {"start_address", address},
               {"payload_bytes", h.size},
               {"announced_length", announced}},
              true);
    ResultEvent(out, RunOutcome::Done, kExitDone);
    return kExitDone;
}

int ListPorts(Output& out) {
    const std::vector<std::string> ports = OfferedPorts();
    const std::vector<PortDescription> described = Describe(ports);
    std::string text;
    nlohmann::json details = nlohmann::json::array();
    for (const auto& d : described) {
        text += PortLine(d) + "\n";
        details.push_back(PortJson(d));
    }
    if (ports.empty()) out.Info(text::kNoPorts);
    else out.Result(text);
    out.Event({{"event", "ports"}, {"ports", ports}, {"details", details}}, true);
    ResultEvent(out, RunOutcome::Done, kExitDone);
    return kExitDone;
}

int Identify(Output& out, PortChoice port) {
    if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    Session s(out);
    const int rc = s.Run([&](verup::Run& r) { return r.StartIdentify(port.port, port.speed); });
    if (s.run().Outcome() == RunOutcome::Done) {
        const AdapterInfo a = s.run().Adapter();
        const int areas = a.twoFirmwareAreas ? 2 : 1;
        out.Result(text::kIdProduct + a.product + "\n" + text::kIdVersion + a.version + "\n" + text::kIdAreas +
                   std::to_string(areas));
        out.Event({{"event", "identified"},
                   {"port", port.port},
                   {"product", a.product},
                   {"version", a.version},
                   {"firmware_areas", areas}},
                  true);
    }
    s.Finish(rc);
    return rc;
}

int BackupSettings(Output& out, PortChoice port, const std::string& file) {
    if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    Session s(out);
    const int rc = s.Run([&](verup::Run& r) {
        return r.StartBackup(port.port, port.speed, file.empty() ? fs::path() : fs::u8path(file));
    });
    s.Finish(rc);
    return rc;
}

int RestoreSettings(Output& out, PortChoice port, const std::string& file, bool force) {
    // Everything about the file is settled before a port is opened: a file that cannot go to the
    // adapter as it stands costs no trial of the ports and sends nothing.
    const fs::path path = fs::u8path(file);
    const ReadSettings read = ReadSettingsFile(path, static_cast<std::size_t>(settings::kListingLimit));
    if (read.tooLarge) return Refuse(out, text::kSettingsFileTooLarge, RunOutcome::ImageRefused, kExitImageRefused);
    if (!read.ok) {
        return Refuse(out, std::string(text::kSettingsFileUnreadable) + "\n" + read.reason, RunOutcome::ImageRefused,
                      kExitImageRefused);
    }
    if (const settings::ListingProblem p = settings::CheckListingFile(read.bytes); !p.ok()) {
        std::string why;
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", p.byte);
        switch (p.kind) {
            case settings::ListingProblem::Kind::Empty: why = text::kSettingsFileEmpty; break;
            case settings::ListingProblem::Kind::ControlByte:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(p.line) + text::kLineNumber +
                      text::kLineControlByte + " (" + byte + ")";
                break;
            case settings::ListingProblem::Kind::NonAscii:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(p.line) + text::kLineNumber +
                      text::kLineNonAscii + " (" + byte + ")";
                break;
            case settings::ListingProblem::Kind::NotACommand:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(p.line) + text::kLineNumber +
                      text::kLineNotACommand;
                break;
            case settings::ListingProblem::Kind::None: break;
        }
        return Refuse(out, why + "\n" + file, RunOutcome::ImageRefused, kExitImageRefused);
    }
    std::optional<std::string> product;
    if (!force) {
        product = ProductFromBackupName(PathText(path.filename()));
        if (!product) return Refuse(out, text::kBackupNameUnknown, RunOutcome::WrongProduct, kExitWrongProduct);
    }
    const std::string listing = ListingForRestore(read.bytes);
    if (listing.size() > static_cast<std::size_t>(settings::kListingLimit))
        return Refuse(out, text::kSettingsFileTooLarge, RunOutcome::ImageRefused, kExitImageRefused);
    if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    Session s(out);
    const int rc =
        s.Run([&](verup::Run& r) { return r.StartRestore(listing, product, port.port, port.speed); });
    s.Finish(rc);
    return rc;
}

int Update(Output& out, PortChoice port, const std::string& image, bool yes, const std::string& settings) {
    if (port.port == "auto") {
        // The image first: a file that cannot be used costs no trial of the ports.
        const ImageReadResult r = ReadImageFile(image, false);
        if (!r.ok()) return Refuse(out, ImageErrorText(r), RunOutcome::ImageRefused, kExitImageRefused);
        if (const int rc = ResolvePort(out, port); rc != kExitDone) return rc;
    }
    Session s(out);
    s.view().assumeYes = yes;
    if (settings == "previous") s.view().settingsChoice = CliView::SettingsChoice::Previous;
    if (settings == "adapter") s.view().settingsChoice = CliView::SettingsChoice::Adapter;
    const int rc = s.Run([&](verup::Run& r) { return r.StartUpdate(image, port.port, port.speed); });
    s.Finish(rc);
    return rc;
}

int Status(Output& out) {
    const DataFolder folder = DefaultDataFolder();
    std::vector<std::string> ignored;
    const std::vector<UnfinishedRun> runs =
        folder.path.empty() ? std::vector<UnfinishedRun>() : ListUnfinishedRuns(folder.path, &ignored);
    for (const auto& why : ignored) {
        out.Error(text::kJournalUnreadable + why);
        out.Event({{"event", "warning"}, {"text", text::kJournalUnreadable + why}});
    }
    if (runs.empty()) out.Result(text::kNoUnfinishedRuns);
    for (const auto& r : runs) {
        const std::string title = r.started + "  " + BytesToDisplay(r.product) + " " + BytesToDisplay(r.versionBefore) +
                                  " → " + BytesToDisplay(r.imageVersion);
        out.Result(text::kUnfinishedRun + title + "\n" + text::kUnfinishedStage + r.stage + "\n" +
                   text::kUnfinishedImage + r.imagePath + "\n" + text::kUnfinishedBackup + PathText(r.backup) + "\n" +
                   text::kUnfinishedJournal + PathText(r.file));
        out.Event({{"event", "unfinished"},
                   {"journal", PathText(r.file)},
                   {"product", BytesToDisplay(r.product)},
                   {"version_before", BytesToDisplay(r.versionBefore)},
                   {"image", r.imagePath},
                   {"image_version", BytesToDisplay(r.imageVersion)},
                   {"image_size", r.imageSize},
                   {"image_sha256", r.imageSha256},
                   {"backup", PathText(r.backup)},
                   {"started", r.started},
                   {"stage", r.stage}});
    }
    out.Event({{"event", "result"}, {"outcome", "done"}, {"exit_code", kExitDone}, {"unfinished", runs.size()}}, true);
    return kExitDone;
}

}  // namespace verup::cli
