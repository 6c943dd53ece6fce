/*
 * Turns the small value a command or a running update builds into a Report, which holds the same
 * news as text for people, tagged with its channel, and as JSON events. The value's type picks the
 * Present() overload, and these functions print nothing: Presenter::Say passes the text, then the
 * events, to Output. Larger reports reuse smaller ones, so a refusal starts from an error message
 * and a run's end from its log line. Where a report carries a result event, with outcome and exit
 * code, that event comes last. For several adapters, the outcome is derived from the rows by
 * GangSummary::Status().
 */
#include "cli/ExitStatus.h"
#include "cli/Presenter.h"

#include <algorithm>
#include <cstdio>

#include "cli/CliTexts.h"
#include "cli/Console.h"
#include "cli/TextHelpers.h"
#include "files/Files.h"
#include "update/Texts.h"

namespace verup::cli {

namespace {

using To = Report::To;

// The three keys shared by the result events. Callers that need more keys, such as the end of a
// run, add them to the returned object before pushing it.
nlohmann::json ResultJson(const std::string& outcome, int status) {
    return {{"event", "result"}, {"outcome", outcome}, {"exit_code", status}};
}

// One line of list-ports: the port, what it is, the USB IDs and the driver (or Windows' hardware
// ID), and its by-id name; what is not known is left out, so a port the system knows nothing of
// is its name alone.
std::string PortLine(const PortDescription& d) {
    std::string line = d.name;
    // Puts two spaces before a part and skips an empty one, so a missing field leaves no gap in
    // the line.
    auto add = [&line](const std::string& part) {
        if (!part.empty()) line += "  " + part;
    };
    // The words for people; the driver alone goes into the brackets.
    const bool words = !d.friendlyName.empty() || !d.manufacturer.empty() || !d.product.empty();
    if (words) add(PortSummary(d));
    // The bracket is put together from whichever parts are known, with a space only between two of
    // them. Vendor 1234, product 5678 and driver "drv" give "[1234:5678 drv]"; the driver alone
    // gives "[drv]"; with nothing known the brackets are left out as well.
    std::string ids;
    // The vendor ID decides for the pair: a product ID without a vendor is not shown.
    if (!d.vendorId.empty()) ids = d.vendorId + ":" + d.productId;
    if (!d.driver.empty()) ids += (ids.empty() ? "" : " ") + d.driver;
    if (!d.hardwareId.empty()) ids += (ids.empty() ? "" : " ") + d.hardwareId;
    if (!ids.empty()) add("[" + ids + "]");
    add(d.byId);
    return line;
}

// Unlike PortLine, this keeps every key even when its value is empty, so a reader of the JSON
// finds the same set of keys for each port.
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

// The labels are all six columns wide on a terminal that gives a Japanese character two: "[OK]"
// needs two spaces of padding to match the others. The indent of the fix line in the doctor report
// counts on this width.
const char* Label(diagnose::Status s) {
    switch (s) {
        case diagnose::Status::Ok: return "[OK]  ";
        case diagnose::Status::Warning: return "[注意]";
        case diagnose::Status::Problem: return "[問題]";
        case diagnose::Status::Skipped: return "[省略]";
    }
    // Reached only by a value outside the four above. There is no default case, so a compiler can
    // warn when a status is added without a label.
    return "";
}

}  // namespace

// The status is looked at before the outcome: a run that ended with kExitInternal gets the
// internal-error words even if its outcome says something else. An outcome without facts falls
// back to the same words, so the result is not null on that path either.
const char* ResultText(RunOutcome outcome, int status) {
    if (status == kExitInternal) return text::kResultInternal;
    const OutcomeFacts* facts = FactsOf(outcome);
    if (facts != nullptr) return facts->resultText;
    return text::kResultInternal;
}

// Gives the identified event alone, without a result event, unlike the reports for an image file
// or the list of ports.
Report Present(const IdentifiedAdapter& a) {
    Report r;
    r.text.push_back({To::Result, text::kIdProduct + a.product + "\n" + text::kIdVersion + a.version + "\n" +
                                      text::kIdAreas + std::to_string(a.firmwareAreas)});
    r.events.push_back({{{"event", "identified"},
                         {"port", a.port},
                         {"product", a.product},
                         {"version", a.version},
                         {"firmware_areas", a.firmwareAreas}},
                        true});
    return r;
}

Report Present(const ImageSummary& h) {
    // The header's fields are whatever bytes the file holds: printed escaped where they are not
    // text (a NUL, an escape sequence), so that the line is shown whole and the terminal is not
    // acted on.
    std::string said = text::kImageVersion + Output::Printable(h.version) + "\n" + text::kImageProduct +
                       Output::Printable(h.product) + "\n" + text::kImageAddress + h.address;
    // The header's characters are taken as hexadecimal digits whatever they are; say so when
    // they were not.
    if (h.addressText != h.address) said += " (" + Output::Printable(h.addressText) + ")";
    said += "\n" + std::string(text::kImagePayload) + std::to_string(h.payloadBytes) + text::kBytes + "\n" +
            text::kImageAnnounced + std::to_string(h.announced) + " (" + h.announcedBytes + ")";
    // Without a digest the whole line is left out. The closing parenthesis is added only when a
    // list matched, so kImageCheckedAgainst has to supply the opening one, while kImageNotChecked
    // has to be complete by itself.
    if (!h.sha256.empty())
        said += "\n" + std::string(text::kImageDigestLine) + h.sha256 +
                (h.checkedAgainst.empty() ? std::string(text::kImageNotChecked)
                                          : text::kImageCheckedAgainst + Output::Printable(h.checkedAgainst) + ")");
    Report r;
    r.text.push_back({To::Result, said});
    // The strings go in as they stand, without Output::Printable, since JSON has its own escaping.
    // An empty checked_against is kept and means that no digest list names the file.
    r.events.push_back({{{"event", "image"},
                         {"path", h.path},
                         {"version", h.version},
                         {"product", h.product},
                         {"start_address", h.address},
                         {"payload_bytes", h.payloadBytes},
                         {"announced_length", h.announced},
                         {"sha256", h.sha256},
                         {"checked_against", h.checkedAgainst}},
                        true});
    r.events.push_back({ResultJson(RunOutcomeName(RunOutcome::Done), kExitDone), true});
    return r;
}

// The reason is said twice, on the error channel and in an event of its own, ahead of the result
// event with the refusal's exit code.
Report Present(const ImageRefusal& refusal) {
    Report r;
    r.text.push_back({To::Error, refusal.why});
    r.events.push_back(
        {{{"event", "image-refused"}, {"path", refusal.path}, {"text", Output::Lines(refusal.why)}}, true});
    r.events.push_back({ResultJson(RunOutcomeName(RunOutcome::ImageRefused), kExitImageRefused), true});
    return r;
}

Report Present(const PortListing& listing) {
    std::string said;
    nlohmann::json details = nlohmann::json::array();
    for (const auto& d : listing.described) {
        said += PortLine(d) + "\n";
        details.push_back(PortJson(d));
    }
    Report r;
    // The choice is made on listing.ports while the lines come from listing.described, so the
    // caller has to fill both together. Finding no port is information and not an error: the
    // result below is still done.
    if (listing.ports.empty()) r.text.push_back({To::Info, text::kNoPorts});
    else r.text.push_back({To::Result, said});
    r.events.push_back({{{"event", "ports"}, {"ports", listing.ports}, {"details", details}}, true});
    r.events.push_back({ResultJson(RunOutcomeName(RunOutcome::Done), kExitDone), true});
    return r;
}

// Text without an event: the JSON gets its account of the trial from PortsTried, once the round is
// over.
Report Present(const PortTried& tried) {
    return {{{To::Info, text::kProbing + tried.port + " … " + Output::Lines(tried.why)}}, {}};
}

// The counterpart of PortTried: an event without text, since people have already been told of the
// ports one by one. Whether --quiet keeps it is the caller's choice, through round.always.
Report Present(const PortsTried& round) {
    nlohmann::json tried = nlohmann::json::array();
    for (const auto& p : round.probes) {
        nlohmann::json t = {{"port", p.port}, {"outcome", RunOutcomeName(p.outcome)}};
        // The product decides for both keys: a probe that learned no product gets neither, so a
        // reader has to expect them to be absent.
        if (!p.product.empty()) {
            t["product"] = p.product;
            t["version"] = p.version;
        }
        tried.push_back(t);
    }
    return {{}, {{{{"event", "ports-tried"}, {"ports", tried}, {"found", round.found}}, round.always}}};
}

// No event here or for PortsTaken below; in the JSON the ports found are in the "found" list of
// ports-tried.
Report Present(const PortTaken& taken) { return {{{To::Info, text::kPortFound + taken.port}}, {}}; }

Report Present(const PortsTaken& taken) { return {{{To::Info, text::kPortsTaken + Joined(taken.ports)}}, {}}; }

// Goes through RunMessage with error set, so both kinds produce the same "message" event and
// differ only in their caption.
Report Present(const ErrorMessage& message) { return Present(RunMessage{text::kCapError, message.text, true}); }

// The error flag sets two things that have to agree: the channel of the text and the icon in the
// event.
Report Present(const RunMessage& message) {
    Report r;
    r.text.push_back({message.error ? To::Error : To::Result, message.text});
    r.events.push_back({{{"event", "message"},
                         {"caption", message.caption},
                         {"icon", message.error ? "error" : "information"},
                         {"text", Output::Lines(message.text)}},
                        true});
    return r;
}

// The event is made even when stage.line is false, so the JSON has the stages whose line is not
// printed. It leaves "always" at false and may therefore be dropped by --quiet.
Report Present(const StageBegun& stage) {
    Report r;
    if (stage.line)
        r.text.push_back({To::Info, "[" + stage.caption + "] " + stage.message +
                                        (stage.waiting ? std::string(text::kMsgWait) : std::string())});
    r.events.push_back({{{"event", "stage"},
                         {"stage", stage.id},
                         {"caption", stage.caption},
                         {"message", stage.message},
                         {"waiting", stage.waiting}}});
    return r;
}

// This event is not marked to survive --quiet. The end of the run names the backup again in its
// result event, which is.
Report Present(const BackupSaved& backup) {
    return {{{To::Info, text::kBackupSavedAt + backup.path}}, {{{{"event", "backup"}, {"path", backup.path}}}}};
}

Report Present(const RunNotice& notice) {
    return {{{To::Info, notice.text}}, {{{{"event", "notice"}, {"text", Output::Lines(notice.text)}}}}};
}

Report Present(const SettingsReadBack& check) {
    const SettingsCheckReport& report = check.report;
    Report r;
    // Lines not replayed and lines newly found are said whether or not the check succeeded; the
    // sentence with the number of confirmed lines needs report.ok().
    for (const auto& line : report.notReplayed) r.text.push_back({To::Info, text::kSettingsNotReplayed + line});
    for (const auto& line : report.added) r.text.push_back({To::Info, text::kSettingsNewLine + line});
    if (report.ok())
        r.text.push_back({To::Info, std::string(text::kSettingsVerified1) + std::to_string(report.confirmed) +
                                        text::kSettingsVerified2});
    nlohmann::json differs = nlohmann::json::array();
    // Each differing pair becomes an object with the line sent and the line read back. These and
    // the missing lines are in the event but not in this report's text.
    for (const auto& [sent, read] : report.differs) differs.push_back({{"sent", sent}, {"read", read}});
    nlohmann::json event = {{"event", "settings-check"},
                            {"confirmed", report.confirmed},
                            {"differs", differs},
                            {"missing", report.missing},
                            {"new", report.added}};
    // Only a listing with such lines has them (the event's other fields stay as they were).
    if (!report.notReplayed.empty()) event["not_replayed"] = report.notReplayed;
    r.events.push_back({event});
    return r;
}

// Starts from the plain error so that the message comes before the result event. The outcome is
// taken as a string because "usage" is passed here as well, straight from UsageError.
Report Present(const Refusal& refusal) {
    Report r = Present(ErrorMessage{refusal.text});
    r.events.push_back({ResultJson(refusal.outcome, refusal.status), true});
    return r;
}

// The log line adds text but no event, so the result is this report's one event. The keys below
// are left out when there is nothing to say, and a reader has to treat them as optional.
Report Present(const RunResult& end) {
    // A log that could not take its first line is not named: the file is empty.
    Report r = end.log.empty() ? Report{} : Present(LogWritten{end.log});
    nlohmann::json result = ResultJson(RunOutcomeName(end.outcome), end.status);
    if (!end.log.empty()) result["log"] = end.log;
    if (!end.backup.empty()) result["backup"] = end.backup;
    if (!end.settingsFrom.empty()) result["settings_from"] = end.settingsFrom;
    // The default of -1 means that no count was made, so it is left out. Zero is a real count and
    // is written as "verified": 0.
    if (end.verified >= 0) result["verified"] = end.verified;
    if (!end.notReplayed.empty()) result["not_replayed"] = end.notReplayed;
    // The hash decides for both keys. When it is there, image_checked_against is written even if
    // empty, which tells an image no list vouched for from a run without an image hash.
    if (!end.imageSha256.empty()) {
        result["image_sha256"] = end.imageSha256;
        result["image_checked_against"] = end.imageCheckedAgainst;
    }
    r.events.push_back({result, true});
    return r;
}

Report Present(const LogWritten& log) { return {{{To::Info, text::kLogAt + log.log}}, {}}; }

// Goes to the error channel, and its event is kept with --quiet, as are the two reports that
// follow.
Report Present(const LogWarning& warning) {
    return {{{To::Error, warning.text}}, {{{{"event", "warning"}, {"text", warning.text}}, true}}};
}

Report Present(const InterruptRefused& refused) {
    return {{{To::Error, refused.text}}, {{{{"event", "interrupt-refused"}, {"text", refused.text}}, true}}};
}

Report Present(const WaitingFor& waiting) {
    // Built once and used in both forms, so the text in the event cannot drift from the line shown
    // to people.
    const std::string said = text::kWaitingFor + Joined(waiting.ports);
    return {{{To::Error, said}}, {{{{"event", "waiting"}, {"ports", waiting.ports}, {"text", said}}, true}}};
}

// Reports the unreadable journals first, then the runs, then one result event. Unreadable journals
// change neither the outcome nor the count of unfinished runs in that result.
Report Present(const UnfinishedRuns& status) {
    Report r;
    // What a journal holds is printed escaped (Output::Printable): its file may have been written
    // by anything, and an image's name may hold a line break or an escape sequence. The JSON
    // carries it as it stands (escaped as JSON).
    for (const auto& why : status.unreadable) {
        r.text.push_back({To::Error, text::kJournalUnreadable + Output::Printable(why)});
        r.events.push_back({{{"event", "warning"}, {"text", text::kJournalUnreadable + why}}});
    }
    // Looks at the readable runs alone, so this line can follow errors about journals that could
    // not be read.
    if (status.runs.empty()) r.text.push_back({To::Result, text::kNoUnfinishedRuns});
    for (const auto& entry : status.runs) {
        const UnfinishedRun& u = entry.run;
        const std::string title = Output::Printable(u.started + "  " + BytesToDisplay(u.product) + " " +
                                                    BytesToDisplay(u.versionBefore) + " → " +
                                                    BytesToDisplay(u.imageVersion));
        // Three forms: a known port with an ID gives "COM3 (id)", one without gives "COM3", and an
        // unknown port gives fixed words whatever u.port holds. The text is escaped when it is
        // added below.
        const std::string port = u.portKnown ? u.port + (u.portId.empty() ? std::string() : " (" + u.portId + ")")
                                             : std::string(text::kPortUnknownStatus);
        r.text.push_back(
            {To::Result, text::kUnfinishedRun + title + "\n" + text::kUnfinishedPort + Output::Printable(port) +
                             "\n" + text::kUnfinishedStage + entry.stage + "\n" + text::kUnfinishedImage +
                             Output::Printable(u.imagePath) + "\n" + text::kUnfinishedBackup +
                             Output::Printable(PathText(u.backup)) + "\n" + text::kUnfinishedJournal +
                             Output::Printable(PathText(u.file)) +
                             (entry.problem.empty() ? std::string()
                                                    : "\n" + std::string(text::kUnfinishedNotOffered) + entry.problem)});
        // An unknown port is null here rather than an empty string. Both arms of that choice are
        // wrapped as json because the conditional needs one common type. "offered" is derived from
        // entry.problem being empty, so the two keys cannot contradict each other.
        r.events.push_back({{{"event", "unfinished"},
                             {"journal", PathText(u.file)},
                             {"product", BytesToDisplay(u.product)},
                             {"version_before", BytesToDisplay(u.versionBefore)},
                             {"image", u.imagePath},
                             {"image_version", BytesToDisplay(u.imageVersion)},
                             {"image_size", u.imageSize},
                             {"image_sha256", u.imageSha256},
                             {"backup", PathText(u.backup)},
                             {"started", u.started},
                             {"stage", entry.stage},
                             {"port", u.portKnown ? nlohmann::json(u.port) : nlohmann::json(nullptr)},
                             {"port_id", u.portId},
                             {"offered", entry.problem.empty()},
                             {"why_not_offered", entry.problem}}});
    }
    // Written out instead of calling ResultJson because it carries the count as a fourth key; the
    // first three have to stay the same as there.
    r.events.push_back({{{"event", "result"},
                         {"outcome", "done"},
                         {"exit_code", kExitDone},
                         {"unfinished", status.runs.size()}},
                        true});
    return r;
}

Report Present(const JournalClosed& closed) {
    Report r;
    r.text.push_back({To::Result, text::kJournalClosed + Output::Printable(closed.journal)});
    // The backup's path is shown in both cases; only the words before it depend on whether the
    // file still exists.
    r.text.push_back({To::Result, (closed.backupExists ? text::kJournalClosedBackup : text::kJournalClosedNoBackup) +
                                      Output::Printable(closed.backup)});
    r.events.push_back({{{"event", "closed"},
                         {"journal", closed.journal},
                         {"backup", closed.backup},
                         {"backup_exists", closed.backupExists}},
                        true});
    r.events.push_back({ResultJson(RunOutcomeName(RunOutcome::Done), kExitDone), true});
    return r;
}

// Warnings and skipped checks do not count as a problem. With no ports, or ports without findings,
// the answer is false.
bool DoctorFindings::Problem() const {
    for (const auto& p : ports)
        for (const auto& f : p.findings)
            if (f.status == diagnose::Status::Problem) return true;
    return false;
}

Report Present(const DoctorFindings& doctor) {
    Report r;
    std::string said;
    for (const auto& p : doctor.ports) {
        said += p.port + "\n";
        for (const diagnose::Finding& f : p.findings) {
            said += std::string("  ") + Label(f.status) + " " + f.text + "\n";
            // Nine spaces put the arrow under the finding's text: two of indent, six for the label
            // and one after it.
            if (!f.fix.empty()) said += "         → " + f.fix + "\n";
            nlohmann::json e = {{"event", "check"},
                                {"port", p.port},
                                {"id", f.id},
                                {"status", diagnose::StatusName(f.status)},
                                {"text", f.text}};
            if (!f.fix.empty()) e["fix"] = f.fix;
            // One event per finding, pushed as the loop meets it, so the checks appear in port
            // order ahead of the result. All are kept with --quiet.
            r.events.push_back({e, true});
        }
    }
    // Without ports there are no findings and so no check events, and Problem() is false: unless
    // the check was interrupted, the result is done.
    if (doctor.ports.empty()) said = "シリアルポートが見つかりません\n";
    const bool problem = doctor.Problem();
    if (doctor.interrupted) {
        // Stopped before the end: no verdict on the whole, whatever the checks made so far say.
        r.text.push_back({To::Result, said + text::kDoctorInterrupted});
        r.events.push_back({ResultJson(RunOutcomeName(RunOutcome::Cancelled), kExitInterrupted), true});
        return r;
    }
    r.text.push_back({To::Result, said + (problem ? "問題が見つかりました。" : "問題は見つかりませんでした。") +
                                      (doctor.portNamed ? "" : "本機との通信は --port を付けると調べます。")});
    // The word and the exit code are both chosen from the same flag as the sentence above, so the
    // three agree.
    r.events.push_back(
        {ResultJson(problem ? "problem-found" : "done", problem ? kExitProblemFound : kExitDone), true});
    return r;
}

// NotStarted::No has no name and gives an empty string, as does a value outside the enumeration.
// It is listed so that the switch covers every enumerator without a default.
const char* NotStartedName(NotStarted why) {
    switch (why) {
        case NotStarted::CanaryFailed: return "canary-failed";
        case NotStarted::MaxFailures: return "max-failures";
        case NotStarted::Interrupted: return "interrupted";
        case NotStarted::No: break;
    }
    return "";
}

namespace {

// Why the ports were held back, naming them: the line said when it is decided and again under
// the table.
std::string HeldText(NotStarted why, const std::vector<std::string>& ports, int maxFailures) {
    switch (why) {
        case NotStarted::CanaryFailed: return text::kNotStartedCanary + Joined(ports);
        // The one reason that uses maxFailures: with a limit of 2 the number stands between the
        // two halves of the sentence, followed by the ports. The other cases ignore the argument.
        case NotStarted::MaxFailures:
            return text::kNotStartedMaxFailures + std::to_string(maxFailures) + text::kNotStartedMaxFailuresTail +
                   Joined(ports);
        case NotStarted::Interrupted: return text::kNotStartedInterrupted + Joined(ports);
        case NotStarted::No: break;
    }
    return {};
}

}  // namespace

// Uses the same HeldText as the foot of the summary, so the line said at the decision and the one
// under the table have the same wording.
Report Present(const PortsHeld& held) {
    const std::string said = HeldText(held.why, held.ports, held.maxFailures);
    return {{{To::Error, said}},
            {{{{"event", "not-started"}, {"reason", NotStartedName(held.why)}, {"ports", held.ports}, {"text", said}},
              true}}};
}

// The text is mere information, yet the event is kept with --quiet, so a reader of the JSON still
// learns that the remaining ports start.
Report Present(const CanaryDone& done) {
    const std::string said = text::kCanaryDone + Joined(done.next);
    return {{{To::Info, said}},
            {{{{"event", "canary-done"}, {"canary", done.canary}, {"next", done.next}, {"text", said}}, true}}};
}

// Both flags start true and rows can only clear them. Rows of done and interrupted give
// kExitInterrupted; add one held back by CanaryFailed and the result is kExitSomeFailed. No rows
// at all counts as done.
int GangSummary::Status() const {
    bool allDone = true;
    bool onlyInterrupted = true;  // every port that did not finish was stopped by Ctrl-C
    for (const Row& row : rows) {
        if (row.notStarted != NotStarted::No) {
            allDone = false;
            if (row.notStarted != NotStarted::Interrupted) onlyInterrupted = false;
            // A port that was not started has no status of its own; its field still holds the
            // default 0, which must not be read as success.
            continue;
        }
        if (row.status != kExitDone) allDone = false;
        // A finished port leaves this flag alone. Otherwise one success beside an interrupted port
        // would turn the result into kExitSomeFailed.
        if (row.status != kExitDone && row.status != kExitInterrupted) onlyInterrupted = false;
    }
    // Every port done: 0. Stopped by Ctrl-C and nothing else gone wrong: 130, as for one port.
    // Anything else: some adapters failed (or were held back); each port's own status is in the
    // table.
    return allDone ? kExitDone : onlyInterrupted ? kExitInterrupted : kExitSomeFailed;
}

// One pass over the rows fills the table, the JSON entries and the lists of failed and held ports.
// The foot, the outcome and the result event are then derived from those and from gang.Status().
Report Present(const GangSummary& gang) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({text::kColPort, text::kColProduct, text::kColVersion, text::kColResult, text::kColTime,
                    text::kColBackup});
    nlohmann::json summary = nlohmann::json::array();
    std::vector<std::string> failed;
    std::vector<std::string> held;
    NotStarted heldWhy = NotStarted::No;
    for (const GangSummary::Row& m : gang.rows) {
        if (m.notStarted != NotStarted::No) {
            // Never opened: nothing known of its adapter, no status of its own.
            rows.push_back({m.port, "-", "-", text::kResultNotStarted, "-", "-"});
            summary.push_back({{"port", m.port}, {"outcome", "not-started"}, {"reason", NotStartedName(m.notStarted)}});
            held.push_back(m.port);
            // Keeps the reason of the last held row, and the foot and the event's not_started use
            // it for all held ports. The rows are therefore expected to share one reason; each
            // entry above still has its own.
            heldWhy = m.notStarted;
            continue;
        }
        // Old 1.0 and new 1.2 give "1.0 → 1.2", an unknown old version gives "- → 1.2", and a run
        // that ended before the new one was known gives "1.0".
        std::string version = m.oldVersion.empty() ? "-" : m.oldVersion;
        if (!m.newVersion.empty()) version += " → " + m.newVersion;
        rows.push_back({m.port, m.product.empty() ? "-" : m.product, version,
                        std::string(ResultText(m.outcome, m.status)) + " (" + std::to_string(m.status) + ")",
                        MinSec(m.seconds), m.backup.empty() ? "-" : m.backup});
        nlohmann::json e = {{"port", m.port},
                            {"product", m.product},
                            {"old_version", m.oldVersion},
                            {"new_version", m.newVersion},
                            {"outcome", RunOutcomeName(m.outcome)},
                            {"exit_code", m.status},
                            {"seconds", m.seconds}};
        if (!m.backup.empty()) e["backup"] = m.backup;
        if (m.verified >= 0) e["verified"] = m.verified;
        if (!m.imageSha256.empty()) {
            e["image_sha256"] = m.imageSha256;
            e["image_checked_against"] = m.imageCheckedAgainst;
        }
        if (!m.log.empty()) e["log"] = m.log;
        summary.push_back(e);
        // Any status other than done counts, so a port stopped by Ctrl-C is listed here too. Held
        // ports took the continue above and are not in this list.
        if (m.status != kExitDone) failed.push_back(m.port);
    }
    const std::string table = TableText(rows);
    const int status = gang.Status();
    const char* outcome = status == kExitDone ? "done" : status == kExitInterrupted ? "cancelled" : "some-adapters-failed";
    // Under the table: all done, or the ports that ran and failed; then the ports held back and why.
    std::string end = status == kExitDone ? std::string(text::kAllDone) : std::string();
    if (!failed.empty()) end = text::kSomeFailed + Joined(failed);
    // The line break is added only when the failed ports have already been named, so a foot with
    // held ports alone does not start with an empty line.
    if (!held.empty()) end += (end.empty() ? "" : "\n") + HeldText(heldWhy, held, gang.maxFailures);
    nlohmann::json event = {{"event", "summary"}, {"ports", summary}};
    // Zero means the option was not given, and its key is then left out instead of being written
    // as 0.
    if (gang.canary > 0) event["canary"] = gang.canary;
    if (gang.maxFailures > 0) event["max_failures"] = gang.maxFailures;
    if (gang.jobs > 0) event["jobs"] = gang.jobs;
    if (!held.empty()) event["not_started"] = {{"reason", NotStartedName(heldWhy)}, {"ports", held}};
    Report r;
    r.text.push_back({To::Result, table + end});
    r.events.push_back({event, true});
    r.events.push_back({ResultJson(outcome, status), true});
    return r;
}

