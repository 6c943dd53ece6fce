// The unfinished-run records of a run (update/UnfinishedRuns.h): the journals found for this
// port and for others, the claim among the ports of one run, this run's own journal from the
// loader's entry to its close, and the records closed on purpose (`status --close`).

#include "update/UnfinishedRuns.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "files/Files.h"
#include "image/Sha256.h"
#include "serial/PortKey.h"
#include "serial/PortList.h"
#include "update/Journal.h"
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

bool UnfinishedRuns::LoaderOnly(std::string_view version) { return version == kLoaderOnlyVersion; }

std::string UnfinishedRuns::DateText(std::string started) {
    std::replace(started.begin(), started.end(), '-', '/');
    return started;
}

// Said so that nobody resumes for ever an adapter that cannot be finished.
std::string UnfinishedRuns::LoopWarning(const UnfinishedRun& run) {
    const int n = StopsAtTheSameStage(run);
    if (n < kResumeLoopWarning) return {};
    return std::string(text::kResumeLoop1) + std::to_string(n) + text::kResumeLoop2 + run.stage + text::kResumeLoop3;
}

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

bool UnfinishedRuns::OnThisPort(const UnfinishedRun& run) const {
    if (!run.portKnown) return false;
    // A USB adapter keeps its identity under another name; another adapter under the same name
    // has another identity.
    if (!run.portId.empty() && !run_.port_id.empty()) return run.portId == run_.port_id;
    return SamePort(run.port, run_.port);
}

bool UnfinishedRuns::Find(const fs::path& dataFolder, const std::string& port, std::string_view product,
                          bool loaderOnly) {
    if (dataFolder.empty()) return false;
    run_.port = port;
    run_.port_id = port_identity_ ? port_identity_(port) : StablePortIdentity(port);
    log_.Note("port identity: " + (run_.port_id.empty() ? std::string("none") : RunLog::Escape(run_.port_id)));
    std::vector<std::string> ignored;
    std::vector<UnfinishedRun> runs = journal::List(dataFolder, &ignored);
    for (const auto& why : ignored) log_.Note("run journal ignored: " + why);
    std::optional<UnfinishedRun> portUnknown;
    std::string portUnknownListing, portUnknownSha;
    // The newest unfinished run of this product on this port (the list is oldest first).
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->product != product) continue;
        const std::string when = DateText(it->started);
        if (Taken(it->file)) {
            log_.Note("run journal " + PathText(it->file) + " not offered: taken by another port of this run");
            if (it->portKnown && !OnThisPort(*it)) {
                view_.Notice(std::string(text::kPreviousOtherPort) + it->port + "（" + when + "）");
            } else {
                view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + text::kJournalTaken);
            }
            continue;
        }
        if (it->portKnown && !OnThisPort(*it)) {
            log_.Note("run journal " + PathText(it->file) + " not offered: it is of port " +
                          RunLog::Escape(it->port) + (it->portId.empty() ? "" : " (" + RunLog::Escape(it->portId) + ")"));
            view_.Notice(std::string(text::kPreviousOtherPort) + it->port + "（" + when + "）");
            if (loaderOnly) {
                // The port may have changed: kept for the offer, should this port have no
                // unfinished run of its own.
                Candidate c{*it, {}, {}};
                if (const std::string why = ReadOfferedBackup(*it, dataFolder, &c.listing, &c.sha); !why.empty()) {
                    log_.Note("run journal " + PathText(it->file) + " of another port not offered: " +
                                  PathText(it->backup) + ": " + why);
                    view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + why);
                } else {
                    run_.other_ports.push_back(std::move(c));
                }
            }
            continue;
        }
        if (it->portKnown) run_.journal_of_this_port = true;
        if (!it->portKnown && (in_gang_ || portUnknown)) {
            // Without a port it could belong to any of several adapters: it needs the person in
            // front of one of them, one port at a time.
            log_.Note("run journal " + PathText(it->file) + " not offered: it names no port" +
                          (in_gang_ ? " (several ports at once)" : ""));
            if (in_gang_) view_.Notice(std::string(text::kPreviousOtherPort) + text::kPortUnknown + "（" + when + "）");
            else view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + text::kJournalOlderPortUnknown);
            continue;
        }
        std::string listing, sha;
        int otherLines = 0;
        if (const std::string why = ReadOfferedBackup(*it, dataFolder, &listing, &sha, &otherLines); !why.empty()) {
            // Settings that cannot go back are not offered; the journal stays for the user to see.
            log_.Note("run journal " + PathText(it->file) + " not offered: " + PathText(it->backup) + ": " + why);
            view_.Notice(std::string(text::kPreviousNotOffered) + PathText(it->file) + "\n" + why);
            continue;
        }
        if (otherLines > 0) {
            log_.Note("run journal " + PathText(it->file) + ": its backup is this program's own, with " +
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
        run_.previous = *it;
        run_.previous_listing = std::move(listing);
        run_.previous_backup_sha = std::move(sha);
        break;
    }
    if (!run_.previous && portUnknown) {
        run_.previous = std::move(portUnknown);
        run_.previous_listing = std::move(portUnknownListing);
        run_.previous_backup_sha = std::move(portUnknownSha);
    }
    if (!run_.previous) return false;
    if (in_gang_) claims_->taken.push_back(run_.previous->file);
    log_.Note("unfinished run found: " + PathText(run_.previous->file) + " (stage " + run_.previous->stage + ", port " +
                  (run_.previous->portKnown ? RunLog::Escape(run_.previous->port) : std::string("unknown")) + ", backup " +
                  PathText(run_.previous->backup) + "); the adapter's listing is read first");
    return true;
}

