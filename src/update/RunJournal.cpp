// The engine's questions about unfinished runs: the offer of the settings an unfinished run had
// saved, its answers, and this run's journal opened before the loader. The records themselves
// (which journals are found, which are offered, the claim, the writing and closing) are
// UnfinishedRuns' (update/UnfinishedRuns.h); here is what the run does with them at its phases.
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

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Journal.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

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
    std::copy(unfinished_.PreviousListing().begin(), unfinished_.PreviousListing().end(), saved.begin());
    const std::int32_t savedLength =
        settings::StoreListing(saved.data(), saved.size(), static_cast<std::int32_t>(unfinished_.PreviousListing().size()),
                               settings::FirstLineHasModes(unfinished_.PreviousListing()));
    const auto savedLines =
        settings::ListingLines({reinterpret_cast<const char*>(saved.data()), static_cast<std::size_t>(savedLength)});
    const auto adapterLines = settings::ListingLines(
        {reinterpret_cast<const char*>(Valbuf.data()), static_cast<std::size_t>(std::max(0, Val_recvcnt))});
    if (!savedLines.empty() && savedLines == adapterLines) {
        run_log_.Note("the adapter holds the settings of " + PathText(PreviousRun()->backup) + ": nothing to put back");
        // Its firmware in place too: nothing is left of it. Otherwise this run's own journal takes
        // it over at the erase.
        if (Ta_ver == PreviousRun()->imageVersion) ClosePreviousRun("its firmware and settings are in place");
        AskVersion();
        return;
    }
    AskPreviousRun();
}

void Engine::AskPreviousRun() {
    const std::string version = BytesToDisplay(Ta_ver);
    const bool restoreOnly = Ta_ver == PreviousRun()->imageVersion;
    const bool loaderOnly = UnfinishedRuns::LoaderOnly(Ta_ver);
    // The version it had before that update, with other settings: it may be another adapter of
    // the product, put on this port since. Not so for an adapter with two firmware areas that
    // was erased: it starts its other area, which reports that very version.
    const bool fellBackToOtherArea =
        PreviousRun()->twoAreas && DoubleFW_flag && PreviousRun()->stage != journal::kStageLoader;
    const bool maybeAnother = !loaderOnly && Ta_ver == PreviousRun()->versionBefore && !fellBackToOtherArea;
    Question q;
    q.kind = QuestionKind::PreviousRun;
    q.port = PreviousRun()->portKnown ? PreviousRun()->port : std::string();
    q.started = UnfinishedRuns::DateText(PreviousRun()->started);
    q.restoreOnly = restoreOnly;
    q.defaultYes = !maybeAnother;
    std::string opening = PreviousRun()->portKnown
                              ? std::string(text::kPreviousOnPort1) + PreviousRun()->port + text::kPreviousOnPort2
                              : std::string(text::kPreviousPortUnknown);
    opening += q.started + "、" + BytesToDisplay(PreviousRun()->product) + " " + BytesToDisplay(PreviousRun()->versionBefore) +
               " → " + BytesToDisplay(PreviousRun()->imageVersion);
    q.text = opening + (restoreOnly ? text::kPreviousRestore1 + version + text::kPreviousRestore2 : text::kPreviousRun2);
    if (maybeAnother) q.text += text::kPreviousOtherAdapter1 + version + text::kPreviousOtherAdapter2;
    const std::string loop = UnfinishedRuns::LoopWarning(*PreviousRun());
    q.text += loop;
    if (!loop.empty()) run_log_.Note("the unfinished update stopped " + std::to_string(StopsAtTheSameStage(*PreviousRun())) +
                                     " times in a row at stage " + PreviousRun()->stage);
    state_.previous_restore_only = restoreOnly;
    state_.previous_question_open = true;
    if (view_.Ask(q)) return;
    // Nobody to ask: nothing changes, whatever the adapter runs (one with its loader alone may
    // be another adapter of the product as well; the loader cannot tell).
    state_.previous_question_open = false;
    run_log_.Note("previous-run question not asked: nobody to answer it; the run ends before anything changes");
    EndRun(RunOutcome::DecisionNeeded, opening + text::kPreviousNotFinished + "\r\n" + text::kDecisionNeeded + loop);
}

void Engine::AskOtherPortRun() {
    const UnfinishedRuns::Candidate& c = unfinished_.OtherPorts().at(state_.other_port_asked);
    const std::size_t count = unfinished_.OtherPorts().size();
    Question q;
    q.kind = QuestionKind::PreviousRun;
    q.port = c.run.port;
    q.started = UnfinishedRuns::DateText(c.run.started);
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
    for (const UnfinishedRuns::Candidate& each : unfinished_.OtherPorts())
        message += "\r\n  " + std::string(text::kPreviousOnPort1) + each.run.port + "（" + UnfinishedRuns::DateText(each.run.started) + "）";
    EndRun(RunOutcome::DecisionNeeded, message + "\r\n" + text::kDecisionNeededOtherPort);
}

void Engine::OtherPortRunAnswered(PreviousRunChoice choice) {
    const UnfinishedRuns::Candidate& c = unfinished_.OtherPorts().at(state_.other_port_asked);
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
            if (++state_.other_port_asked < unfinished_.OtherPorts().size()) {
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
    if (!unfinished_.ClaimOtherPort(state_.other_port_asked)) {
        // Another port of this run took it while the question was open: nothing changes here.
        EndRun(RunOutcome::DecisionNeeded,
               std::string(text::kPreviousNotOffered) + PathText(c.run.file) + "\r\n" + text::kJournalTaken);
        return;
    }
    state_.settings_from = PreviousRun()->backup;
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
        state_.settings_from = PreviousRun()->backup;
        if (!state_.previous_restore_only) {
            state_.use_previous = true;
            AskVersion();
            return;
        }
        // The firmware is in already: the saved settings go back alone, without a new erase, once
        // what the adapter holds now is saved.
        if (!SavePreReadBackup()) return;
        view_.backupLine = std::string(text::kBackupLine) + PathText(PreviousRun()->backup);
        // The backup taken just before, of what the adapter held: named too.
        if (!Backup_file.empty())
            view_.backupLine += std::string("\r\n") + text::kAdapterSettingsSavedLine + PathText(Backup_file);
        view_.backupLine += std::string("\r\n") + text::kJournalLeft;
        ReplaySavedSettings(unfinished_.PreviousListing());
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
    run.twoAreas = DoubleFW_flag != 0;
    run.imagePath = Bpg_filename;
    run.imageVersion = Bpg_ver;
    run.imageSize = header_file_size_;
    run.imageSha256 = state_.image_sha256.empty() ? "-" : state_.image_sha256;
    run.imageCheckedAgainst = checked_against_;
    const std::optional<std::string> failed =
        unfinished_.Open(data_folder_, std::move(run), state_.use_previous, Backup_file, listing);
    if (failed) {
        // Without a journal an interrupted run could not offer the settings again: nothing is
        // erased, the same as without a backup.
        EndRunWithMessage(Backups::FailureText(*failed, PathText(data_folder_ / journal::kFolder)),
                          RunOutcome::BackupFailed);
        return false;
    }
    return true;
}

}  // namespace verup
