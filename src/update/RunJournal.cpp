// The run journal in the update: written once the backup is saved and before the loader is
// entered, moved on at every stage, closed when the settings are back; and the next run's offer
// of the settings an unfinished run had saved.
//
// Settings belong to one adapter. An unfinished run's settings are offered only on the port it
// ran on (its stable identity where the system gives one, else its name), and only after the
// adapter's own listing has been read: when that equals the saved one, the settings are in place
// and nothing is asked; otherwise the question names the port and the date, and nothing is
// replayed over the adapter's settings before they are saved too. Saved settings go back only
// after a person's word (the question answered yes, or the command line's --settings previous):
// without anyone to ask the run ends before anything changes, also for an adapter that runs its
// loader alone (the loader cannot tell one adapter from another).
//
// The port may have changed (another COM number, the cable on another converter): an adapter
// that runs its loader alone on a port with no unfinished run of its own is offered the
// unfinished runs of this product on other ports, one question each, newest first, each naming
// that run's port and date ("いいえ" the default when there are several). Nothing takes them
// without that question: the command line's --settings previous does not (AskOtherPortRun).

#include <algorithm>
#include <chrono>
#include <system_error>

#include "serial/PortKey.h"
#include "serial/PortList.h"
#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Journal.h"
#include "image/Sha256.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

namespace {

// The version an adapter reports when only its loader runs (a load cut short).
constexpr std::string_view kLoaderOnlyVersion = "0.00";
// The runs of one unfinished update that stopped at the same stage before the question says so.
constexpr int kResumeLoopWarning = 3;

// Two names of one port, where the system gives no stable identity: the same name as the user
// gave it ("com3" beside "COM3" on Windows; serial/PortKey.h). Not where the names lead now: a
// device name is handed to the next device plugged in, and a link may lead to another device than
// it did.
bool SamePort(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return PortNameKey(a) == PortNameKey(b);
}

// "2026-12-15 14:25:30" as the question shows it: "2026/12/15 14:25:30".
std::string DateText(std::string started) {
    std::replace(started.begin(), started.end(), '-', '/');
    return started;
}

bool InsideFolder(const fs::path& file, const fs::path& folder) {
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return f != file.end();
}

// The backup of an unfinished run read for the replay: empty when it may go back (listing and
// its digest set), else why not (display text).
std::string ReadOfferedBackup(const UnfinishedRun& run, const fs::path& dataFolder, std::string* listing,
                              std::string* sha, int* other_lines = nullptr) {
    if (!run.backup.is_absolute()) return text::kJournalBackupNotAbsolute;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(dataFolder / "settings", ec);
    if (ec) return text::kJournalBackupOutside;
    const fs::path real = fs::canonical(run.backup, ec);
    if (ec) return text::kJournalBackupMissing;
    // Followed through links: a link in the folder that leads out of it does not count as in it.
    if (!InsideFolder(real, folder)) return text::kJournalBackupOutside;
    const ReadSettings read = ReadSettingsFile(real, kSettingsFileLimit);
    if (read.tooLarge) return text::kJournalBackupTooLarge;
    if (!read.ok) return std::string(text::kJournalBackupUnreadable) + (read.reason.empty() ? "" : ": " + read.reason);
    const std::string digest = Sha256Hex(read.bytes);
    // The backup as this program saved it (the digest the journal recorded, or the program's own
    // record): its lines that are not commands are kept and not sent.
    const bool own = (!run.backupSha256.empty() && digest == run.backupSha256) || IsOwnBackup(dataFolder, read.bytes);
    ReplayableListing check = CheckReplayableListing(read.bytes, own);
    if (check.badLines()) {
        return std::string(text::kJournalBackupBadLine) + " (" + std::to_string(check.line) + text::kLineNumberShort + ")";
    }
    if (!run.backupSha256.empty() && digest != run.backupSha256) return text::kJournalBackupChanged;
    if (other_lines != nullptr) *other_lines = check.otherLines;
    if (!check.ok()) return text::kJournalBackupTooLarge;
    if (listing != nullptr) *listing = std::move(check.listing);
    if (sha != nullptr) *sha = digest;
    return {};
}

}  // namespace

