#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
#include "serial/SystemPort.h"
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
        case RunOutcome::DecisionNeeded: return kExitDecisionNeeded;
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
        return ListSerialPortsIn(SystemTree{SysRoot(), DevRoot()});
    }
#endif
    return ListSerialPorts();
}

std::vector<PortDescription> Describe(const std::vector<std::string>& ports) {
#ifdef _WIN32
    return DescribeSerialPorts(ports);
#else
    return DescribeSerialPortsIn(ports, SystemTree{SysRoot(), DevRoot()});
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
    explicit Session(Output& out) : Session(out, nullptr) {}
    // With `shared`: one of several runs served by one loop (the update of several adapters at
    // once); the loop's owner drives it, and a fault in this run's handlers ends this run alone.
    Session(Output& out, RealTimeLoop* shared)
        : out_(out),
          ownLoop_(shared == nullptr ? std::make_unique<RealTimeLoop>() : nullptr),
          loop_(shared == nullptr ? *ownLoop_ : *shared),
          set_(shared == nullptr ? nullptr : std::make_unique<TimerSet>(*shared)),
          view_(out),
          run_(*port_, set_ ? static_cast<Timers&>(*set_) : static_cast<Timers&>(loop_), view_) {
        run_.Open();
        view_.Attach(&run_);
        view_.canAsk = console::StdinIsTerminal();
        // The answer reaches the engine from the loop, after the handler that asked has returned.
        view_.answer = [this](bool yes) { loop_.Post([this, yes] { Handle([&] { run_.AnswerVersion(yes); }); }); };
        view_.previousAnswer = [this](PreviousRunChoice choice) {
            loop_.Post([this, choice] { Handle([&] { run_.AnswerPreviousRun(choice); }); });
        };
        if (set_) {
            set_->SetHandler([this](TimerId id) { Handle([&] { run_.OnTimer(id); }); });
        } else {
            loop_.SetHandler([this](TimerId id) { run_.OnTimer(id); });
            loop_.SetIdle([this] { Idle(); }, 50);
        }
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

    // One of several runs: started without driving the loop (false: it ended at once).
    bool Start(const std::function<bool(verup::Run&)>& start) {
        bool started = false;
        Handle([&] { started = start(run_); });
        WarnAboutLog();
        return started;
    }
    // Called from the shared loop's idle: the log's warning and the view.
    void Tick() {
        WarnAboutLog();
        view_.Refresh();
    }
    // After the shared loop: the port closed, the exit status.
    int End() {
        WarnAboutLog();
        view_.Refresh();
        run_.Shutdown();
        return ExitFor(run_.Outcome(), interrupted_);
    }
    // The run log's file, when it holds a line.
    std::string LogText() const {
        return run_.LogFile().empty() || !run_.LogHasLines() ? std::string() : PathText(run_.LogFile());
    }

    // Ctrl-C: "中止" where the window offers it, a clean end before the erase, and a word on
    // why not while the adapter restarts or gets its settings back. Returns why it was refused.
    CancelRefusal Interrupt() {
        const CancelRefusal refusal = run_.CanCancel();
        const char* refused = nullptr;
        switch (refusal) {
            case CancelRefusal::NoRun: return refusal;
            case CancelRefusal::Restarting: refused = text::kCannotStopRestarting; break;
            case CancelRefusal::RestoringSettings: refused = text::kCannotStopRestoring; break;
            case CancelRefusal::None: break;
        }
        if (refused != nullptr) {
            out_.Error(refused);
            out_.Event({{"event", "interrupt-refused"}, {"text", refused}}, true);
            return refusal;
        }
        interrupted_ = true;
        const bool erased = run_.Snapshot().eraseConfirmed;
        Handle([&] { run_.Cancel(); });  // after the erase it says so, naming the backup
        if (!erased) {
            const char* said = run_.Mode() == RunMode::Update ? text::kCancelledBeforeErase : text::kInterrupted;
            out_.Error(said);
            out_.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(said)}},
                       true);
        }
        return refusal;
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
        const Progress p = run_.Snapshot();
        if (!p.backupFile.empty()) result["backup"] = PathText(p.backupFile);
        // Saved settings went back over the adapter's own (kept as `backup`).
        if (!p.settingsFrom.empty()) result["settings_from"] = PathText(p.settingsFrom);
        // The settings read back after the replay, every replayed line held.
        if (p.settingsVerified >= 0) result["verified"] = p.settingsVerified;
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

    // A handler of one of several runs under the run's own net; the single run's as it comes.
    void Handle(const std::function<void()>& handler) {
        if (set_) run_.Guard(handler);
        else handler();
    }

    Output& out_;
    std::unique_ptr<RealTimeLoop> ownLoop_;
    RealTimeLoop& loop_;
    std::unique_ptr<TimerSet> set_;
    std::unique_ptr<Port> port_ = MakeSystemPort();
    CliView view_;
    verup::Run run_;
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

