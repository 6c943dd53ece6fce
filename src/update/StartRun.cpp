// The main window's part of a run: defaults at creation and the start button.

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "update/Engine.h"
#include "image/ImageDigest.h"
#include "platform/SystemLibraries.h"
#include "update/Texts.h"

namespace verup {

void Engine::FormCreate() {
    Rbuf = Buf.data();
    Rbuf_maxlen = kBufLimit;
    Comm_phase = kPhaseIdle;
    Val_recvcnt = 0;
    Bpg_filename.clear();
    Comm1_Open_flag = 0;
    Comm1_TX_flag = 0;
    Comm1_CTS_flag = 0;
    SetTimer(TimerId::Timer2, timing::kIdleTick);  // the phase tick's design interval; harmless in phase 0
}

std::string ImageErrorText(const ImageReadResult& r) {
    switch (r.error) {
        case ImageReadError::Open: {
            const char* said = r.systemError == ENOENT || r.systemError == ENOTDIR ? text::kImageNotFound
                               : r.systemError == EACCES || r.systemError == EPERM  ? text::kImageNoAccess
                                                                                     : nullptr;
            if (said == nullptr) return std::string(text::kImageOpenFailed) + "\r\n" + r.reason;
            return std::string(text::kImageOpenFailed) + "\r\n" + said + " (" + r.reason + ")";
        }
        case ImageReadError::Short: return std::string(text::kImageReadFailed) + "\r\n" + text::kImageShort;
        case ImageReadError::TooLarge: return text::kImageTooLarge;
        case ImageReadError::NoPayload: return text::kImageNoPayload;
        case ImageReadError::NotAFile: {
            // Said as a settings file that is not one is: the name and what it leads to.
            const char* kind = text::kIsNotRegular;
            switch (r.kind) {
                case ImageFileKind::Folder: kind = text::kIsFolder; break;
                case ImageFileKind::Fifo: kind = text::kIsFifo; break;
                case ImageFileKind::Device: kind = text::kIsDevice; break;
                case ImageFileKind::Socket: kind = text::kIsSocket; break;
                case ImageFileKind::Regular:
                case ImageFileKind::Other: break;
            }
            return std::string(text::kImageReadFailed) + "\r\n" + r.path + ": " + kind;
        }
        default: return std::string(text::kImageReadFailed) + "\r\n" + r.reason;
    }
}

std::string ImageRefusalText(const ImageReadResult& r, const ImageTrust& trust, DigestCheck* result) {
    if (!HeaderTextsPrintable(r.header)) {
        std::string message = text::kImageHeaderUnprintable;
        message += std::string("\r\n") + text::kImageHeaderVersion + EscapedHeaderText(r.header.ver);
        message += std::string("\r\n") + text::kImageHeaderProduct + EscapedHeaderText(r.header.id);
        return message;
    }
    const DigestCheck check =
        CheckImageDigest(r.path, r.sha256, trust.sha256, trust.siteList ? *trust.siteList : DefaultSiteList());
    if (result != nullptr) *result = check;
    const std::string actual = std::string(text::kDigestActual) + ShortDigest(check.sha256);
    switch (check.verdict) {
        case DigestVerdict::Match: return {};
        case DigestVerdict::Mismatch:
            return std::string(text::kImageDigestMismatch) + "\r\n" + text::kDigestList + check.reference + "\r\n" +
                   text::kDigestExpected + ShortDigest(check.expected) + "\r\n" + actual;
        case DigestVerdict::NotApproved:
            return std::string(text::kImageNotApproved) + "\r\n" + text::kDigestList + check.reference + "\r\n" + actual;
        case DigestVerdict::BadOption: return text::kImageBadDigestOption;
        case DigestVerdict::NoReference:
            // Loaded unchecked only on a person's word for these very bytes, or the option's.
            if (trust.allowUnverified || (!trust.acceptedSha256.empty() && trust.acceptedSha256 == r.sha256)) return {};
            return std::string(text::kImageUnverified) + "\r\n" + text::kDigestSize + std::to_string(r.fileSize) +
                   text::kDigestBytes + "\r\n" + text::kDigestActual + check.sha256;
    }
    return text::kImageUnverified;
}

std::optional<UnverifiedImage> ImageWithoutReference(const std::string& imagePath) {
    // The common case, an image with its list, costs no read here: the run reads and compares it.
    if (HasDigestReference(imagePath, "", DefaultSiteList())) return std::nullopt;
    const ImageReadResult r = ReadImageFile(imagePath, true, false);
    if (!r.ok() || !HeaderTextsPrintable(r.header)) return std::nullopt;
    UnverifiedImage u;
    u.size = r.fileSize;
    u.sha256 = r.sha256;
    u.question = std::string(text::kImageUnverifiedQuestion) + "\r\n\r\n" + text::kDigestSize + std::to_string(r.fileSize) +
                 text::kDigestBytes + "\r\n" + text::kDigestActual + r.sha256 + "\r\n\r\n" + text::kImageUnverifiedAsk;
    return u;
}

bool Engine::CheckImageBeforeThePort(const ImageReadResult& r) {
    checked_sha256_ = r.sha256;
    checked_against_.clear();
    DigestCheck check;
    const std::string refused = ImageRefusalText(r, image_trust_, &check);
    if (!refused.empty()) {
        RefuseStart(RunOutcome::ImageRefused, refused, text::kCapSelect);
        return false;
    }
    if (check.ok()) checked_against_ = check.reference;
    return true;
}

bool Engine::ReadImageHeaderIntoRecord() {
    // The whole file is read for its digest, which must match its reference before any port
    // opens; nothing of the payload is kept yet (a large wrong file costs no memory).
    ImageReadResult r = ReadImageFile(Bpg_filename, true, false);
    if (!r.ok()) {
        // A file that opens but holds no program is the wrong choice of file, said as such; the
        // failures to read a file give the system's words under the application's title.
        RefuseStart(RunOutcome::ImageRefused, ImageErrorText(r),
                    r.error == ImageReadError::NoPayload ? text::kCapSelect : text::kAppTitle);
        return false;
    }
    if (!CheckImageBeforeThePort(r)) return false;
    Bpg_ver = r.header.ver;
    Bpg_id = r.header.id;
    Bpg_sadr = r.header.sadr;
    Bpg_filesize = r.header.filesize;
    Bpg_size = r.header.size;
    Send_cnt = r.header.size;
    header_raw_ = r.raw;
    header_file_size_ = r.fileSize;
    Bpg_file.Release();
    return true;
}

bool Engine::ReadPayloadIntoRecord() {
    ImageReadResult r = ReadImageFile(Bpg_filename, true);
    // The bytes kept for the transfer must be those whose digest was checked at "実行".
    if (r.ok() && (r.raw != header_raw_ || r.fileSize != header_file_size_ || r.sha256 != checked_sha256_)) {
        // Another file now, or the same one rewritten: its bytes are not the ones the user
        // confirmed, so nothing of it goes to the adapter.
        r.error = ImageReadError::Read;
        r.reason = text::kImageChanged;
    }
    if (!r.ok()) {
        EndRun(RunOutcome::ImageRefused, ImageErrorText(r), text::kAppTitle);
        return false;
    }
    Bpg_file.Assign(std::move(r.payload));
    // The digest of the very bytes that go to the adapter, read in the same pass: the journal's
    // name of the image.
    state_.image_sha256 = std::move(r.sha256);
    return true;
}

bool Engine::Bt_jikkouClick(const std::string& imagePath, const std::string& portName, int baud) {
    Run_mode = RunMode::Update;
    Run_outcome = RunOutcome::Running;
    Bpg_filename = imagePath;
    if (imagePath.empty()) {
        RefuseStart(RunOutcome::ImageRefused, text::kNoFileName, text::kCapSelect);
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::u8path(Bpg_filename), ec)) {
        RefuseStart(RunOutcome::ImageRefused, text::kFileNotFound, text::kCapSelect);
        return false;
    }
    if (!ReadImageHeaderIntoRecord()) {
        Run_outcome = RunOutcome::ImageRefused;
        return false;
    }
    BeginRunLog("update, image " + Bpg_filename + " (version " + RunLog::Escape(Bpg_ver) + ", product " +
                RunLog::Escape(Bpg_id) + ", " + std::to_string(Bpg_size) + " payload bytes)");
    // A laptop on its battery may still go to sleep or go flat in the middle: said before the
    // version question, as a notice (the run goes on).
    if (keep_awake_ && keep_awake_->OnBattery().value_or(false)) {
        run_log_.Note("the host runs on its battery");
        view_.Notice(text::kOnBattery);
    }
    run_log_.Note("image SHA-256 " + checked_sha256_ +
                  (checked_against_.empty() ? std::string(", not checked: no digest list names it; loaded on ") +
                                                  (image_trust_.allowUnverified ? "--allow-unverified" : "the user's yes")
                                            : ", checked against " + checked_against_));
    return BeginRun(portName, baud, timing::kStartReply);
}