int StopsAtTheSameStage(const UnfinishedRun& run) {
    int n = 1;
    for (auto it = run.earlierStops.rbegin(); it != run.earlierStops.rend() && *it == run.stage; ++it) ++n;
    return n;
}

namespace {

// Under the question about an unfinished update: said once its runs stopped three times in a row
// at the same stage, so that nobody resumes for ever an adapter that cannot be finished.
std::string ResumeLoopWarning(const UnfinishedRun& run) {
    const int n = StopsAtTheSameStage(run);
    if (n < kResumeLoopWarning) return {};
    return std::string(text::kResumeLoop1) + std::to_string(n) + text::kResumeLoop2 + run.stage + text::kResumeLoop3;
}

}  // namespace

std::vector<UnfinishedRun> ListUnfinishedRuns(const fs::path& dataFolder, std::vector<std::string>* ignored) {
    return journal::List(dataFolder, ignored);
}

Stage UnfinishedRunStage(const UnfinishedRun& run) {
    // A journal with another word is not read at all (journal::Parse).
    return journal::StageOf(run.stage).value_or(Stage::Idle);
}

std::string UnfinishedRunProblem(const UnfinishedRun& run, const fs::path& dataFolder) {
    return ReadOfferedBackup(run, dataFolder, nullptr, nullptr);
}

ClosedRun CloseUnfinishedRun(const fs::path& dataFolder, const std::string& named) {
    ClosedRun out;
    const fs::path folder = dataFolder / journal::kFolder;
    fs::path file = fs::u8path(named);
    // The file's name alone: the record of that name in the journal folder.
    if (!file.has_parent_path() && !dataFolder.empty()) file = folder / file;
    out.file = file;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (named.empty() || !fs::exists(st)) {
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            out.result = ClosedRun::Result::Unreadable;
            out.why = ec.message();
        }
        return out;
    }
    // A file elsewhere is never removed, whatever it holds: only the records this program keeps.
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    const fs::path realParent = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
    if (dataFolder.empty() || ec || realParent != realFolder) {
        out.result = ClosedRun::Result::NotInFolder;
        return out;
    }
    out.result = ClosedRun::Result::NotAJournal;
    if (file.extension() != journal::kExt) {
        out.why = std::string("its name does not end with ") + journal::kExt;
        return out;
    }
    const BoundedRead read = ReadRegularFile(file, journal::kSizeLimit);
    if (!read.ok) {
        using Refusal = BoundedRead::Refusal;
        if (read.tooLarge) {
            out.why = "too large";
        } else if (read.refusal == Refusal::NotFound) {
            out.result = ClosedRun::Result::NoSuchFile;  // gone meanwhile
        } else if (read.refusal == Refusal::System) {
            out.result = ClosedRun::Result::Unreadable;
            out.why = read.reason;
        } else {
            out.why = "not a regular file";
        }
        return out;
    }
    journal::Parsed parsed = journal::Parse(read.bytes);
    if (!parsed.ok) {
        out.why = parsed.why;
        return out;
    }
    parsed.run.file = folder / file.filename();
    out.run = parsed.run;
    out.file = parsed.run.file;
    out.why = journal::Close(parsed.run);
    out.result = out.why.empty() ? ClosedRun::Result::Closed : ClosedRun::Result::NotClosed;
    return out;
}

void Engine::LoadListing(std::string_view listing) {
    // The listing as given (its size was judged by CheckReplayableListing before the run began).
    const std::size_t length = std::min(listing.size(), static_cast<std::size_t>(settings::kListingLimit));
    std::fill(Valbuf.begin(), Valbuf.end(), 0);
    std::copy_n(listing.begin(), length, Valbuf.begin());
    // The same closing commands as a captured listing gets, and the same first-line edit where the
    // first line is the adapter's mode line (the replay rule's answer); a line written by hand
    // there ("ATS10=255") goes out as it stands.
    Val_recvcnt = settings::StoreListing(Valbuf.data(), Valbuf.size(), static_cast<std::int32_t>(length),
                                         CheckReplayableListing(listing).firstLineHasModes);
}

