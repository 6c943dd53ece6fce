// The run journal in the update: written once the erase is confirmed, moved on at every stage,
// closed when the settings are back; and the next run's offer of the settings an unfinished run
// had saved.

#include <algorithm>
#include <chrono>

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Journal.h"
#include "update/Sha256.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

std::vector<UnfinishedRun> ListUnfinishedRuns(const fs::path& dataFolder, std::vector<std::string>* ignored) {
    return journal::List(dataFolder, ignored);
}

void Engine::LoadListing(std::string_view listing) {
    std::fill(Valbuf.begin(), Valbuf.end(), 0);
    std::copy(listing.begin(), listing.end(), Valbuf.begin());
    // The same closing commands as a captured listing gets, and the same first-line edit where the
    // first line is the adapter's mode line; a line written by hand there ("ATS10=255") goes out
    // as it stands.
    Val_recvcnt = settings::StoreListing(Valbuf.data(), Valbuf.size(), static_cast<std::int32_t>(listing.size()),
                                         settings::FirstLineHasModes(listing));
}

void Engine::HashImage() {
    image_sha256_ = "-";
    const BoundedRead read = ReadRegularFile(fs::u8path(Bpg_filename), static_cast<std::size_t>(header_file_size_));
    if (read.ok && static_cast<std::int64_t>(read.bytes.size()) == header_file_size_) {
        image_sha256_ = Sha256Hex(read.bytes);
    } else {
        run_log_.Note("image not hashed: " + (read.reason.empty() ? std::string("changed or unreadable") : read.reason));
    }
}

bool Engine::OfferPreviousRun() {
    if (data_folder_.empty()) return false;
    std::vector<std::string> ignored;
    std::vector<UnfinishedRun> runs = journal::List(data_folder_, &ignored);
    for (const auto& why : ignored) run_log_.Note("run journal ignored: " + why);
    // The newest unfinished run of this product (the list is oldest first).
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->product != Ta_id) continue;
        const ReadSettings read = ReadSettingsFile(it->backup, static_cast<std::size_t>(settings::kListingLimit));
        std::string listing = read.ok ? ListingForRestore(read.bytes) : std::string();
        if (!read.ok || listing.empty() || listing.size() > static_cast<std::size_t>(settings::kListingLimit)) {
            // Settings that cannot go back are not offered; the journal stays for the user to see.
            run_log_.Note("run journal " + PathText(it->file) + " not offered: its backup " + PathText(it->backup) +
                          " cannot be used" + (read.reason.empty() ? std::string() : ": " + read.reason));
            continue;
        }
        previous_ = *it;
        previous_listing_ = std::move(listing);
        break;
    }
    if (!previous_) return false;
    previous_restore_only_ = previous_->imageVersion == Ta_ver;
    run_log_.Note("unfinished run found: " + PathText(previous_->file) + " (stage " + previous_->stage + ", backup " +
                  PathText(previous_->backup) + ")");
    std::string question;
    if (previous_restore_only_) {
        question = std::string(text::kPreviousRestore1) + BytesToDisplay(Ta_ver) + text::kPreviousRestore2;
    } else {
        std::string when = previous_->started;
        std::replace(when.begin(), when.end(), '-', '/');
        question = text::kPreviousRun1 + when + "、" + BytesToDisplay(previous_->product) + " " +
                   BytesToDisplay(previous_->versionBefore) + " → " + BytesToDisplay(previous_->imageVersion) +
                   text::kPreviousRun2;
    }
    previous_question_open_ = true;
    if (!view_.PreviousRunAsk(question)) {
        // No way to ask: the saved settings, the user's last known good ones.
        PreviousRunAnswered(true);
    }
    return true;
}

void Engine::PreviousRunAnswered(bool yes) {
    if (!previous_question_open_) return;  // the run ended while the question was open
    previous_question_open_ = false;
    run_log_.Note(std::string("previous-run question answered ") + (yes ? "yes" : "no"));
    try {
        if (!yes) {
            ClosePreviousRun("declined");
            AskVersion();
            return;
        }
        if (!previous_restore_only_) {
            use_previous_ = true;
            AskVersion();
            return;
        }
        // The firmware is in already: the saved settings go back alone, without a new erase.
        Run_mode = RunMode::RestoreSettings;
        restore_product_.reset();
        UseReplyBuffer();
        LoadListing(previous_listing_);
        view_.backupLine = std::string(text::kBackupLine) + PathText(previous_->backup) + "\r\n" + text::kJournalLeft;
        view_.StatusSetGaugeVisible(true);
        view_.StatusSetMessage2Visible(false);
        view_.StatusSetCancelEnabled(false);
        view_.StatusShow();
        BeginReplay();
    } catch (const PortError& e) {
        PortFailed(e);
    }
}

void Engine::AskVersion() {
    // The question is asked and this tick returns; the timers keep running while it is open
    // (the line poll still notices a port that fails), and the answer comes later through
    // VersionAnswered.
    version_question_open_ = true;
    view_.VerAsk();
}

void Engine::OpenJournal() {
    UnfinishedRun run;
    run.product = Ta_id;
    run.versionBefore = Ta_ver;
    run.imagePath = Bpg_filename;
    run.imageVersion = Bpg_ver;
    run.imageSize = header_file_size_;
    run.imageSha256 = image_sha256_.empty() ? "-" : image_sha256_;
    // The settings this run puts back: a later run must offer those, not the adapter's.
    run.backup = use_previous_ && previous_ ? previous_->backup : Backup_file;
    run.started = journal::StartedText(LocalTime(std::chrono::system_clock::now()));
    run.stage = journal::kStageErase;
    if (data_folder_.empty() || run.backup.empty()) return;
    const SavedFile saved = journal::Create(data_folder_, run);
    if (!saved.ok) {
        // The backup is on disk and named by every failure message; the run goes on.
        run_log_.Note("run journal not written: " + saved.reason);
        return;
    }
    journal_ = run;
    run_log_.Note("run journal written: " + PathText(run.file));
}

void Engine::JournalStage(const char* stage) {
    if (!journal_ || journal_->stage == stage) return;
    journal_->stage = stage;
    const SavedFile saved = journal::Update(*journal_);
    run_log_.Note(saved.ok ? std::string("run journal: ") + stage : "run journal not updated: " + saved.reason);
}

void Engine::ClosePreviousRun(const char* why) {
    if (!previous_) return;
    const std::string failed = journal::Close(*previous_);
    run_log_.Note("earlier run journal " + PathText(previous_->file) + " closed (" + why + ")" +
                  (failed.empty() ? std::string() : ", but: " + failed));
    previous_.reset();
}

void Engine::CloseJournals() {
    if (journal_) {
        const std::string failed = journal::Close(*journal_);
        run_log_.Note("run journal closed" + (failed.empty() ? std::string() : ", but: " + failed));
        journal_.reset();
    }
    if (use_previous_ || Run_mode == RunMode::RestoreSettings) ClosePreviousRun("settings back");
}

}  // namespace verup
