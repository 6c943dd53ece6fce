// Phase 4: the adapter's settings listing is gathered into Valbuf and kept for the replay.

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

void Engine::Comm1Rx_phase4() {
    if (Recv_cnt <= Val_recvcnt) return;  // nothing new; the running time-out is left alone
    if (!settings::EndsWithOk(Rbuf, Recv_cnt)) {
        Val_recvcnt = Recv_cnt;
        ArmTimer(TimerId::Tm_timeout, timing::kReply);
        return;
    }
    const std::int32_t listingLength = Recv_cnt - static_cast<std::int32_t>(settings::kReplyEnd.size());
    // The listing as the adapter sent it, before the closing commands and the first-line edit.
    const std::string captured(reinterpret_cast<const char*>(Valbuf.data()), static_cast<std::size_t>(listingLength));
    Val_recvcnt = settings::StoreListing(Valbuf.data(), Valbuf.size(), listingLength);
    UseReplyBuffer();
    if (!SettingsCaptured(captured)) return;  // saved on disk before the loader, or the run ends
    if (DoubleFW_flag) Step(kPhaseSwitchArea, timing::kReply, cmd::kRestart);
    else Step(kPhaseEnterLoader, timing::kReply, LoaderEntryCommand());
    view_.StatusSetMessage2Visible(false);
    view_.StatusSetGaugeVisible(true);
}

std::string Engine::LoaderEntryCommand() const {
    return Ta_ver.find("0.0") != std::string::npos ? cmd::kLoaderShort : cmd::kLoaderLong;
}

}  // namespace verup