bool Engine::JournalOnThisPort(const UnfinishedRun& run) const {
    if (!run.portKnown) return false;
    // A USB adapter keeps its identity under another name; another adapter under the same name
    // has another identity.
    if (!run.portId.empty() && !state_.port_id.empty()) return run.portId == state_.port_id;
    return SamePort(run.port, Comm1_Port);
}

bool Engine::FindPreviousRun() {
    if (data_folder_.empty()) return false;
    state_.port_id = port_identity_ ? port_identity_(Comm1_Port) : StablePortIdentity(Comm1_Port);
    run_log_.Note("port identity: " + (state_.port_id.empty() ? std::string("none") : RunLog::Escape(state_.port_id)));
    std::vector<std::string> ignored;
    std::vector<UnfinishedRun> runs = journal::List(data_folder_, &ignored);
    for (const auto& why : ignored) run_log_.Note("run journal ignored: " + why);
    // Several ports at once share the journals out; a run of its own may take one again (a run
    // declined or stopped before the erase leaves it as it was).
    auto taken = [this](const fs::path& file) {
        return in_gang_ && std::find(claims_->taken.begin(), claims_->taken.end(), file) != claims_->taken.end();
    };
    std::optional<UnfinishedRun> portUnknown;
    std::string portUnknownListing, portUnknownSha;
    // The newest unfinished run of this product on this port (the list is oldest first).
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->product != Ta_id) continue;
        const std::string when = DateText(it->started);
        if (taken(it->file)) {
            run_log_.Note("run journal " + PathText(it->file) + " not offered: taken by another port of this run");
            if (it->portKnown && !JournalOnThisPort(*it)) {
                view_.Notice(std::string(text::kPreviousOtherPort) + it->port + "（" + when + "）");
            } else {
                view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + text::kJournalTaken);
            }
            continue;
        }
        if (it->portKnown && !JournalOnThisPort(*it)) {
            run_log_.Note("run journal " + PathText(it->file) + " not offered: it is of port " +
                          RunLog::Escape(it->port) + (it->portId.empty() ? "" : " (" + RunLog::Escape(it->portId) + ")"));
            view_.Notice(std::string(text::kPreviousOtherPort) + it->port + "（" + when + "）");
            if (Ta_ver == kLoaderOnlyVersion) {
                // The port may have changed: kept for the offer, should this port have no
                // unfinished run of its own.
                Candidate c{*it, {}, {}};
                if (const std::string why = ReadOfferedBackup(*it, data_folder_, &c.listing, &c.sha); !why.empty()) {
                    run_log_.Note("run journal " + PathText(it->file) + " of another port not offered: " +
                                  PathText(it->backup) + ": " + why);
                    view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + why);
                } else {
                    state_.other_ports.push_back(std::move(c));
                }
            }
            continue;
        }
        if (it->portKnown) state_.journal_of_this_port = true;
        if (!it->portKnown && (in_gang_ || portUnknown)) {
            // Without a port it could belong to any of several adapters: it needs the person in
            // front of one of them, one port at a time.
            run_log_.Note("run journal " + PathText(it->file) + " not offered: it names no port" +
                          (in_gang_ ? " (several ports at once)" : ""));
            if (in_gang_) view_.Notice(std::string(text::kPreviousOtherPort) + text::kPortUnknown + "（" + when + "）");
            else view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + text::kJournalOlderPortUnknown);
            continue;
        }
        std::string listing, sha;
        int otherLines = 0;
        if (const std::string why = ReadOfferedBackup(*it, data_folder_, &listing, &sha, &otherLines); !why.empty()) {
            // Settings that cannot go back are not offered; the journal stays for the user to see.
            run_log_.Note("run journal " + PathText(it->file) + " not offered: " + PathText(it->backup) + ": " + why);
            view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + why);
            continue;
        }
        if (otherLines > 0) {
            run_log_.Note("run journal " + PathText(it->file) + ": its backup is this program's own, with " +
                          std::to_string(otherLines) + " lines that are not commands (kept, not sent)");
            view_.Notice(std::string(text::kOwnBackupLinesSkipped1) + std::to_string(otherLines) +
                         text::kOwnBackupLinesSkipped2 + "\n" + PathText(it->backup));
        }
        if (!it->portKnown) {
            portUnknown = *it;
            portUnknownListing = std::move(listing);
            portUnknownSha = std::move(sha);
            continue;  // one of this port may still come
        }
        state_.previous = *it;
        state_.previous_listing = std::move(listing);
        state_.previous_backup_sha = std::move(sha);
        break;
    }
    if (!state_.previous && portUnknown) {
        state_.previous = std::move(portUnknown);
        state_.previous_listing = std::move(portUnknownListing);
        state_.previous_backup_sha = std::move(portUnknownSha);
    }
    if (!state_.previous) return false;
    if (in_gang_) claims_->taken.push_back(state_.previous->file);
    run_log_.Note("unfinished run found: " + PathText(state_.previous->file) + " (stage " + state_.previous->stage + ", port " +
                  (state_.previous->portKnown ? RunLog::Escape(state_.previous->port) : std::string("unknown")) + ", backup " +
                  PathText(state_.previous->backup) + "); the adapter's listing is read first");
    return true;
}