bool UnfinishedRuns::Taken(const fs::path& file) const {
    // Several ports at once share the records out; a run of its own may take one again (a run
    // declined or stopped before the erase leaves it as it was).
    return in_gang_ && std::find(claims_->taken.begin(), claims_->taken.end(), file) != claims_->taken.end();
}

bool UnfinishedRuns::ClaimOtherPort(std::size_t index) {
    const Candidate& c = run_.other_ports.at(index);
    if (Taken(c.run.file)) {
        // Another port of this run took it while the question was open: a journal goes to one
        // port at most.
        log_.Note("run journal " + PathText(c.run.file) + " not taken: taken by another port of this run meanwhile");
        return false;
    }
    run_.previous = c.run;
    run_.previous_listing = c.listing;
    run_.previous_backup_sha = c.sha;
    if (in_gang_) claims_->taken.push_back(run_.previous->file);
    return true;
}

std::optional<std::string> UnfinishedRuns::Open(const fs::path& dataFolder, UnfinishedRun run, bool usePrevious,
                                                const fs::path& backupFile, std::string_view listing) {
    run.portId = run_.port_id;
    // The settings this run puts back: a later run must offer those, not the adapter's.
    if (usePrevious && run_.previous) {
        run.backup = run_.previous->backup;
        run.backupSha256 = run_.previous_backup_sha;
        // The chain of runs of this one update: where each earlier one stopped.
        run.earlierStops = run_.previous->earlierStops;
        run.earlierStops.push_back(run_.previous->stage);
    } else {
        run.backup = backupFile;
        run.backupSha256 = Sha256Hex(listing);
    }
    run.started = journal::StartedText(LocalTime(std::chrono::system_clock::now()));
    run.stage = journal::StageText(Stage::EnteringLoader);
    if (dataFolder.empty() || run.backup.empty()) return std::nullopt;
    const SavedFile saved = journal::Create(dataFolder, run);
    if (!saved.ok) {
        log_.Note("run journal not written: " + saved.reason);
        return saved.reason;
    }
    run_.journal = run;
    log_.Note("run journal written: " + PathText(run.file));
    return std::nullopt;
}

void UnfinishedRuns::Reached(Stage reached) {
    const char* stage = journal::StageText(reached);
    if (!run_.journal || stage == nullptr || run_.journal->stage == stage) return;
    run_.journal->stage = stage;
    const SavedFile saved = journal::Update(*run_.journal);
    log_.Note(saved.ok ? std::string("run journal: ") + stage : "run journal not updated: " + saved.reason);
}

void UnfinishedRuns::ClosePrevious(const char* why) {
    if (!run_.previous) return;
    const std::string failed = journal::Close(*run_.previous);
    log_.Note("earlier run journal " + PathText(run_.previous->file) + " closed (" + why + ")" +
                  (failed.empty() ? std::string() : ", but: " + failed));
    run_.previous.reset();
}

void UnfinishedRuns::DropBeforeErase() {
    if (!run_.journal) return;
    const std::string failed = journal::Close(*run_.journal);
    log_.Note("run journal removed: the run ended before the erase" +
                  (failed.empty() ? std::string() : ", but: " + failed));
    run_.journal.reset();
}

std::string UnfinishedRuns::WayOut() const {
    const std::optional<UnfinishedRun>& stays = run_.journal ? run_.journal : run_.previous;
    if (!stays || stays->file.empty()) return {};
    // The file's name alone: `status --close` finds it in the data folder's journal folder, and
    // the names this program gives need no quoting in any shell.
    return std::string("\r\n\r\n") + text::kSettingsDifferWayOut + "\r\n" + text::kCloseJournalCommand +
           PathText(stays->file.filename());
}

void UnfinishedRuns::CloseAll() {
    if (run_.journal) {
        const std::string failed = journal::Close(*run_.journal);
        log_.Note("run journal closed" + (failed.empty() ? std::string() : ", but: " + failed));
        run_.journal.reset();
    }
    ClosePrevious("settings back");
}

}  // namespace verup
