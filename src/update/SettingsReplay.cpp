// Phase 15: the kept settings go back to the adapter one line at a time; phase 16 reads them back.

#include <algorithm>

#include "settings/Listing.h"
#include "update/Engine.h"
#include "update/Journal.h"
#include "update/Texts.h"

namespace verup {

void Engine::BeginReplay() {
    Val_sendcnt = 0;
    Comm_phase = kPhaseReplay;
    ConfRestor_flag = 1;
    JournalStage(Stage::RestoringSettings);
    if (Val_recvcnt < 3) {
        // Nothing was captured, so nothing is replayed.
        Verup_complete();
        return;
    }
    progress_.SetPercent(0);
    TellProgress();  // the replay's caption and message
    const char* failed = Run_mode == RunMode::RestoreSettings ? text::kRestoreFailed : text::kReplayFailed;
    Msg_timeout = failed;
    Msg_timeout2 = failed;
    CommRbufClear();
    ArmTimer(TimerId::Tm_timeout, timing::kReplayLine);
    ConfRestor();
}

void Engine::ConfRestor() {
    CommRbufClear();
    SetTimer(TimerId::Tm_timeout, 0);
    Send_retrycnt = 0;
    Replay_draining = 0;
    std::int32_t end = settings::LineEnd(Valbuf.data(), Val_sendcnt, Val_recvcnt);
    // A line that is not a command (a page header of the adapter's listing; a blank line) stays
    // in the backup and is never sent: the adapter would refuse it, or not answer at all. The
    // closing commands come last, so a command always follows.
    while (!settings::IsCommandLine({reinterpret_cast<const char*>(Valbuf.data()) + Val_sendcnt,
                                     static_cast<std::size_t>(end - Val_sendcnt + 1)})) {
        std::string line(reinterpret_cast<const char*>(Valbuf.data()) + Val_sendcnt,
                         static_cast<std::size_t>(end - Val_sendcnt + 1));
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
        if (!line.empty()) {
            run_log_.Note("not replayed (not a command): " + RunLog::Escape(line));
            state_.not_replayed.push_back(line);
        }
        Val_sendcnt = end + 1;
        if (Val_sendcnt >= Val_recvcnt) {
            ReplayNext();
            return;
        }
        end = settings::LineEnd(Valbuf.data(), Val_sendcnt, Val_recvcnt);
    }
    Send_cmd.assign(reinterpret_cast<const char*>(Valbuf.data()) + Val_sendcnt,
                    static_cast<std::size_t>(end - Val_sendcnt + 1));
    SendString(Send_cmd);
    Val_sendcnt = end + 1;
    SetTimer(TimerId::Tm_timeout, timing::kReplayLine);
}

void Engine::ConfRestor_retry() {
    CommRbufClear();
    SetTimer(TimerId::Tm_timeout, 0);
    ++Send_retrycnt;
    SendString(Send_cmd);
    SetTimer(TimerId::Tm_timeout, timing::kReplayLine);
}

void Engine::Comm1Rx_phase15() {
    const bool ok = RecvContains("OK\r\n");
    if (!ok) {
        if (!RecvContains("ERROR\r\n")) return;  // incomplete or missing; the time-out runs
        ConfRestor_flag = 0;                      // the refused line is not sent again
        LineRefused();
    }
    if (Send_retrycnt > 0 || Replay_draining) {
        // The line went out more than once: an answer to an earlier send may still be on its
        // way, and taken for the next line's it would hide that line's refusal. Every answer
        // that comes now belongs to this line; the next line goes once the line has been quiet
        // for a resend interval (the time-out handler sends it).
        if (RecvContains("ERROR\r\n")) {
            ConfRestor_flag = 0;
            LineRefused();
        }
        Replay_draining = 1;
        CommRbufClear();
        ArmTimer(TimerId::Tm_timeout, timing::kReplayLine);
        return;
    }
    ReplayNext();
}

void Engine::ReplayNext() {
    Replay_draining = 0;
    progress_.SetPercent(static_cast<std::int64_t>(Val_sendcnt) * 100 / Val_recvcnt);
    if (Val_sendcnt < Val_recvcnt) {
        ConfRestor();
    } else if (ConfRestor_flag) {
        BeginSettingsCheck();  // every line answered "OK": now shown to be held
    } else {
        // A line was refused: the replay failure, the refused lines named under it.
        if (!state_.refused_lines.empty()) {
            std::string text = Run_mode == RunMode::RestoreSettings ? text::kRestoreFailed : text::kReplayFailed;
            text += std::string("\r\n\r\n") + text::kSettingsRefused;
            const std::size_t shown = static_cast<std::size_t>(text::kSettingsDiffShown);
            for (std::size_t i = 0; i < state_.refused_lines.size() && i < shown; ++i) text += "\r\n" + state_.refused_lines[i];
            if (state_.refused_lines.size() > shown)
                text += std::string("\r\n") + text::kSettingsDiffMore1 + std::to_string(state_.refused_lines.size() - shown) +
                        text::kSettingsDiffMore2;
            text += JournalWayOut();
            Msg_timeout2 = text;
        }
        Verup_complete();
    }
}

void Engine::LineRefused() {
    if (state_.refused_at == Val_sendcnt) return;  // this line's refusal is recorded already
    state_.refused_at = Val_sendcnt;
    std::string line = Send_cmd;
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
    state_.refused_lines.push_back(line);
    run_log_.Note("line refused by the adapter: " + RunLog::Escape(line));
}

// Phase 16: an "OK" does not prove that the adapter holds a value. The listing is read again with
// the capture's command and end rule, and compared with what the replay sent.
void Engine::BeginSettingsCheck() {
    const std::string_view stored(reinterpret_cast<const char*>(Valbuf.data()), static_cast<std::size_t>(Val_recvcnt));
    state_.replayed_lines = settings::ListingLines(stored);
    replayed_listing_.assign(stored);  // its capacity reused from run to run
    replayed_bytes_ = Val_recvcnt;
    // One more step of the replay in the same dialog: the caption stays "設定中", the gauge stays
    // full (every line went), and the message says that the settings are being checked. The
    // cancel button stays off, as during the replay.
    Msg_timeout = text::kSettingsNotVerified;
    Msg_timeout2 = text::kSettingsNotVerified;
    run_log_.Note("settings check: the listing is read back (" + std::to_string(state_.replayed_lines.size()) +
                  " lines replayed)");
    // As phase 4 reads it: into the listing buffer, the first bytes within 6000 ms, then 3000 ms
    // between parts; the same time-outs end the check as "not verified".
    Val_recvcnt = 5;
    Rbuf = Valbuf.data();
    Rbuf_maxlen = kValbufLimit;
    Step(kPhaseCheckSettings, timing::kListingReply, cmd::kListSettings);
}

void Engine::Comm1Rx_phase16() {
    if (!ListingReplyComplete()) return;
    const std::int32_t listingLength = Recv_cnt - static_cast<std::int32_t>(settings::kReplyEnd.size());
    SettingsCheckDone(settings::KeepListing(Valbuf.data(), Valbuf.size(), listingLength, false));
}

void Engine::RestoreReplayedListing() {
    UseReplyBuffer();
    std::fill(Valbuf.begin(), Valbuf.end(), 0);
    std::copy(replayed_listing_.begin(), replayed_listing_.end(), Valbuf.begin());
    Val_recvcnt = replayed_bytes_;
    Val_sendcnt = replayed_bytes_;
}

void Engine::SettingsCheckDone(std::int32_t stored) {
    std::vector<std::string> read;
    if (stored != settings::kInvalidListing)
        read = settings::ListingLines(
            {reinterpret_cast<const char*>(Valbuf.data()), static_cast<std::size_t>(std::max<std::int32_t>(0, stored))});
    // The run record keeps the listing that went back, as it stood before the check.
    RestoreReplayedListing();
    if (stored == settings::kInvalidListing) {
        run_log_.Note("settings not verified: the listing read back holds bytes no listing holds");
        EndRun(RunOutcome::SettingsNotRestored, text::kSettingsNotVerified);
        return;
    }
    const SettingsCheck::Verdict verdict = settings_check_.Compare(state_.replayed_lines, state_.not_replayed, read);
    view_.SettingsChecked(verdict.report);
    if (verdict.report.ok()) {
        Settings_verified = verdict.report.confirmed;
        Verup_complete();
        return;
    }
    // The replay's failure (the program ends after it, the journal and the backup stay), with the
    // lines that differ.
    std::string text = Run_mode == RunMode::RestoreSettings ? text::kRestoreFailed : text::kReplayFailed;
    text += verdict.differences;
    text += JournalWayOut();
    ConfRestor_flag = 0;
    Msg_timeout2 = text;
    Verup_complete();
}

}  // namespace verup