void Engine::PreReadDone(std::string_view reply) {
    state_.pre_read_reply = std::string(reply);
    Comm_phase = kPhaseIdle;  // ticks that come while a question is open do nothing
    CommRbufClear();
    if (Run_mode == RunMode::RestoreSettings) {
        // The restore of a file: what the adapter holds is saved before it is replaced.
        if (!SavePreReadBackup()) return;
        ReplaySavedSettings(restore_listing_);
        return;
    }
    std::vector<std::uint8_t> saved(settings::kListingBufferSize, 0);
    std::copy(state_.previous_listing.begin(), state_.previous_listing.end(), saved.begin());
    const std::int32_t savedLength =
        settings::StoreListing(saved.data(), saved.size(), static_cast<std::int32_t>(state_.previous_listing.size()),
                               settings::FirstLineHasModes(state_.previous_listing));
    const auto savedLines =
        settings::ListingLines({reinterpret_cast<const char*>(saved.data()), static_cast<std::size_t>(savedLength)});
    const auto adapterLines = settings::ListingLines(
        {reinterpret_cast<const char*>(Valbuf.data()), static_cast<std::size_t>(std::max(0, Val_recvcnt))});
    if (!savedLines.empty() && savedLines == adapterLines) {
        run_log_.Note("the adapter holds the settings of " + PathText(state_.previous->backup) + ": nothing to put back");
        if (Ta_ver == state_.previous->imageVersion) {
            ClosePreviousRun("its firmware and settings are in place");
        } else {
            state_.previous_in_place = true;  // closed once this run's own journal takes over
        }
        AskVersion();
        return;
    }
    AskPreviousRun();
}

void Engine::AskPreviousRun() {
    const std::string version = BytesToDisplay(Ta_ver);
    const bool restoreOnly = Ta_ver == state_.previous->imageVersion;
    const bool loaderOnly = Ta_ver == kLoaderOnlyVersion;
    // The version it had before that update, with other settings: it may be another adapter of
    // the product, put on this port since. Not so for an adapter with two firmware areas that
    // was erased: it starts its other area, which reports that very version.
    const bool fellBackToOtherArea =
        state_.previous->twoAreas && DoubleFW_flag && state_.previous->stage != journal::kStageLoader;
    const bool maybeAnother = !loaderOnly && Ta_ver == state_.previous->versionBefore && !fellBackToOtherArea;
    Question q;
    q.kind = QuestionKind::PreviousRun;
    q.port = state_.previous->portKnown ? state_.previous->port : std::string();
    q.started = DateText(state_.previous->started);
    q.restoreOnly = restoreOnly;
    q.defaultYes = !maybeAnother;
    std::string opening = state_.previous->portKnown
                              ? std::string(text::kPreviousOnPort1) + state_.previous->port + text::kPreviousOnPort2
                              : std::string(text::kPreviousPortUnknown);
    opening += q.started + "、" + BytesToDisplay(state_.previous->product) + " " + BytesToDisplay(state_.previous->versionBefore) +
               " → " + BytesToDisplay(state_.previous->imageVersion);
    q.text = opening + (restoreOnly ? text::kPreviousRestore1 + version + text::kPreviousRestore2 : text::kPreviousRun2);
    if (maybeAnother) q.text += text::kPreviousOtherAdapter1 + version + text::kPreviousOtherAdapter2;
    const std::string loop = ResumeLoopWarning(*state_.previous);
    q.text += loop;
    if (!loop.empty()) run_log_.Note("the unfinished update stopped " + std::to_string(StopsAtTheSameStage(*state_.previous)) +
                                     " times in a row at stage " + state_.previous->stage);
    state_.previous_restore_only = restoreOnly;
    state_.previous_question_open = true;
    if (view_.Ask(q)) return;
    // Nobody to ask: nothing changes, whatever the adapter runs (one with its loader alone may
    // be another adapter of the product as well; the loader cannot tell).
    state_.previous_question_open = false;
    run_log_.Note("previous-run question not asked: nobody to answer it; the run ends before anything changes");
    EndRun(RunOutcome::DecisionNeeded, opening + text::kPreviousNotFinished + "\r\n" + text::kDecisionNeeded + loop);
}

