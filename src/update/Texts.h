#pragma once
// The program's own texts: messages, captions and the commands it sends.

namespace verup::text {

// Application
inline constexpr const char* kAppTitle = "ISDN TA バージョンアップ ユーティリティ";
// Given to the system while the host is kept awake during an update: who holds it, and why (the
// system shows it where it lists what holds off sleep or shutdown).
inline constexpr const char* kKeepAwakeWho = "ta-verup";
inline constexpr const char* kKeepAwakeWhy =
    "ISDN TA のファームウェアを書き換えています。終わるまでスリープやシャットダウンをしないで下さい。";
inline constexpr const char* kMainCaption = "バージョンアップユーティリティ";

// Captions
inline constexpr const char* kCapError = "エラー";
inline constexpr const char* kCapDone = "完了";
inline constexpr const char* kCapSelect = "選択確認";
inline constexpr const char* kCapConfirm = "ご確認下さい";

inline constexpr const char* kStartConfirm =
    "バージョンアップを開始しますと本機TAに接続されている機器は使用できなくなります。\r\n"
    "接続されている機器の使用状況を確認の上バージョンアップを開始して下さい。\r\n\r\n"
    "バージョンアップを開始しますか？";

// Start of a run
inline constexpr const char* kNoFileName = "ファイル名を選択して下さい。";
inline constexpr const char* kFileNotFound = "指定されたファイルが見つかりません。";
inline constexpr const char* kPortUnusable = "指定されたポートは使用できません。";

// Image file errors (captioned with the application title; the system's reason follows on a line
// of its own where there is one).
inline constexpr const char* kImageOpenFailed = "ファームウェアファイルを開けません。";
// Why, in the user's words, before the system's own in brackets.
inline constexpr const char* kImageNotFound = "ファイルが見つかりません。ファイルの名前と場所を確かめて下さい";
inline constexpr const char* kImageNoAccess = "このファイルを読む権限がありません";
inline constexpr const char* kImageReadFailed = "ファームウェアファイルを読み込めません。";
inline constexpr const char* kImageShort = "ファイルの終わりを越えて読み込もうとしました。";
// An image with no program behind its header (captioned "選択確認").
inline constexpr const char* kImageNoPayload =
    "ファームウェアファイルにプログラムがありません。\r\n正しいファイルを選択して下さい。";
inline constexpr const char* kImageTooLarge =
    "ファームウェアファイルが大きすぎます。\r\n正しいファイルを選択して下さい。";
// What a chosen name leads to when it is not a regular file (an image, a settings file), said
// behind the name and ": " under the message that the file cannot be read.
inline constexpr const char* kIsFolder = "フォルダーです";
inline constexpr const char* kIsFifo = "FIFO (名前付きパイプ) です";
inline constexpr const char* kIsDevice = "デバイスです";
inline constexpr const char* kIsSocket = "ソケットです";
inline constexpr const char* kIsNotRegular = "通常のファイルではありません";

// Failure texts of the run
inline constexpr const char* kNoResponse =
    "TAからの応答がありません。接続を確認し、本機TAの電源を\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
inline constexpr const char* kBadResponse =
    "TAからの応答が不正です。接続を確認し、本機TAの電源を\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
inline constexpr const char* kUpdateFailed = "バージョンアップに失敗しました。";
inline constexpr const char* kReplayFailed =
    "本機のバージョンアップは完了しましたが、\r\n"
    "バージョンアップ前の設定値に戻すのに失敗しました。\r\n\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
inline constexpr const char* kWrongProduct = "製品IDが異なっています。正しいファイルを選択して下さい。";
inline constexpr const char* kNoRestart =
    "本器の再起動が確認できません\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
// A command the line did not take whole (shown under the stage's message).
inline constexpr const char* kCommandNotTaken = "回線がコマンドを受け付けませんでした。";
// The command line's version policy (unattended runs): an adapter at the image's version is left
// alone; an older image needs --allow-older (or a person's yes on a terminal).
inline constexpr const char* kAlreadyCurrent = "本機はすでにファームウェアファイルと同じバージョン ";
inline constexpr const char* kAlreadyCurrentEnd = " です。ファームウェアは書き換えていません。";
inline constexpr const char* kOlderImageRefused =
    "ファームウェアファイルのバージョンが本機のバージョンより古いため、書き換えません。本機TAは変更していません。";
inline constexpr const char* kCurrentVersionIs = "本機のバージョン: ";
inline constexpr const char* kImageVersionIs = "ファームウェアファイルのバージョン: ";
inline constexpr const char* kOlderImageHint = "古いバージョンに戻す場合は --allow-older を指定して下さい。";
// Under the question about an unfinished update whose runs stopped at the same stage again and
// again: the count and the stage's word (as status prints it) between the parts.
inline constexpr const char* kResumeLoop1 = "\r\n\r\nこのバージョンアップは、";
inline constexpr const char* kResumeLoop2 = " 回続けて同じ段階 (";
inline constexpr const char* kResumeLoop3 =
    ") で止まっています。同じことを繰り返す前に、利用の手引きの「完了できない本機」をご覧下さい。";
// Before the version question of an update, when the computer runs on its battery.
inline constexpr const char* kOnBattery =
    "パソコンがバッテリーで動いています。バージョンアップの途中で電池が切れると、本機TAが使えなくなります。"
    "AC アダプターをつないでから進めて下さい。";
// The image changed on disk between "実行" and the answer "はい" (under kImageReadFailed).
inline constexpr const char* kImageChanged = "「実行」の後にファイルが変更されました。";
// The image checked against its digest list before any port opens (captioned "選択確認"). The
// list's path and the digests' first 12 digits follow on lines of their own.
inline constexpr const char* kImageDigestMismatch =
    "ファームウェアファイルがチェックサムの一覧と一致しません。\r\n"
    "ダウンロードが途中で切れたか、ファイルが壊れています。本機TAには何も送っていません。\r\n"
    "ファイルを入手し直して下さい。";
inline constexpr const char* kImageNotApproved =
    "このファームウェアファイルは、管理者が認めたファイルの一覧にありません。\r\n"
    "本機TAには何も送っていません。";
inline constexpr const char* kImageUnverified =
    "ファームウェアファイルを確認できませんでした (チェックサムの一覧がありません)。\r\n"
    "本機TAには何も送っていません。";
inline constexpr const char* kImageBadDigestOption = "--sha256 の値は 16 進数 64 桁の SHA-256 で指定して下さい。";
inline constexpr const char* kDigestList = "一覧: ";
inline constexpr const char* kDigestExpected = "一覧の SHA-256: ";
inline constexpr const char* kDigestActual = "ファイルの SHA-256: ";
inline constexpr const char* kDigestSize = "ファイルの大きさ: ";
inline constexpr const char* kDigestBytes = " バイト";
// The question of the windows when nothing names the image's digest (はい loads it; いいえ, the
// default, loads nothing).
// The file's size and SHA-256 stand between the two parts.
inline constexpr const char* kImageUnverifiedQuestion =
    "このファームウェアファイルは、チェックサムの一覧 (SHA256SUMS など) がないため確認できません。\r\n"
    "壊れたファイルを書き込むと、本機TAが使えなくなります。";
inline constexpr const char* kImageUnverifiedAsk =
    "ファイルの入手元が示す SHA-256 と同じであることを確かめてから進めて下さい。\r\n"
    "このまま書き込みますか？";
// A version or product field with a byte no adapter reports (captioned "選択確認"); the field
// follows with such bytes as \xHH.
inline constexpr const char* kImageHeaderUnprintable =
    "ファームウェアファイルのヘッダーに、本機TAが使わない文字があります。\r\n"
    "このファイルではバージョンアップできません。正しいファイルを選択して下さい。";
inline constexpr const char* kImageHeaderVersion = "バージョン: ";
inline constexpr const char* kImageHeaderProduct = "製品ID: ";
inline constexpr const char* kVersionMismatch =
    "バージョンアップに失敗しました\r\n"
    "一度切ってから再度電源を入れて立ち上げ直してください。";
// Settings backup (the system's reason and the folder follow on lines of their own).
inline constexpr const char* kBackupFailed = "設定値のバックアップを保存できませんでした。本機TAは変更していません。";
inline constexpr const char* kBackupFolder = "保存先: ";
// Added to every failure message once the erase was confirmed, followed by the backup's path.
inline constexpr const char* kBackupLine = "バージョンアップ前の設定値の保存先: ";
// Added under the backup's line while the run journal is left: the next run offers the backup.
inline constexpr const char* kJournalLeft =
    "このユーティリティで次にこの本機TAのバージョンアップを実行すると、この設定値を書き戻すかどうかを確認します。";
// The question about an unfinished earlier update, which always names the port and the date:
// kPreviousOnPort1 + port + kPreviousOnPort2 (or kPreviousPortUnknown) + "2026/12/15 14:25:30、RV230
// 2.10 → 2.11" + kPreviousRun2; when the adapter already has that update's version, the same
// opening, kPreviousRestore1 + version + kPreviousRestore2. When the adapter reports the version
// it had before that update, with other settings, kPreviousOtherAdapter1 + version +
// kPreviousOtherAdapter2 follows and "いいえ" is the default.
inline constexpr const char* kPreviousOnPort1 = "ポート ";
inline constexpr const char* kPreviousOnPort2 = " で前回のバージョンアップ（";
inline constexpr const char* kPreviousPortUnknown = "前回のバージョンアップ（ポート不明、";
inline constexpr const char* kPreviousRun2 =
    "）が完了していません。\r\n"
    "そのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\r\n\r\n"
    "「いいえ」を選ぶと、本機が現在持っている設定値を書き戻します。";
inline constexpr const char* kPreviousRestore1 = "）が完了していません。\r\n本機はすでにバージョン ";
inline constexpr const char* kPreviousRestore2 = " です。そのときに保存した設定値を本機に書き戻しますか？";
inline constexpr const char* kPreviousOtherAdapter1 = "\r\n\r\n注意: 本機はその前と同じバージョン ";
inline constexpr const char* kPreviousOtherAdapter2 =
    " で、現在の設定値は保存した設定値と異なります。保存した設定値は別の本機のものかもしれません。"
    "この本機のものと確かでなければ「いいえ」を選んでください。";
// No one to ask which settings go back (the command line without a terminal): the port and date,
// then kDecisionNeeded.
inline constexpr const char* kDecisionNeeded =
    "どちらの設定値を使うか確認できないため、本機には何も変更していません。\r\n"
    "保存した設定値を書き戻す場合は --settings previous を、本機が現在持っている設定値を使う場合は "
    "--settings adapter を指定して、もう一度実行してください。";
// The question about an unfinished update of another port, asked when the adapter runs its
// loader alone on a port with no unfinished update of its own: the opening as kPreviousRun2's,
// then kOtherPortAsk1 + this port + kOtherPortAsk2; with several such updates, one question each
// (newest first), each followed by kOtherPortCount1 + count + kOtherPortCount2 + its place +
// kOtherPortCount3.
inline constexpr const char* kOtherPortAsk1 =
    "）が完了していません。\r\n"
    "本機はローダーだけで動いています (バージョン 0.00) が、このポート ";
inline constexpr const char* kOtherPortAsk2 =
    " には完了していないバージョンアップの記録がありません。\r\n"
    "ポートが変わっただけで同じ本機であれば、そのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\r\n\r\n"
    "別の本機の設定値かもしれません。この本機のものと確かでなければ「いいえ」を選んでください。"
    "「いいえ」を選ぶと、この設定値は書き戻しません。";
inline constexpr const char* kOtherPortCount1 = "\r\n\r\n別のポートの記録が ";
inline constexpr const char* kOtherPortCount2 = " 件あります (新しい順に ";
inline constexpr const char* kOtherPortCount3 = " 件目)。";
// "いいえ" to every unfinished update of another port (a notice, and a line of the end message).
inline constexpr const char* kOtherPortsNotTaken =
    "別のポートで保存した設定値は書き戻しません。本機には、前回のバージョンアップで保存した設定値は戻りません。";
// Nobody to ask about the unfinished updates of other ports: kOtherPortOpening1 + this port +
// kOtherPortOpening2, a line per update (its port and date), then kDecisionNeededOtherPort.
inline constexpr const char* kOtherPortOpening1 = "本機はローダーだけで動いています (バージョン 0.00)。このポート ";
inline constexpr const char* kOtherPortOpening2 =
    " には完了していないバージョンアップの記録がありませんが、別のポートの記録があります:";
inline constexpr const char* kDecisionNeededOtherPort =
    "別のポートの記録の設定値を書き戻すかどうか確認できないため、本機には何も変更していません。\r\n"
    "別のポートの記録の設定値は --settings previous では書き戻しません。書き戻す場合は端末から実行して確認に答えてください。"
    "書き戻さずに進める場合は --settings adapter を指定して、もう一度実行してください。";
// Closes the opening of the question in the decision-needed message.
inline constexpr const char* kPreviousNotFinished = "）が完了していません。";
// Why an unfinished update's saved settings are not offered (the run log, the command line and
// status show it under the journal's name).
inline constexpr const char* kPreviousNotOffered = "完了していないバージョンアップの記録の設定値は使えません: ";
inline constexpr const char* kJournalBackupNotAbsolute = "設定値のファイルが完全なパスで記録されていません。";
inline constexpr const char* kJournalBackupMissing = "設定値のファイルがありません。";
inline constexpr const char* kJournalBackupOutside = "設定値のファイルがデータフォルダーの settings フォルダーの中にありません。";
inline constexpr const char* kJournalBackupTooLarge = "設定値のファイルが大きすぎます。";
inline constexpr const char* kJournalBackupUnreadable = "設定値のファイルを読み込めません。";
inline constexpr const char* kJournalBackupBadLine = "設定値のファイルに、本機TAに送れない行があります";
inline constexpr const char* kLineNumberShort = " 行目";
inline constexpr const char* kJournalBackupChanged = "設定値のファイルが、保存した後に変更されています。";
inline constexpr const char* kPortUnknown = "ポート不明";
// Why an unfinished update is not offered (under kPreviousNotOffered and the journal's name):
// another port updated at the same time takes it; of the journals that name no port, the newest
// alone is asked about.
inline constexpr const char* kJournalTaken = "同時にバージョンアップする別のポートがこの記録を使います。";
inline constexpr const char* kJournalOlderPortUnknown = "ポートを記録していない記録は、いちばん新しいものだけを確認します。";
// An unfinished update of another port: its port and date follow.
inline constexpr const char* kPreviousOtherPort = "別のポートで完了していないバージョンアップの記録があります: ";
// The restore's and the update's end when saved settings went back: which file went back, and
// where what the adapter held before was saved.
inline constexpr const char* kSettingsFromLine = "書き戻した設定値: ";
inline constexpr const char* kAdapterSettingsSavedLine = "書き戻す前の本機の設定値の保存先: ";
// The user stopped the run after the erase was confirmed ("中止", or Ctrl-C on the command line).
inline constexpr const char* kCancelled = "バージョンアップを中止しました。";
// Under kCancelled once the erase began: the adapter cannot be used until it is updated again.
inline constexpr const char* kCancelledNoFirmware =
    "本機TAには、動くファームウェアがありません。バージョンアップを最後まで終えるまで、本機TAは使えません。\r\n"
    "使う前に、もう一度バージョンアップを実行して下さい。";
// The command line's settings backup and restore.
inline constexpr const char* kBackupSaved = "設定値を保存しました。";
inline constexpr const char* kRestoreComplete = "設定値を戻しました。";
inline constexpr const char* kRestoreFailed =
    "設定値を戻すのに失敗しました。\r\n\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
inline constexpr const char* kSettingsFileTooLarge = "設定値のファイルが大きすぎます。正しいファイルを選択して下さい。";
// Under kWrongProduct when the adapter is not the product a backup was read from.
inline constexpr const char* kBackupProduct = "バックアップの製品ID: ";
inline constexpr const char* kAdapterProduct = "TAの製品ID: ";
// The listing read back after the replay: it could not be read (no answer, damaged, refused) ...
inline constexpr const char* kSettingsNotVerified =
    "設定値を書き戻しましたが、本機から読み出して確認できませんでした。\r\n\r\n"
    "設定値を確認し、必要であれば再度設定して下さい。";
// ... or it holds other values: under the replay's failure text, then at most kSettingsDiffShown
// lines "sent → read" (kSettingsDiffMissing for a setting no longer listed) and kSettingsDiffMore.
inline constexpr const char* kSettingsDiffer = "本機から読み出した設定値が、書き戻した設定値と異なります:";
inline constexpr const char* kSettingsDiffMissing = "（ありません）";
// Under the replay's failure text when the adapter answered "ERROR" to lines: at most
// kSettingsDiffShown of them, then kSettingsDiffMore.
inline constexpr const char* kSettingsRefused = "本機が受け付けなかった設定値:";
inline constexpr const char* kSettingsDiffMore1 = "ほか ";
inline constexpr const char* kSettingsDiffMore2 = " 行";
inline constexpr int kSettingsDiffShown = 5;
// After those lines, when an unfinished-run record stays (an update, or the replay of such a
// record's settings): the way out of a setting that never holds, then on a line of its own
// kCloseJournalCommand + the record's file name.
inline constexpr const char* kSettingsDifferWayOut =
    "本機がこの設定値を保持できない場合は、本機の設定値を確かめて設定し直してから、次のコマンドで"
    "完了していないバージョンアップの記録を閉じて下さい。閉じると、次のバージョンアップでこの設定値を"
    "書き戻すかどうかを確認しなくなります (設定値のバックアップは残ります):";
inline constexpr const char* kCloseJournalCommand = "ta-verup-cli status --close ";
// The command line's line when every replayed line was read back: kSettingsVerified1 + N + "行".
inline constexpr const char* kSettingsVerified1 = "設定値を確認しました: ";
inline constexpr const char* kSettingsVerified2 = " 行";
// The command line's lines for a setting read back that was not sent (the new firmware's), and for a line of
// the listing that is not a command (a page header): kept in the backup, not sent back.
inline constexpr const char* kSettingsNewLine = "本機の新しい設定値: ";
inline constexpr const char* kSettingsNotReplayed = "コマンドでない行のため本機に送りませんでした: ";
// A backup this program saved, with lines that are not commands: said before its replay.
inline constexpr const char* kOwnBackupLinesSkipped1 = "本プログラムが保存したバックアップです。コマンドでない ";
inline constexpr const char* kOwnBackupLinesSkipped2 = " 行は本機に送りません。";
inline constexpr const char* kComplete =
    "本機のバージョンアップが完了しました。\r\n\r\n\r\nユーティリティを終了します。";

// A run log that cannot be written (the trace and the command line say it, with the reason).
inline constexpr const char* kLogFailed = "ログを保存できません: ";

// Progress dialog
inline constexpr const char* kCapRestarting = "再起動中";
inline constexpr const char* kMsgRestarting = "再起動中です。";
inline constexpr const char* kCapErasing = "消去中";
inline constexpr const char* kMsgErasing = "機器のプログラムを消去中です。";
inline constexpr const char* kCapUpdating = "バージョンアップ中";
inline constexpr const char* kMsgTransferring = "ファームウェアファイルを転送中です。";
inline constexpr const char* kCapRestoring = "設定中";
inline constexpr const char* kMsgRestoring = "設定値をバージョンアップ前の値に戻しています。";
inline constexpr const char* kMsgCheckingSettings = "書き戻した設定値を本機から読み出して確認しています。";
inline constexpr const char* kMsgWait = "しばらくお待ち下さい。";
inline constexpr const char* kCancelQuestion = "バージョンアップを中止します。よろしいですか？";

}  // namespace verup::text
