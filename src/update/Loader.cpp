// Phases 5, 7, 8 and 9: restart into the second firmware area if needed, enter the loader,
// confirm it and follow the erase.

#include <algorithm>

#include "update/Engine.h"
#include "update/Journal.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup {

void Engine::Comm1Rx_phase5() {
    if (Recv_cnt < 6) return;
    if (RecvContains("OK\r\n")) {
        // The adapter restarts; the restart supervision polls it back.
        SetTimer(TimerId::Tm_timeout, 0);
        SetTimer(TimerId::Timer2, 0);
        progress_.SetShown(true);
        BeginRestartWait(kPhaseRestartToLoader, timing::kFirstReopenToLoader);
        ArmTimer(TimerId::Tm_timeout, timing::kRestartToLoader);
    } else if (RecvContains("ERROR\r\n")) {
        UseReplyBuffer();
        Step(kPhaseEnterLoader, timing::kReply, LoaderEntryCommand());
        progress_.SetWaiting(false);
    }
}

void Engine::Comm1Rx_phase7() {
    if (Recv_cnt < 15) return;
    if (!RecvContains("Version up? Y/N")) return;
    Step(kPhaseConfirmLoader, timing::kReply, cmd::kYes);
}

void Engine::Comm1Rx_phase8() {
    if (Recv_cnt < 11) return;
    const bool ownId = !Ta_id.empty() && RecvContains(Ta_id);
    if (!ownId && !RecvContains("RV118")) return;
    // The journal (on disk since the loader was entered) says the erase goes on before the "Y"
    // that starts it goes out.
    JournalStage(Stage::Erasing);
    Step(kPhaseErase, timing::kErase, cmd::kYes);  // the erase starts
    // From here until the settings are back, every failure says where the backup is: the
    // settings this run puts back (today's backup, or the earlier run's when they were chosen),
    // and that the next run will offer them.
    Erase_confirmed = 1;
    const fs::path replayed = state_.use_previous && PreviousRun() ? PreviousRun()->backup : Backup_file;
    if (!replayed.empty()) view_.backupLine = text::kBackupLine + PathText(replayed);
    // Saved settings of an earlier run go back: the backup taken just before is named too.
    if (replayed != Backup_file && !Backup_file.empty())
        view_.backupLine += std::string("\r\n") + text::kAdapterSettingsSavedLine + PathText(Backup_file);
    if (Journal()) {
        view_.backupLine += std::string("\r\n") + text::kJournalLeft;
        // This run's journal takes over from an earlier one of this port: it names the settings
        // that go back now, whichever were chosen.
        ClosePreviousRun("this run's journal takes over");
    }
    progress_.SetCancellable(true);
    progress_.SetPercent(0);
    progress_.SetShown(true);
    TellProgress();  // the erase's caption and message, "中止" offered
    Msg_timeout = text::kUpdateFailed;
    Msg_timeout2 = text::kUpdateFailed;
    Erase_cnt = 0;
}

void Engine::Comm1Rx_phase9() {
    if (Recv_cnt < 1) return;
    std::size_t keepFrom = static_cast<std::size_t>(Recv_cnt);
    if (RecvContains("*")) {
        Erase_cnt += Recv_cnt;  // every byte of the tick counts, asterisk or not
        progress_.SetPercent(Erase_cnt * 28);
        if (Erase_cnt >= 3) {
            Comm_phase = kPhaseStartRecord;
            JournalStage(Stage::Transferring);
            progress_.SetPercent(100);
            // A quick erase: the loader's "COM" may have come in this same tick, behind the
            // last asterisk. It is kept for phase 10; dropped, the loader would wait for a
            // start record that never comes, its flash erased.
            keepFrom = RecvText().rfind('*') + 1;
        }
    }
    const std::string rest(RecvText().substr(keepFrom));
    CommRbufClear();
    ArmTimer(TimerId::Tm_timeout, timing::kErase);
    if (!rest.empty()) {
        std::copy(rest.begin(), rest.end(), Rbuf);
        Recv_cnt = static_cast<std::int32_t>(rest.size());
        Rbuf[Recv_cnt] = 0;
    }
}

}  // namespace verup