bool Engine::OffersOtherPorts() const {
    return Ta_ver == kLoaderOnlyVersion && !state_.journal_of_this_port && !state_.previous && !state_.other_ports.empty();
}

void Engine::AskOtherPortRun() {
    const Candidate& c = state_.other_ports.at(state_.other_port_asked);
    const std::size_t count = state_.other_ports.size();
    Question q;
    q.kind = QuestionKind::PreviousRun;
    q.port = c.run.port;
    q.started = DateText(c.run.started);
    q.otherPort = true;
    q.thisPort = Comm1_Port;
    q.candidate = static_cast<int>(state_.other_port_asked) + 1;
    q.candidates = static_cast<int>(count);
    // One of several: none of them is the default.
    q.defaultYes = count == 1;
    q.text = std::string(text::kPreviousOnPort1) + c.run.port + text::kPreviousOnPort2 + q.started + "、" +
             BytesToDisplay(c.run.product) + " " + BytesToDisplay(c.run.versionBefore) + " → " +
             BytesToDisplay(c.run.imageVersion) + text::kOtherPortAsk1 + Comm1_Port + text::kOtherPortAsk2;
    if (count > 1)
        q.text += text::kOtherPortCount1 + std::to_string(count) + text::kOtherPortCount2 +
                  std::to_string(state_.other_port_asked + 1) + text::kOtherPortCount3;
    run_log_.Note("the adapter runs its loader alone and this port has no unfinished run: offered " +
                  PathText(c.run.file) + " of port " + RunLog::Escape(c.run.port) + " (" +
                  std::to_string(state_.other_port_asked + 1) + " of " + std::to_string(count) + ")");
    state_.previous_restore_only = false;
    state_.previous_question_open = true;
    state_.other_port_question_open = true;
    if (view_.Ask(q)) return;
    // Nobody to ask, or an answer given beforehand that does not take another port's settings
    // (--settings previous): nothing changes.
    state_.previous_question_open = false;
    state_.other_port_question_open = false;
    run_log_.Note("other ports' unfinished runs not taken: nobody to answer; the run ends before anything changes");
    std::string message = std::string(text::kOtherPortOpening1) + Comm1_Port + text::kOtherPortOpening2;
    for (const Candidate& each : state_.other_ports)
        message += "\r\n  " + std::string(text::kPreviousOnPort1) + each.run.port + "（" + DateText(each.run.started) + "）";
    EndRun(RunOutcome::DecisionNeeded, message + "\r\n" + text::kDecisionNeededOtherPort);
}