// The text is a Fault, which Say writes to standard error in any format, so with --json the
// failure is seen there as well as in the result event.
Report Present(const InternalError& error) {
    Report r;
    r.text.push_back({To::Fault, "ta-verup-cli: " + error.what});
    r.events.push_back({{{"event", "result"},
                         {"outcome", "internal-error"},
                         {"exit_code", kExitInternal},
                         {"text", error.what}},
                        true});
    return r;
}

// Hands over both forms each time and leaves it to Output to drop one. The order inside each list
// is kept, which is what puts a message ahead of its result event.
void Presenter::Say(const Report& report) {
    for (const Report::Text& t : report.text) {
        switch (t.to) {
            case To::Info: out_.Info(t.text); break;
            case To::Result: out_.Result(t.text); break;
            case To::Error: out_.Error(t.text); break;
            case To::Fault:
                // Whatever the format: standard error is not the JSON's stream.
                console::Write(stderr, t.text + "\n");
                break;
        }
    }
    for (const Report::Event& e : report.events) out_.Event(e.event, e.always);
}

// Returns the status it was given, so a command can report and end in one statement. Outcome and
// status are not checked against each other: the caller has to pass a matching pair.
int Presenter::Refuse(const std::string& text, RunOutcome outcome, int status) {
    Show(Refusal{text, RunOutcomeName(outcome), status});
    return status;
}

int Presenter::UsageError(const std::string& text) {
    // Builds the Refusal directly instead of calling Refuse, which takes a RunOutcome, while
    // "usage" is given as a plain word.
    Show(Refusal{text, "usage", kExitUsage});
    return kExitUsage;
}

}  // namespace verup::cli
