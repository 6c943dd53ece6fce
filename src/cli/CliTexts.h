#pragma once
// The command line's own texts (ta-verup-cli): its questions, its reports and its refusals. The
// texts it shares with the windows (the run's messages and captions) are in update/Texts.h.

namespace verup::text {

inline constexpr const char* kCurrentVersion = "現在のバージョン: ";
inline constexpr const char* kNewVersion = "新しいバージョン: ";
inline constexpr const char* kTransferQuestion = "プログラムを転送しますか？ [y/N] ";
inline constexpr const char* kAnsweredByYes = "はい (--yes)";
inline constexpr const char* kOlderImageWarning =
    "ファームウェアファイルのバージョンは、本機のバージョンより古いです。古いバージョンに戻します。";
// An image that nothing names a digest for: the question on a terminal, and what to do without one.
inline constexpr const char* kUnverifiedPrompt = "[y/N] ";
inline constexpr const char* kUnverifiedHint =
    "SHA-256 を --sha256 で指定するか、ファイルの横に SHA256SUMS を置いて下さい。"
    "確認せずに書き込む場合は --allow-unverified を指定して下さい。";
// The image's digest beside the versions of the version question.
inline constexpr const char* kImageDigestLine = "ファームウェアファイルの SHA-256: ";
inline constexpr const char* kImageCheckedAgainst = " (確認済み: ";
inline constexpr const char* kImageNotChecked = " (確認していません)";
inline constexpr const char* kNoTerminal =
    "確認のための端末がありません。バージョンアップする場合は --yes を指定して下さい。";
// The question about an unfinished earlier update, on the terminal, and how it was answered
// without one.
inline constexpr const char* kPreviousRunPrompt = "[Y/n] ";
inline constexpr const char* kPreviousRunPromptNo = "[y/N] ";
inline constexpr const char* kSettingsByOptionPrevious = "はい (--settings previous): 前回保存した設定値を書き戻します。";
inline constexpr const char* kSettingsByOptionAdapter = "いいえ (--settings adapter): 本機が現在持っている設定値を使います。";
// --settings previous when the saved settings alone would go back, without a terminal and --yes.
inline constexpr const char* kNoTerminalRestore =
    "確認のための端末がないため、設定値を書き戻しません。--settings previous と --yes を指定すると書き戻します。";
// status: the unfinished updates recorded in the data folder.
inline constexpr const char* kNoUnfinishedRuns = "完了していないバージョンアップはありません。";
inline constexpr const char* kUnfinishedRun = "完了していないバージョンアップ: ";
inline constexpr const char* kUnfinishedPort = "  ポート: ";
inline constexpr const char* kPortUnknownStatus = "不明 (この記録の設定値は、そのつど確認してから使います)";
inline constexpr const char* kUnfinishedNotOffered = "  使えない理由: ";
inline constexpr const char* kUnfinishedStage = "  到達した段階: ";
inline constexpr const char* kUnfinishedImage = "  ファームウェアファイル: ";
inline constexpr const char* kUnfinishedBackup = "  設定値のバックアップ: ";
inline constexpr const char* kUnfinishedJournal = "  記録: ";
inline constexpr const char* kJournalUnreadable = "読み込めない記録 (無視します): ";
// status --close: the record closed and the backup that stays, or why nothing was closed (the
// record as looked for follows on a line of its own, and the reason in parentheses).
inline constexpr const char* kJournalClosed = "完了していないバージョンアップの記録を閉じました: ";
inline constexpr const char* kJournalClosedBackup = "設定値のバックアップは残しています: ";
inline constexpr const char* kJournalClosedNoBackup = "記録にある設定値のバックアップは見つかりません: ";
inline constexpr const char* kCloseNoSuchJournal =
    "その記録はありません。ta-verup-cli status で記録を確かめて下さい。";
inline constexpr const char* kCloseNotInFolder =
    "データフォルダーの journal フォルダーにある記録ではないため、閉じません。";
inline constexpr const char* kCloseNotAJournal = "完了していないバージョンアップの記録ではありません。";
inline constexpr const char* kCloseUnreadable = "記録を読み込めません。";
inline constexpr const char* kCloseFailed = "記録を閉じられませんでした。";
inline constexpr const char* kCancelledBeforeErase =
    "バージョンアップを中止しました。本機TAのファームウェアは変更していません。";
inline constexpr const char* kInterrupted = "中止しました。";
// doctor stopped by Ctrl-C during the line check.
inline constexpr const char* kDoctorInterrupted =
    "中断しました。回線を調べ終えていないため、問題があるかどうかはわかりません。";
inline constexpr const char* kCannotStopRestarting =
    "本機TAの再起動中は中止できません。再起動を確認するまでお待ち下さい。";
inline constexpr const char* kCannotStopRestoring =
    "設定値をバージョンアップ前の値に戻している間は中止できません。終わるまでお待ち下さい。";
inline constexpr const char* kIdProduct = "製品ID: ";
inline constexpr const char* kIdVersion = "ファームウェアバージョン: ";
inline constexpr const char* kIdAreas = "ファームウェア領域: ";
inline constexpr const char* kImageVersion = "バージョン: ";
inline constexpr const char* kImageProduct = "製品ID: ";
inline constexpr const char* kImageAddress = "開始アドレス: ";
inline constexpr const char* kImagePayload = "ペイロード: ";
inline constexpr const char* kImageAnnounced = "ローダーに通知する長さ: ";
inline constexpr const char* kBytes = " バイト";
inline constexpr const char* kBackupSavedAt = "設定値のバックアップ: ";
inline constexpr const char* kLogAt = "ログ: ";
inline constexpr const char* kNoPorts = "シリアルポートが見つかりません。";
inline constexpr const char* kProbing = "TAを探しています: ";
inline constexpr const char* kPortFound = "使用するポート: ";
inline constexpr const char* kNoAdapterFound = "TAが応答するポートが見つかりません。--port でポートを指定して下さい。";
inline constexpr const char* kSeveralAdapters =
    "複数のポートでTAが応答しました。--port でポートを指定して下さい。";
inline constexpr const char* kProbeNoAnswer = "応答なし";
inline constexpr const char* kProbeBadAnswer = "製品IDの分からない応答";
inline constexpr const char* kProbeCannotOpen = "開けません";
inline constexpr const char* kSettingsFileUnreadable = "設定値のファイルを読み込めません。";
inline constexpr const char* kSettingsFileEmpty = "設定値のファイルに設定値がありません。";
// A line of a settings file that cannot go to the adapter: the line's number, kLineNumber and why.
inline constexpr const char* kSettingsFileBadLine = "設定値のファイルに、本機TAに送れない行があります。";
inline constexpr const char* kLineNumber = " 行目: ";
inline constexpr const char* kLineControlByte = "制御文字があります";
inline constexpr const char* kLineNonAscii = "ASCII 以外の文字があります";
inline constexpr const char* kLineNotACommand = "「AT」で始まっていません";
inline constexpr const char* kBackupNameUnknown =
    "ファイル名から製品IDが分かりません (製品ID_バージョン_日付-時刻.txt)。\r\n"
    "製品を確かめずに戻す場合は --force を指定して下さい。";

// A command line that cannot be used: kUsageWrong, the parser's words, kUsageHelp and the
// command whose usage to look at; a command line without a command.
inline constexpr const char* kUsageWrong = "コマンドラインの指定に誤りがあります。";
inline constexpr const char* kUsageHelp = "使い方の説明: ";
// --port followed by an option instead of the port's name: kPortNameIsAnOption and the option.
inline constexpr const char* kPortNameIsAnOption = "ポートの名前がありません。次の引数はオプションです: ";
inline constexpr const char* kNoCommand = "コマンド (update、identify など) を指定してください。";

// The update of several adapters at once (several --port, or --port all).
inline constexpr const char* kPortAloneOnly = "--port auto と --port all は、ほかの --port と一緒には指定できません。";
// One device named twice: both names as given (kPortTwice, the one, kPortAnd, the other) and,
// where they differ, the device they both lead to.
inline constexpr const char* kPortTwice = "同じポートが2回指定されています: ";
inline constexpr const char* kPortAnd = " と ";
inline constexpr const char* kPortSameDevice = "どちらも同じデバイスです: ";
// Two or more --port for a command that works on one adapter (all but update).
inline constexpr const char* kOnePortOnly = "このコマンドには --port を1つだけ指定してください: ";
inline constexpr const char* kNoAdapterOfProduct = "このファイルの製品のTAが応答するポートが見つかりません: ";
inline constexpr const char* kProbeOtherProduct = "製品が違います";
inline constexpr const char* kPortsTaken = "バージョンアップするポート: ";
inline constexpr const char* kTransferTo = "次のTAにプログラムを転送します:";
inline constexpr const char* kWaitingFor =
    "中止できないポートがあります。処理が終わるまでお待ち下さい: ";
inline constexpr const char* kColPort = "ポート";
inline constexpr const char* kColProduct = "製品";
inline constexpr const char* kColVersion = "バージョン";
inline constexpr const char* kColResult = "結果";
inline constexpr const char* kColTime = "時間";
inline constexpr const char* kColBackup = "バックアップ";
inline constexpr const char* kAllDone = "すべてのTAのバージョンアップが完了しました。";
inline constexpr const char* kSomeFailed = "バージョンアップできなかったTAがあります: ";
// Each port's result in the table, by how its run ended: update/Outcome.h (OutcomeFacts::resultText).

// Staged starts of several ports (--canary, --max-failures, --jobs). A port held back is never
// opened: its row in the table says 未開始, and a line after the table says why, naming them.
inline constexpr const char* kResultNotStarted = "未開始";
inline constexpr const char* kWaitingToStart = "開始待ち";
inline constexpr const char* kCanaryDone =
    "先行してバージョンアップしたポートがすべて完了しました。残りのポートを開始します: ";
inline constexpr const char* kNotStartedCanary =
    "先行してバージョンアップしたポートが完了しなかったため、次のポートは開始していません: ";
// kNotStartedMaxFailures, the count, kNotStartedMaxFailuresTail and the ports.
inline constexpr const char* kNotStartedMaxFailures = "失敗したTAが --max-failures で指定した ";
inline constexpr const char* kNotStartedMaxFailuresTail = " 台に達したため、次のポートは開始していません: ";
inline constexpr const char* kNotStartedInterrupted = "中止したため、次のポートは開始していません: ";
// Values of --canary, --max-failures and --jobs that cannot be used (the parser puts the option's
// name in front, the value follows).
inline constexpr const char* kCountNotANumber = "1 以上の整数を指定して下さい: ";
// The option, kCountAbovePorts, the number of ports.
inline constexpr const char* kCountAbovePorts = " の値が、バージョンアップするポートの数を超えています。ポートの数: ";
inline constexpr const char* kCanaryAllPorts =
    "--canary には、バージョンアップするポートの数より小さい値を指定して下さい (残りのポートがありません)。ポートの数: ";
inline constexpr const char* kMaxFailuresAlone =
    "--max-failures は --canary か --jobs と一緒に指定して下さい "
    "(どちらもなければ、すべてのポートを同時に開始するため、止めるポートがありません)。";
inline constexpr const char* kGangOptionsOnePort =
    "--canary、--max-failures、--jobs は、複数の --port か --port all と一緒に指定して下さい。";

// history: the runs that reached an adapter, newest first.
inline constexpr const char* kNoHistory = "バージョンアップの履歴はありません。";
inline constexpr const char* kNoHistoryForPort = "このポートの履歴はありません: ";
inline constexpr const char* kHistoryLinesSkipped1 = "履歴の読めない行を ";
inline constexpr const char* kHistoryLinesSkipped2 = " 行飛ばしました (書き込み中に止まった記録です): ";
inline constexpr const char* kHistoryUnreadable = "履歴を読めません: ";
inline constexpr const char* kHistoryNotSaved = "実行の記録を保存できません: ";
inline constexpr const char* kColTimeStarted = "日時";
inline constexpr const char* kColRun = "実行";
inline constexpr const char* kColImage = "ファームウェアファイル";
inline constexpr const char* kModeUpdate = "バージョンアップ";
inline constexpr const char* kModeIdentify = "識別";
inline constexpr const char* kModeBackup = "設定値の保存";
inline constexpr const char* kModeRestore = "設定値の書き戻し";
// status: where the earlier runs are listed.
inline constexpr const char* kHistoryHint = "これまでの実行の記録は ta-verup-cli history で表示します。";
// report: the support report.
inline constexpr const char* kReportTitle = "ta-verup-cli サポート用の情報";
inline constexpr const char* kReportMade = "作成日時: ";
inline constexpr const char* kReportHolds =
    "このファイルの内容: プログラムのバージョンとビルド、システム、list-ports、doctor、status、"
    "バージョンアップの履歴、最新の実行ログ (最大 3 件)。";
inline constexpr const char* kReportMasked =
    "設定値は名前だけを残し、値の文字を * に置き換えています (ISDN 番号などを含むため)。伏せた設定: ";
inline constexpr const char* kReportNothingMasked =
    "設定値は名前だけを残し、値の文字を * に置き換えます。このファイルには伏せる設定値はありませんでした。";
inline constexpr const char* kReportNotIncluded =
    "設定値のバックアップ (settings フォルダー) は含めていません。";
inline constexpr const char* kReportProgram = "プログラム";
inline constexpr const char* kReportSystem = "システム";
inline constexpr const char* kReportDataFolder = "データフォルダー: ";
inline constexpr const char* kReportHistory = "バージョンアップの履歴";
inline constexpr const char* kReportLogs = "実行ログ";
inline constexpr const char* kReportNoLogs = "実行ログはありません。";
inline constexpr const char* kReportLogUnreadable = "実行ログを読めません: ";
inline constexpr const char* kReportSaved = "サポート用の情報を保存しました: ";
inline constexpr const char* kReportSendHint =
    "このファイルを、問い合わせのメールに添付して送って下さい。";
inline constexpr const char* kReportNotSaved = "サポート用の情報を保存できません: ";

}  // namespace verup::text