void Engine::OtherPortRunAnswered(PreviousRunChoice choice) {
    const Candidate& c = state_.other_ports.at(state_.other_port_asked);
    run_log_.Note(std::string("question about ") + PathText(c.run.file) + " of port " + RunLog::Escape(c.run.port) +
                  " answered " +
                  (choice == PreviousRunChoice::Saved     ? "yes (its saved settings)"
                   : choice == PreviousRunChoice::Adapter ? "no"
                                                          : "not now"));
    switch (choice) {
        case PreviousRunChoice::NotNow:
            EndRun(RunOutcome::Declined);
            return;
        case PreviousRunChoice::Adapter:
            if (++state_.other_port_asked < state_.other_ports.size()) {
                state_.other_port_question_due = true;  // asked at the next poll tick
                return;
            }
            // None of them: the update goes on with what the adapter holds, and says so.
            state_.other_ports_declined = true;
            view_.Notice(text::kOtherPortsNotTaken);
            AskVersion();
            return;
        case PreviousRunChoice::Saved: break;
    }
    if (in_gang_ && std::find(claims_->taken.begin(), claims_->taken.end(), c.run.file) != claims_->taken.end()) {
        // Another port of this run took it while the question was open: a journal goes to one
        // port at most, and nothing changes here.
        run_log_.Note("run journal " + PathText(c.run.file) + " not taken: taken by another port of this run meanwhile");
        EndRun(RunOutcome::DecisionNeeded,
               std::string(text::kPreviousNotOffered) + PathText(c.run.file) + "\r\n" + text::kJournalTaken);
        return;
    }
    state_.previous = c.run;
    state_.previous_listing = c.listing;
    state_.previous_backup_sha = c.sha;
    if (in_gang_) claims_->taken.push_back(state_.previous->file);
    state_.settings_from = state_.previous->backup;
    state_.use_previous = true;
    AskVersion();
}

void Engine::PreviousRunAnswered(PreviousRunChoice choice) {
    if (!state_.previous_question_open) return;  // the run ended while the question was open
    state_.previous_question_open = false;
    if (state_.other_port_question_open) {
        state_.other_port_question_open = false;
        try {
            OtherPortRunAnswered(choice);
        } catch (const PortError& e) {
            PortFailed(e);
        }
        return;
    }
    run_log_.Note(std::string("previous-run question answered ") +
                  (choice == PreviousRunChoice::Saved     ? "yes (saved settings)"
                   : choice == PreviousRunChoice::Adapter ? "no (the adapter's own settings)"
                                                          : "not now"));
    try {
        switch (choice) {
            case PreviousRunChoice::NotNow:
                // Not an answer: nothing changes, nothing is discarded.
                EndRun(RunOutcome::Declined);
                return;
            case PreviousRunChoice::Adapter:
                // The journal stays until this run's own takes over at the erase; a run that ends
                // before that leaves it as it was.
                AskVersion();
                return;
            case PreviousRunChoice::Saved: break;
        }
        state_.settings_from = state_.previous->backup;
        if (!state_.previous_restore_only) {
            state_.use_previous = true;
            AskVersion();
            return;
        }
        // The firmware is in already: the saved settings go back alone, without a new erase, once
        // what the adapter holds now is saved.
        if (!SavePreReadBackup()) return;
        view_.backupLine = std::string(text::kBackupLine) + PathText(state_.previous->backup);
        // The backup taken just before, of what the adapter held: named too.
        if (!Backup_file.empty())
            view_.backupLine += std::string("\r\n") + text::kAdapterSettingsSavedLine + PathText(Backup_file);
        view_.backupLine += std::string("\r\n") + text::kJournalLeft;
        ReplaySavedSettings(state_.previous_listing);
    } catch (const PortError& e) {
        PortFailed(e);
    }
}

bool Engine::SavePreReadBackup() {
    if (!SaveAdapterListing(state_.pre_read_reply)) return false;
    run_log_.Note("the adapter's settings before the replay saved: " + PathText(Backup_file));
    return true;
}

void Engine::ReplaySavedSettings(std::string_view listing) {
    Run_mode = RunMode::RestoreSettings;
    restore_product_.reset();
    UseReplyBuffer();
    LoadListing(listing);
    progress_.SetWaiting(false);
    progress_.SetCancellable(false);
    progress_.SetShown(true);
    BeginReplay();
}