void Engine::BeginRunLog(const std::string& what) {
    run_log_.End();
    if (!run_log_enabled_) return;
    if (data_folder_.empty()) return;
    if (!run_log_.Begin(data_folder_ / "logs")) return;
    run_log_.Note("run: " + what);
    // On Windows: whether the timers get their 1 ms tick (winmm.dll from the system folder), or
    // why the run goes with the system's default tick and a slower transfer.
    if (const std::string tick = syslib::TimerPeriodNote(); !tick.empty()) run_log_.Note("system timer: " + tick);
}

bool Engine::BeginRun(const std::string& portName, int baud, int startReplyMs) {
    Run_outcome = RunOutcome::Running;
    Erase_confirmed = 0;
    Settings_verified = -1;
    Backup_file.clear();
    state_ = RunState{};
    unfinished_.Reset();
    view_.backupLine.clear();
    logged_phase_ = kPhaseIdle;
    Comm1_Port = portName;
    Comm1_BaudRate = baud;
    // The port is the run's from here to its end, the restarts' closed spells included.
    if (Comm1Lock()) Comm1Open();
    if (!Comm1_Open_flag) {
        // The system's reason on a line of its own, and what to do where that is known.
        std::string message = text::kPortUnusable;
        if (!Comm1_OpenError.empty()) message += "\r\n" + Comm1_OpenError;
        EndRun(RunOutcome::PortUnusable, message, text::kCapError, Icon::Error, false, LineFailure::PortNotOpened);
        return false;
    }

    view_.RunStarted();
    Comm_phase = kPhaseStart;
    Ident_retrycnt = 0;
    Version_askcnt = 0;
    CommRbufClear();
    Msg_timeout = text::kNoResponse;
    Msg_timeout2 = text::kBadResponse;
    SetTimer(TimerId::Tm_timeout, 0);
    SetTimer(TimerId::Timer1, 0);
    SetTimer(TimerId::Timer2, 0);
    try {
        SendString(cmd::kStart);
    } catch (const PortError& e) {
        PortFailed(e);
        return false;
    }
    SetTimer(TimerId::Tm_timeout, startReplyMs);
    SetTimer(TimerId::Timer1, timing::kPollTick);
    SetTimer(TimerId::Timer2, timing::kPhaseTick);
    LogPhase();
    return true;
}

void Engine::CancelConfirmed() {
    if (!RunActive()) return;
    // From the erase on the adapter has no working firmware: say so, and where its settings are
    // kept (the backup line is added to the message). Before it, the run just ends.
    EndRun(RunOutcome::Cancelled,
           Erase_confirmed ? std::string(text::kCancelled) + "\r\n" + text::kCancelledNoFirmware : std::string());
}

}  // namespace verup