// One port tried with the identification alone, a short wait for the first answer, no log.
Probe ProbePort(const std::string& p, int speed, bool& interrupted) {
    Output silent = Output::Silent();
    Session s(silent);
    s.run().SetRunLogEnabled(false);
    s.Run([&](verup::Run& r) { return r.StartIdentify(p, speed, kProbeStartReplyMs); });
    interrupted = s.Interrupted();
    Probe r{p, s.run().Outcome(), {}, {}, {}};
    if (const AdapterInfo a = s.run().Adapter(); r.outcome == RunOutcome::Done && !a.product.empty()) {
        r.product = a.product;
        r.version = a.version;
        r.why = r.product + " " + r.version;
    } else if (r.outcome == RunOutcome::PortUnusable) {
        r.why = std::string(text::kProbeCannotOpen) + " (" + s.run().OpenError() + ")";
    } else if (r.outcome == RunOutcome::NoResponse) {
        r.why = text::kProbeNoAnswer;
    } else {
        r.why = text::kProbeBadAnswer;
    }
    return r;
}

// --port auto: each offered port with the identification alone, a short wait for the first
// answer, no log; the one port whose adapter names a product is taken.
int ResolvePort(Output& out, PortChoice& choice) {
    if (choice.port != "auto") return kExitDone;
    const std::vector<std::string> ports = OfferedPorts();
    std::vector<Probe> probes;
    std::vector<std::string> found;
    for (const auto& p : ports) {
        bool interrupted = false;
        Probe r = ProbePort(p, choice.speed, interrupted);
        if (interrupted) return Refuse(out, text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
        if (!r.product.empty()) found.push_back(p);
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

std::vector<std::string> OfferedPortNames() { return OfferedPorts(); }

LineAnswer TryIdentify(const std::string& port, int speed) {
    bool interrupted = false;
    const Probe p = ProbePort(port, speed, interrupted);
    return LineAnswer{p.outcome, p.product, p.version};
}

int UsageError(Output& out, const std::string& text) {
    out.Error(text);
    out.Event({{"event", "message"}, {"caption", text::kCapError}, {"icon", "error"}, {"text", Output::Lines(text)}},
              true);
    out.Event({{"event", "result"}, {"outcome", "usage"}, {"exit_code", kExitUsage}}, true);
    return kExitUsage;
}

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
    const std::string& addressText = h.addressText;
    const std::uint32_t announced = h.announced;
    // The header's fields are whatever bytes the file holds: printed escaped where they are not
    // text (a NUL, an escape sequence), so that the line is shown whole and the terminal is not
    // acted on.
    std::string text = text::kImageVersion + Output::Printable(BytesToDisplay(h.ver)) + "\n" + text::kImageProduct +
                       Output::Printable(BytesToDisplay(h.id)) + "\n" + text::kImageAddress + address;
    // The header's characters are taken as hexadecimal digits whatever they are; say so when
    // they were not.
    if (addressText != address) text += " (" + Output::Printable(BytesToDisplay(addressText)) + ")";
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
    const ReadSettings read = ReadSettingsFile(path, kSettingsFileLimit);
    if (read.tooLarge) return Refuse(out, text::kSettingsFileTooLarge, RunOutcome::ImageRefused, kExitImageRefused);
    if (!read.ok) {
        return Refuse(out, std::string(text::kSettingsFileUnreadable) + "\n" + read.reason, RunOutcome::ImageRefused,
                      kExitImageRefused);
    }
    const ReplayableListing check = CheckReplayableListing(read.bytes);
    if (check.badLines()) {
        std::string why;
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", check.byte);
        switch (check.refusal) {
            case ReplayableListing::Refusal::Empty: why = text::kSettingsFileEmpty; break;
            case ReplayableListing::Refusal::ControlByte:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(check.line) + text::kLineNumber +
                      text::kLineControlByte + " (" + byte + ")";
                break;
            case ReplayableListing::Refusal::NonAscii:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(check.line) + text::kLineNumber +
                      text::kLineNonAscii + " (" + byte + ")";
                break;
            case ReplayableListing::Refusal::NotACommand:
                why = std::string(text::kSettingsFileBadLine) + "\n" + std::to_string(check.line) + text::kLineNumber +
                      text::kLineNotACommand;
                break;
            case ReplayableListing::Refusal::TooLarge:
            case ReplayableListing::Refusal::None: break;
        }
        return Refuse(out, why + "\n" + file, RunOutcome::ImageRefused, kExitImageRefused);
    }
    std::optional<std::string> product;
    if (!force) {
        product = ProductFromBackupName(PathText(path.filename()));
        if (!product) return Refuse(out, text::kBackupNameUnknown, RunOutcome::WrongProduct, kExitWrongProduct);
    }
    if (!check.ok()) return Refuse(out, text::kSettingsFileTooLarge, RunOutcome::ImageRefused, kExitImageRefused);
    const std::string& listing = check.listing;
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

namespace {

const char* ResultText(RunOutcome outcome, int status) {
    if (status == kExitInternal) return text::kResultInternal;
    switch (outcome) {
        case RunOutcome::Done: return text::kResultDone;
        case RunOutcome::ImageRefused: return text::kResultImageRefused;
        case RunOutcome::PortUnusable: return text::kResultPortUnusable;
        case RunOutcome::NoResponse: return text::kResultNoResponse;
        case RunOutcome::BadResponse: return text::kResultBadResponse;
        case RunOutcome::WrongProduct: return text::kResultWrongProduct;
        case RunOutcome::Declined: return text::kResultDeclined;
        case RunOutcome::Cancelled: return text::kResultCancelled;
        case RunOutcome::BackupFailed: return text::kResultBackupFailed;
        case RunOutcome::UpdateFailed: return text::kResultUpdateFailed;
        case RunOutcome::RestartNotConfirmed: return text::kResultRestartNotConfirmed;
        case RunOutcome::SettingsNotRestored: return text::kResultSettingsNotRestored;
        case RunOutcome::DecisionNeeded: return text::kResultDecisionNeeded;
        case RunOutcome::None:
        case RunOutcome::Running: break;
    }
    return text::kResultInternal;
}

// Columns a text takes on a terminal (ASCII one, the rest two), for the table's alignment.
int Width(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) {
        if (c < 0x80) ++n;
        else if ((c & 0xC0) != 0x80) n += 2;
    }
    return n;
}

std::string Pad(const std::string& s, int width) {
    return s + std::string(static_cast<std::size_t>(std::max(0, width - Width(s))), ' ');
}

std::string MinSec(long long seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
    return buf;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The device a port's name stands for, so that one device named twice is known whichever names
// it is given: on Windows the COM name in capitals, without "\\.\" in front; elsewhere the
// real path, through links, "." and ".." (as far as the path exists).
std::string DeviceOf(const std::string& port) {
#ifdef _WIN32
    std::string name = port;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
#else
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(port), ec);
    if (ec) return port;
    const fs::path real = fs::weakly_canonical(absolute, ec);
    return ec ? PathText(absolute.lexically_normal()) : PathText(real);
#endif
}

// One port of several: its own output (lines behind the port's name), its own run.
struct GangPort {
    using Clock = std::chrono::steady_clock;
    std::string port;
    std::unique_ptr<Output> out;
    std::unique_ptr<Session> session;
    bool waitsForAnswer = false;  // its question is waiting for the one question for all
    bool ended = false;
    Clock::time_point started{};
    Clock::time_point finished{};
    int status = kExitInternal;
};

}  // namespace

int CheckPortNames(Output& out, const std::vector<std::string>& ports, bool several) {
    for (const auto& p : ports)
        if (ports.size() > 1 && (p == "auto" || p == "all")) return UsageError(out, text::kPortAloneOnly);
    // One device named twice (by the same name, or by two: a link, "com3" beside "COM3") would
    // have two runs fight over one adapter; said as such whatever the command.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        devices.push_back(DeviceOf(ports[i]));
        for (std::size_t j = 0; j < i; ++j) {
            if (devices[j] != devices[i]) continue;
            std::string said = text::kPortTwice + ports[j] + text::kPortAnd + ports[i];
            if (ports[j] != ports[i]) said += "\n" + std::string(text::kPortSameDevice) + devices[i];
            return UsageError(out, said);
        }
    }
    if (ports.size() > 1 && !several) {
        std::string names;
        for (const auto& p : ports) names += (names.empty() ? "" : ", ") + p;
        return UsageError(out, text::kOnePortOnly + names);
    }
    return kExitDone;
}

int UpdateMany(Output& out, const std::vector<std::string>& requested, int speed, const std::string& image, bool yes,
               const std::string& settings) {
    using Clock = std::chrono::steady_clock;
    // The ports first: a wrong choice of them costs no file and no port.
    if (const int rc = CheckPortNames(out, requested, true); rc != kExitDone) return rc;
    // The image next: a file that cannot be used costs no port.
    const ImageReadResult read = ReadImageFile(image, false);
    if (!read.ok()) return Refuse(out, ImageErrorText(read), RunOutcome::ImageRefused, kExitImageRefused);

    std::vector<std::string> ports = requested;
    if (requested.size() == 1 && requested.front() == "all") {
        // Every offered port whose adapter names the image's product, tried as --port auto
        // tries them. The product must be the image's own: an adapter that merely takes the
        // image is left for a --port of its own, where its version question is its own.
        const std::string product = Trimmed(BytesToDisplay(read.header.id));
        const std::vector<std::string> offered = OfferedPorts();
        ports.clear();
        nlohmann::json tried = nlohmann::json::array();
        std::string why;
        for (const auto& p : offered) {
            bool interrupted = false;
            Probe r = ProbePort(p, speed, interrupted);
            if (interrupted) return Refuse(out, text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
            if (!r.product.empty() && Trimmed(r.product) == product) ports.push_back(p);
            else if (!r.product.empty()) r.why += " (" + std::string(text::kProbeOtherProduct) + ")";
            out.Info(text::kProbing + p + " … " + Output::Lines(r.why));
            why += "\n  " + p + ": " + Output::Lines(r.why);
            nlohmann::json t = {{"port", r.port}, {"outcome", RunOutcomeName(r.outcome)}};
            if (!r.product.empty()) {
                t["product"] = r.product;
                t["version"] = r.version;
            }
            tried.push_back(t);
        }
        out.Event({{"event", "ports-tried"}, {"ports", tried}, {"found", ports}}, ports.empty());
        if (ports.empty()) {
            return Refuse(out, (offered.empty() ? std::string(text::kNoPorts) : text::kNoAdapterOfProduct + product) + why,
                          RunOutcome::PortUnusable, kExitPortUnusable);
        }
        std::string taken;
        for (const auto& p : ports) taken += (taken.empty() ? "" : ", ") + p;
        out.Info(text::kPortsTaken + taken);
    }

    // One loop serves every run; each run has its own timers, port, view, backup and log.
    RealTimeLoop loop;
    std::vector<GangPort> gang(ports.size());
    // Each unfinished update's saved settings go to one port at most: its own.
    const auto claims = std::make_shared<JournalClaims>();
    const bool block = out.Terminal();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        GangPort& g = gang[i];
        g.port = ports[i];
        g.out = std::make_unique<Output>(Output::ForPort(out, g.port));
        g.session = std::make_unique<Session>(*g.out, &loop);
        g.session->run().SetGang(claims);
        CliView& view = g.session->view();
        view.assumeYes = yes;
        view.stageLines = !block;
        view.askAll = [&g] { g.waitsForAnswer = true; };
        view.askPrevious = false;
        if (settings == "previous") view.settingsChoice = CliView::SettingsChoice::Previous;
        if (settings == "adapter") view.settingsChoice = CliView::SettingsChoice::Adapter;
    }
    for (GangPort& g : gang) {
        g.started = Clock::now();
        g.session->Start([&](verup::Run& r) { return r.StartUpdate(image, g.port, speed); });
    }

    // The one question for all: asked once every run has either reached it or ended.
    bool asking = false;
    console::LineReader reader;
    auto question = [&] {
        bool any = false;
        for (GangPort& g : gang) {
            if (g.waitsForAnswer && !g.session->run().Active()) g.waitsForAnswer = false;
            if (g.waitsForAnswer) any = true;
            else if (g.session->run().Active()) return;  // not there yet
        }
        if (!any) {
            if (asking) std::fputc('\n', stderr);
            asking = false;
            return;
        }
        if (!asking) {
            out.EndBlock();
            std::string list = std::string(text::kTransferTo) + "\n";
            for (GangPort& g : gang) {
                if (!g.waitsForAnswer) continue;
                const CliView& v = g.session->view();
                list += "  " + g.port + "  " + g.session->run().Adapter().product + "  " + v.CurrentVersion() + " → " +
                        v.NewVersion() + "\n";
            }
            std::fflush(stdout);
            std::fputs(list.c_str(), stderr);
            std::fputs(text::kTransferQuestion, stderr);
            std::fflush(stderr);
            asking = true;
            reader.Start();
            return;
        }
        if (auto line = reader.Take()) {
            std::string a = *line;
            while (!a.empty() && (a.back() == '\r' || a.back() == ' ')) a.pop_back();
            const bool yesToAll = a == "y" || a == "Y" || a == "yes" || a == "YES" || a == "Yes";
            asking = false;
            for (GangPort& g : gang) {
                if (!g.waitsForAnswer) continue;
                g.waitsForAnswer = false;
                if (g.session->view().answer) g.session->view().answer(yesToAll);
            }
        }
    };

    // Ctrl-C: each run takes it as its own "中止"; the runs that cannot stop now go on, and the
    // program says it waits for them.
    auto interrupt = [&] {
        std::vector<std::string> waiting;
        for (GangPort& g : gang) {
            if (!g.session->run().Active()) continue;
            if (g.session->Interrupt() != CancelRefusal::None) waiting.push_back(g.port);
        }
        if (waiting.empty()) return;
        std::string list;
        for (const auto& p : waiting) list += (list.empty() ? "" : ", ") + p;
        const std::string said = text::kWaitingFor + list;
        out.Error(said);
        out.Event({{"event", "waiting"}, {"ports", waiting}, {"text", said}}, true);
    };

    std::size_t portWidth = 0;
    for (const auto& p : ports) portWidth = std::max(portWidth, static_cast<std::size_t>(Width(p)));
    auto resultOf = [](const GangPort& g) {
        const RunOutcome o = g.session->run().Outcome();
        return std::string(ResultText(o, ExitFor(o, false)));
    };
    Clock::time_point drawn{};
    loop.SetIdle(
        [&] {
            for (GangPort& g : gang) {
                g.session->Tick();
                if (!g.ended && !g.session->run().Active()) {
                    g.ended = true;
                    g.finished = Clock::now();
                }
            }
            if (console::TakeInterrupt()) interrupt();
            question();
            // The ports' block on a terminal: a line each, drawn again five times a second.
            if (block && !asking && Clock::now() - drawn >= std::chrono::milliseconds(200)) {
                drawn = Clock::now();
                std::vector<std::string> lines;
                for (GangPort& g : gang) {
                    std::string state = g.ended ? resultOf(g) : g.session->view().StageLine();
                    lines.push_back(Pad(g.port, static_cast<int>(portWidth)) + "  " + state);
                }
                out.Block(lines);
            }
        },
        50);
    loop.Run(
        [&] {
            for (GangPort& g : gang)
                if (g.session->run().Active() || g.waitsForAnswer) return false;
            return true;
        },
        std::chrono::hours(24 * 365));

    // The end: every port closed, its status, the table.
    bool allDone = true;
    bool onlyInterrupted = true;  // every port that did not finish was stopped by Ctrl-C
    for (GangPort& g : gang) {
        if (!g.ended) g.finished = Clock::now();
        g.status = g.session->End();
        if (g.status != kExitDone) allDone = false;
        if (g.status != kExitDone && g.status != kExitInterrupted) onlyInterrupted = false;
    }
    if (block) {
        std::vector<std::string> lines;
        for (GangPort& g : gang) lines.push_back(Pad(g.port, static_cast<int>(portWidth)) + "  " + resultOf(g));
        out.Block(lines);
        out.EndBlock();
    }
    for (GangPort& g : gang)
        if (const std::string log = g.session->LogText(); !log.empty()) g.out->Info(text::kLogAt + log);

    struct Row {
        std::vector<std::string> cells;
    };
    std::vector<Row> rows;
    rows.push_back({{text::kColPort, text::kColProduct, text::kColVersion, text::kColResult, text::kColTime,
                     text::kColBackup}});
    nlohmann::json summary = nlohmann::json::array();
    std::string failed;
    for (GangPort& g : gang) {
        const verup::Run& r = g.session->run();
        const CliView& v = g.session->view();
        const AdapterInfo a = r.Adapter();
        // The versions of the question; a run that ended before it knows the adapter's at most.
        const std::string oldVersion = v.CurrentVersion().empty() ? a.version : v.CurrentVersion();
        const std::string newVersion = v.NewVersion();
        const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(g.finished - g.started).count();
        const fs::path backup = r.Snapshot().backupFile;
        const std::string backupText = backup.empty() ? std::string() : PathText(backup);
        std::string version = oldVersion.empty() ? "-" : oldVersion;
        if (!newVersion.empty()) version += " → " + newVersion;
        rows.push_back({{g.port, a.product.empty() ? "-" : a.product, version,
                         std::string(ResultText(r.Outcome(), g.status)) + " (" + std::to_string(g.status) + ")",
                         MinSec(seconds), backupText.empty() ? "-" : backupText}});
        nlohmann::json e = {{"port", g.port},
                            {"product", a.product},
                            {"old_version", oldVersion},
                            {"new_version", newVersion},
                            {"outcome", RunOutcomeName(r.Outcome())},
                            {"exit_code", g.status},
                            {"seconds", seconds}};
        if (!backupText.empty()) e["backup"] = backupText;
        if (const int verified = r.Snapshot().settingsVerified; verified >= 0) e["verified"] = verified;
        if (const std::string log = g.session->LogText(); !log.empty()) e["log"] = log;
        summary.push_back(e);
        if (g.status != kExitDone) failed += (failed.empty() ? "" : ", ") + g.port;
    }
    std::vector<int> widths(rows.front().cells.size(), 0);
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.cells.size(); ++c) widths[c] = std::max(widths[c], Width(row.cells[c]));
    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.cells.size(); ++c)
            line += c + 1 < row.cells.size() ? Pad(row.cells[c], widths[c]) + "  " : row.cells[c];
        table += line + "\n";
    }
    out.Result(table + (allDone ? std::string(text::kAllDone) : text::kSomeFailed + failed));
    out.Event({{"event", "summary"}, {"ports", summary}}, true);

    // Every port done: 0. Stopped by Ctrl-C and nothing else gone wrong: 130, as for one port.
    // Anything else: some adapters failed; each port's own status is in the table.
    const int status = allDone ? kExitDone : onlyInterrupted ? kExitInterrupted : kExitSomeFailed;
    const char* outcome = allDone ? "done" : onlyInterrupted ? "cancelled" : "some-adapters-failed";
    out.Event({{"event", "result"}, {"outcome", outcome}, {"exit_code", status}}, true);
    return status;
}

