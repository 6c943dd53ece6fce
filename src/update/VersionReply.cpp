// The version replies of phases 3 and 14: judged only when they are shaped as version replies.

#include "update/VersionReply.h"

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

namespace {

bool Printable(char c, bool spaceToo) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x7E && (b > 0x20 || (spaceToo && b == 0x20));
}

}  // namespace

bool VersionReplyShaped(std::string_view reply) {
    if (reply.size() < 7 || reply[0] != '\r' || reply[1] != '\n') return false;
    for (std::size_t i = 2; i < 6; ++i)
        if (!Printable(reply[i], false)) return false;
    if (reply[6] != ' ' && reply[6] != '\r') return false;
    for (std::size_t i = 6; i < reply.size() && reply[i] != '\r'; ++i)
        if (!Printable(reply[i], true)) return false;
    return true;
}

bool Engine::VersionReplyReady() {
    if (VersionReplyShaped(RecvText())) {
        Version_askcnt = 0;
        return true;
    }
    // Noise in front of the reply, or inside it: what stands at the version's place is no
    // version, and judging it would refuse a right file or call a good update failed. Once the
    // reply has ended, the same question is asked again; a reply still not shaped right after
    // kVersionReasks more questions ends the run as an invalid response.
    if (!RecvContains("OK\r\n")) return false;
    if (Version_askcnt >= kVersionReasks) {
        EndRunWithMessage(Msg_timeout2);
        return false;
    }
    ++Version_askcnt;
    Step(static_cast<Phase>(Comm_phase), timing::kReply, cmd::kVersion);
    return false;
}

}  // namespace verup
