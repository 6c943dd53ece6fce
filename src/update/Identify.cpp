// Phases 1 to 3: the adapter answers, tells its product ID and version, and the user confirms.

#include "update/Engine.h"
#include "update/ProductId.h"
#include "update/Texts.h"

namespace verup {

std::optional<std::string> ExtractProductId(std::string_view reply) {
    const std::size_t n = reply.size();
    const std::size_t blank = reply.find("\r\n\r\n");
    if (blank == std::string_view::npos) return std::nullopt;
    std::size_t q = blank + 4;
    while (q < n && !(static_cast<unsigned char>(reply[q]) >= 0x21 && static_cast<unsigned char>(reply[q]) <= 0x7E)) ++q;
    if (q >= n) return std::nullopt;
    std::size_t start;
    const std::size_t s = reply.find(' ', q + 1);
    if (s != std::string_view::npos) {
        start = s + 1;
    } else {
        const std::size_t first = reply.find(' ');
        if (first == std::string_view::npos) return std::nullopt;
        start = first + 1;
    }
    std::size_t len = 0;
    while (true) {
        if (start + len >= n) {
            // The ID runs into the end of what was received: text followed the final "OK" and
            // the word may be cut off, so it is not trusted.
            return std::nullopt;
        }
        const char c = reply[start + len];
        if (c == ' ' || c == '\r') break;
        if (++len >= 16) return std::nullopt;
    }
    return std::string(reply.substr(start, len));
}

void Engine::Comm1Rx_phase1() {
    if (Recv_cnt < 6) return;
    if (!RecvContains("OK\r\n")) return;
    Step(kPhaseIdentify, timing::kReply, cmd::kIdent);
}

void Engine::Comm1Rx_phase2() {
    if (!RecvContains("OK\r\n")) return;
    if (Recv_cnt == 6) {
        // The bare result: ask once more with the other form. An adapter that answers that
        // with the bare result too cannot tell its product, so the run ends instead of asking
        // for ever.
        if (Ident_retrycnt >= 1) {
            EndRun(RunOutcome::WrongProduct, text::kWrongProduct);
            return;
        }
        ++Ident_retrycnt;
        Step(kPhaseIdentify, timing::kReply, cmd::kIdentFallback);
        return;
    }
    Rbuf[Recv_cnt] = 0;
    DoubleFW_flag = RecvContains("Firm area : 1") ? 1 : 0;
    const auto id = ExtractProductId(RecvText());
    if (!id) {
        EndRun(RunOutcome::WrongProduct, text::kWrongProduct);
        return;
    }
    Ta_id = *id;
    Step(kPhaseVersion, timing::kReply, cmd::kVersion);
}

bool Engine::ImageFitsAdapter() const {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (Ta_id == Bpg_id) {
        // A version shorter than four characters has no fourth character to judge by: no fit.
        if (Ta_ver.size() < 4 || Bpg_ver.size() < 4) return false;
        const char a = Ta_ver[3];
        const char b = Bpg_ver[3];
        return isDigit(a) ? isDigit(b) : a == b;
    }
    for (const ProductPair& pair : kProductPairs)
        if (Ta_id == pair.adapter && Bpg_id == pair.image) return true;
    if (Ta_id.size() < 4 || Bpg_id.size() < 4) return false;
    return Ta_id.compare(Ta_id.size() - 4, 4, Bpg_id, Bpg_id.size() - 4, 4) == 0;
}

void Engine::Comm1Rx_phase3() {
    if (Recv_cnt < 25) return;
    if (!VersionReplyReady()) return;
    Comm_phase = kPhaseIdle;  // ticks that come while the question is open do nothing
    Rbuf[Recv_cnt] = 0;
    Ta_ver.assign(reinterpret_cast<const char*>(Rbuf) + 2, 4);
    SetTimer(TimerId::Tm_timeout, 0);
    if (Run_mode != RunMode::Update) {
        AdapterIdentified();  // the command line's runs: no image, no question
        return;
    }
    if (!ImageFitsAdapter()) {
        EndRun(RunOutcome::WrongProduct, text::kWrongProduct);
        return;
    }
    // An earlier update on this port that did not finish: the adapter's listing is read first
    // (harmless), then compared with the saved one (PreReadDone); the question, when one is
    // needed, leads to the version question or to the saved settings alone going back.
    if (FindPreviousRun()) {
        state_.pre_reading = true;
        BeginCapture();
        return;
    }
    // The loader alone on a port with no unfinished run of its own: the port may have changed.
    if (OffersOtherPorts()) {
        AskOtherPortRun();
        return;
    }
    AskVersion();
}

void Engine::VersionAnswered(bool yes) {
    if (!version_question_open_) return;  // the run ended while the question was open
    version_question_open_ = false;
    if (!yes) {
        EndRun(RunOutcome::Declined);
        return;
    }
    try {
        // The payload is read only now that the image fits and the user wants it, so a large
        // wrong file costs nothing; it must still be the file whose header was checked.
        if (!ReadPayloadIntoRecord()) return;
        BeginCapture();
    } catch (const PortError& e) {
        PortFailed(e);
    }
}

}  // namespace verup
