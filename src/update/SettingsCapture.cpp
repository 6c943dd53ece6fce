// Phase 4: the adapter's settings listing is gathered into Valbuf and kept for the replay.

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

bool Engine::ListingReplyComplete() {
    if (Recv_cnt <= Val_recvcnt) return false;  // nothing new; the running time-out is left alone
    if (!settings::EndsWithOk(Rbuf, Recv_cnt)) {
        Val_recvcnt = Recv_cnt;
        ArmTimer(TimerId::Tm_timeout, timing::kReply);
        return false;
    }
    return true;
}

void Engine::Comm1Rx_phase4() {
    if (!ListingReplyComplete()) return;
    const std::int32_t listingLength = Recv_cnt - static_cast<std::int32_t>(settings::kReplyEnd.size());
    // The reply as the adapter sent it, for the backup (KeepListing edits it in place).
    const std::string reply(reinterpret_cast<const char*>(Valbuf.data()), static_cast<std::size_t>(listingLength));
    const std::int32_t stored = settings::KeepListing(Valbuf.data(), Valbuf.size(), listingLength);
    if (stored == settings::kInvalidListing) {
        // Damaged on the line: none of it may go back to the adapter as commands. Nothing has
        // been erased yet, so the run ends here and the user can simply try again.
        EndRunWithMessage(text::kBadResponse);
        return;
    }
    Val_recvcnt = stored;
    UseReplyBuffer();
    if (state_.pre_reading) {
        // Read before a question or a restore: nothing has changed on the adapter yet.
        state_.pre_reading = false;
        PreReadDone(ListingAsSent(reply));
        return;
    }
    if (!SettingsCaptured(reply)) return;  // saved on disk before the loader, or the run ends
    if (DoubleFW_flag) Step(kPhaseSwitchArea, timing::kReply, cmd::kRestart);
    else Step(kPhaseEnterLoader, timing::kReply, LoaderEntryCommand());
    progress_.SetWaiting(false);
}

std::string Engine::LoaderEntryCommand() const {
    return Ta_ver.find("0.0") != std::string::npos ? cmd::kLoaderShort : cmd::kLoaderLong;
}

}  // namespace verup