void Engine::AskVersion() {
    // The question is asked and this tick returns; the timers keep running while it is open
    // (the line poll still notices a port that fails), and the answer comes later through
    // VersionAnswered.
    Question q;
    q.kind = QuestionKind::Version;
    q.currentVersion = BytesToDisplay(Ta_ver);
    q.newVersion = BytesToDisplay(Bpg_ver);
    if (DecidedByVersionPolicy(q)) return;
    version_question_open_ = true;
    // A front end that cannot ask answers "いいえ".
    if (!view_.Ask(q)) VersionAnswered(false);
}

bool Engine::OpenJournal(std::string_view listing) {
    UnfinishedRun run;
    run.product = Ta_id;
    run.versionBefore = Ta_ver;
    run.port = Comm1_Port;
    run.portId = state_.port_id;
    run.twoAreas = DoubleFW_flag != 0;
    run.imagePath = Bpg_filename;
    run.imageVersion = Bpg_ver;
    run.imageSize = header_file_size_;
    run.imageSha256 = state_.image_sha256.empty() ? "-" : state_.image_sha256;
    run.imageCheckedAgainst = checked_against_;
    // The settings this run puts back: a later run must offer those, not the adapter's.
    if (state_.use_previous && state_.previous) {
        run.backup = state_.previous->backup;
        run.backupSha256 = state_.previous_backup_sha;
        // The chain of runs of this one update: where each earlier one stopped.
        run.earlierStops = state_.previous->earlierStops;
        run.earlierStops.push_back(state_.previous->stage);
    } else {
        run.backup = Backup_file;
        run.backupSha256 = Sha256Hex(listing);
    }
    run.started = journal::StartedText(LocalTime(std::chrono::system_clock::now()));
    run.stage = journal::StageText(Stage::EnteringLoader);
    if (data_folder_.empty() || run.backup.empty()) return true;
    const SavedFile saved = journal::Create(data_folder_, run);
    if (!saved.ok) {
        // Without a journal an interrupted run could not offer the settings again: nothing is
        // erased, the same as without a backup.
        run_log_.Note("run journal not written: " + saved.reason);
        EndRunWithMessage(Backups::FailureText(saved.reason, PathText(data_folder_ / journal::kFolder)),
                          RunOutcome::BackupFailed);
        return false;
    }
    state_.journal = run;
    run_log_.Note("run journal written: " + PathText(run.file));
    return true;
}

void Engine::JournalStage(Stage reached) {
    const char* stage = journal::StageText(reached);
    if (!state_.journal || stage == nullptr || state_.journal->stage == stage) return;
    state_.journal->stage = stage;
    const SavedFile saved = journal::Update(*state_.journal);
    run_log_.Note(saved.ok ? std::string("run journal: ") + stage : "run journal not updated: " + saved.reason);
}

void Engine::ClosePreviousRun(const char* why) {
    if (!state_.previous) return;
    const std::string failed = journal::Close(*state_.previous);
    run_log_.Note("earlier run journal " + PathText(state_.previous->file) + " closed (" + why + ")" +
                  (failed.empty() ? std::string() : ", but: " + failed));
    state_.previous.reset();
}

void Engine::DropJournalBeforeErase() {
    if (!state_.journal || Erase_confirmed) return;
    const std::string failed = journal::Close(*state_.journal);
    run_log_.Note("run journal removed: the run ended before the erase" +
                  (failed.empty() ? std::string() : ", but: " + failed));
    state_.journal.reset();
}

std::string Engine::JournalWayOut() const {
    const std::optional<UnfinishedRun>& stays = state_.journal ? state_.journal : state_.previous;
    if (!stays || stays->file.empty()) return {};
    // The file's name alone: `status --close` finds it in the data folder's journal folder, and
    // the names this program gives need no quoting in any shell.
    return std::string("\r\n\r\n") + text::kSettingsDifferWayOut + "\r\n" + text::kCloseJournalCommand +
           PathText(stays->file.filename());
}

void Engine::CloseJournals() {
    if (state_.journal) {
        const std::string failed = journal::Close(*state_.journal);
        run_log_.Note("run journal closed" + (failed.empty() ? std::string() : ", but: " + failed));
        state_.journal.reset();
    }
    ClosePreviousRun("settings back");
}

}  // namespace verup
