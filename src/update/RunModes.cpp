// The command line's runs over the update's own phases: identification alone, the settings
// backup, and the restore of a saved listing; and what every run does with the captured listing.

#include <algorithm>
#include <chrono>

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

bool Engine::StartIdentify(const std::string& portName, int baud, int startReplyMs) {
    Run_mode = RunMode::Identify;
    restore_product_.reset();
    backup_target_.clear();
    BeginRunLog("identify, port " + portName + " at " + std::to_string(baud) + " bit/s");
    return BeginRun(portName, baud, startReplyMs);
}

bool Engine::StartSettingsBackup(const std::string& portName, int baud, const fs::path& file) {
    Run_mode = RunMode::BackupSettings;
    restore_product_.reset();
    backup_target_ = file;
    BeginRunLog("settings backup, port " + portName + " at " + std::to_string(baud) + " bit/s" +
                (file.empty() ? std::string() : ", to " + PathText(file)));
    return BeginRun(portName, baud, timing::kStartReply);
}

bool Engine::StartSettingsRestore(std::string_view listing, const std::optional<std::string>& product,
                                  const std::string& portName, int baud) {
    Run_mode = RunMode::RestoreSettings;
    Run_outcome = RunOutcome::Running;
    backup_target_.clear();
    restore_product_ = product;
    // The replay's own rule on the size, whoever gave the listing: the replay buffer holds what a
    // capture can hold, and no more. Its lines were judged where the listing was read (the
    // settings file of restore-settings, the offered backup); what the engine is given goes out
    // as given, and an empty listing reads the adapter's back and ends.
    if (CheckReplayableListing(listing).tooLarge) {
        RefuseStart(RunOutcome::ImageRefused, text::kSettingsFileTooLarge, text::kCapSelect);
        return false;
    }
    // Sent once the adapter is identified and what it holds is saved.
    restore_listing_ = std::string(listing);
    UseReplyBuffer();
    BeginRunLog("settings restore, " + std::to_string(listing.size()) + " bytes" +
                (product ? ", for product " + *product : std::string(", product not checked")) + ", port " +
                portName + " at " + std::to_string(baud) + " bit/s");
    return BeginRun(portName, baud, timing::kStartReply);
}

void Engine::AdapterIdentified() {
    run_log_.Note("adapter: product " + RunLog::Escape(Ta_id) + ", version " + RunLog::Escape(Ta_ver) +
                  (DoubleFW_flag ? ", two firmware areas" : ""));
    switch (Run_mode) {
        case RunMode::Identify:
            EndRun(RunOutcome::Done);
            return;
        case RunMode::BackupSettings:
            BeginCapture();
            return;
        case RunMode::RestoreSettings:
            if (restore_product_ && SafeNamePart(Ta_id) != *restore_product_) {
                EndRun(RunOutcome::WrongProduct, std::string(text::kWrongProduct) + "\r\n" + text::kBackupProduct +
                                                     *restore_product_ + "\r\n" + text::kAdapterProduct +
                                                     BytesToDisplay(Ta_id));
                return;
            }
            // What the adapter holds is read and saved before anything goes over it (PreReadDone).
            state_.pre_reading = true;
            BeginCapture();
            return;
        case RunMode::Update: break;
    }
}

void Engine::BeginCapture() {
    Val_recvcnt = 5;
    Rbuf = Valbuf.data();
    Rbuf_maxlen = kValbufLimit;
    Step(kPhaseCaptureSettings, timing::kListingReply, cmd::kListSettings);
}

std::string_view Engine::ListingAsSent(std::string_view reply) const {
    if (Val_recvcnt <= 0) return {};
    const std::int32_t first = settings::FirstCommandLine(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                                          static_cast<std::int32_t>(reply.size()));
    return reply.substr(static_cast<std::size_t>(first < 0 ? 0 : first),
                        static_cast<std::size_t>(Val_recvcnt) - settings::kClosingCommands.size());
}

bool Engine::SaveAdapterListing(std::string_view listing) {
    const Backups::Saved saved = backups_.SaveNew(data_folder_, Ta_id, Ta_ver, listing);
    if (!saved.ok) {
        // Nothing is erased or replayed without a backup on disk: the run ends here.
        EndRunWithMessage(saved.failure, RunOutcome::BackupFailed);
        return false;
    }
    Backup_file = saved.file;
    return true;
}

bool Engine::SettingsCaptured(std::string_view reply) {
    // The listing as kept for the replay, before the first-line edit and the closing commands:
    // the very bytes the adapter sent for it.
    const std::string_view listing = ListingAsSent(reply);
    if (Run_mode == RunMode::BackupSettings && !backup_target_.empty()) {
        const Backups::Saved saved = backups_.SaveAs(backup_target_, data_folder_, listing);
        if (!saved.ok) {
            EndRunWithMessage(saved.failure, RunOutcome::BackupFailed);
            return false;
        }
        Backup_file = saved.file;
    } else if (!SaveAdapterListing(listing)) {
        return false;
    }
    if (Run_mode == RunMode::BackupSettings) {
        EndRun(RunOutcome::Done, std::string(text::kBackupSaved) + "\r\n" + PathText(Backup_file), text::kCapDone,
               Icon::Information);
        return false;
    }
    if (Run_mode == RunMode::Update && state_.use_previous) {
        // Today's listing is kept on disk as every run keeps it; the settings saved by the
        // unfinished earlier run are the ones that go back.
        LoadListing(unfinished_.PreviousListing());
        run_log_.Note("settings to put back: " + PathText(PreviousRun()->backup) + " (" +
                      std::to_string(unfinished_.PreviousListing().size()) + " bytes)");
    }
    // No journal, no loader: an interrupted run must be able to offer these settings again.
    return OpenJournal(listing);
}

}  // namespace verup