int Status(Output& out) {
    const DataFolder folder = DefaultDataFolder();
    std::vector<std::string> ignored;
    const std::vector<UnfinishedRun> runs =
        folder.path.empty() ? std::vector<UnfinishedRun>() : ListUnfinishedRuns(folder.path, &ignored);
    // What a journal holds is printed escaped (Output::Printable): its file may have been written
    // by anything, and an image's name may hold a line break or an escape sequence.
    for (const auto& why : ignored) {
        out.Error(text::kJournalUnreadable + Output::Printable(why));
        out.Event({{"event", "warning"}, {"text", text::kJournalUnreadable + why}});
    }
    if (runs.empty()) out.Result(text::kNoUnfinishedRuns);
    for (const auto& r : runs) {
        const std::string title = Output::Printable(r.started + "  " + BytesToDisplay(r.product) + " " +
                                                    BytesToDisplay(r.versionBefore) + " → " +
                                                    BytesToDisplay(r.imageVersion));
        const std::string port = r.portKnown ? r.port + (r.portId.empty() ? std::string() : " (" + r.portId + ")")
                                             : std::string(text::kPortUnknownStatus);
        const std::string problem = UnfinishedRunProblem(r, folder.path);
        out.Result(text::kUnfinishedRun + title + "\n" + text::kUnfinishedPort + Output::Printable(port) + "\n" +
                   text::kUnfinishedStage + Output::Printable(r.stage) + "\n" + text::kUnfinishedImage +
                   Output::Printable(r.imagePath) + "\n" + text::kUnfinishedBackup +
                   Output::Printable(PathText(r.backup)) + "\n" + text::kUnfinishedJournal +
                   Output::Printable(PathText(r.file)) +
                   (problem.empty() ? std::string() : "\n" + std::string(text::kUnfinishedNotOffered) + problem));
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
                   {"stage", r.stage},
                   {"port", r.portKnown ? nlohmann::json(r.port) : nlohmann::json(nullptr)},
                   {"port_id", r.portId},
                   {"offered", problem.empty()},
                   {"why_not_offered", problem}});
    }
    out.Event({{"event", "result"}, {"outcome", "done"}, {"exit_code", kExitDone}, {"unfinished", runs.size()}}, true);
    return kExitDone;
}

}  // namespace verup::cli
