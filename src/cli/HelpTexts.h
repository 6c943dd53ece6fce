/*
 * Read-only text data, with nothing to run: a caller picks the row it needs and reads the half for
 * its language. The rows are constant-initialised and inline, so sources that include the header
 * share one object per row, ready before any dynamic initialisation. Pieces of a long text are
 * joined by the compiler with nothing between them, so a space needed at a join has to stand
 * inside a piece. Rows with "\n" are broken by hand, the others are one long line left to be
 * wrapped. Defaults, status numbers and option names are written out as words, so a change to one
 * must be made in both halves and in the rows that repeat it.
 */
#pragma once
// The texts of ta-verup-cli --help, one row per text, English and Japanese side by side: the
// descriptions of the program, its commands and their options, the words of the help's frame
// and the footer. The grammar (cli/Grammar.h) takes them in the user's language.
//
// The Japanese texts use the program's words: バージョンアップ for the update, 通信速度 for the
// line speed, 本機 for the adapter, ください.

namespace verup::cli::help {

// Filled by position, English first. Both members have the same type, so swapped halves still
// compile, and a row given one text only would leave ja null. The pointers refer to string
// literals, which last as long as the program and must not be freed.
struct Text {
    const char* en;
    // A narrow literal takes the compiler's execution character set, so these bytes are UTF-8 only
    // when the build sets that. In UTF-8 a Japanese character here is three bytes but two columns,
    // so the byte length says nothing about the width on screen.
    const char* ja;
};

// The program and its commands.
inline constexpr Text kProgram = {
    "Updates the firmware of an ISDN terminal adapter on a serial line and keeps its settings.",
    "シリアル回線でつないだ ISDN ターミナルアダプタ (本機) のファームウェアをバージョンアップし、設定値を保ちます。"};
// The steps stand in the order they happen: the settings are saved before the load, so that there
// is something to put back after it.
inline constexpr Text kUpdate = {
    "The whole update: identify, ask, save the settings, load, restore",
    "バージョンアップのすべて: 本機の識別、確認、設定値の保存、転送、設定値の書き戻し"};
inline constexpr Text kIdentify = {
    "Print the adapter's product ID and firmware version",
    "本機の製品IDとファームウェアのバージョンを表示します"};
inline constexpr Text kBackup = {
    "Save the adapter's settings listing to a file",
    "本機の設定値をファイルに保存します"};
inline constexpr Text kRestore = {
    "Send a saved settings listing back to the adapter",
    "保存した設定値を本機に書き戻します"};
inline constexpr Text kCheckImage = {
    "Print what a firmware image's header says, or why it is refused",
    "ファームウェアファイルのヘッダーの内容か、使えない理由を表示します"};
inline constexpr Text kStatus = {
    "List the updates that did not finish (their saved settings)",
    "完了していないバージョンアップ (保存した設定値) を一覧にします"};
// The join shows both habits: the English piece ends "and the " with its space, while the Japanese
// one runs on without any, since a space there would show in the middle of a sentence.
inline constexpr Text kStatusClose = {
    "Close an unfinished update's record (its path, or its file name as status and the "
    "run's message give it): its settings are no longer offered; their backup stays",
    "完了していないバージョンアップの記録を閉じます (パス、または status と実行の"
    "メッセージが示すファイル名)。その設定値は確認されなくなり、バックアップは残ります"};
inline constexpr Text kListPorts = {
    "Print the serial ports the program offers",
    "選べるシリアルポートを一覧にします"};

inline constexpr Text kDoctor = {
    "Why a port may not reach the adapter: access, holders, the line",
    "本機と通信できない理由を調べます (権限、使用中、回線など)"};
inline constexpr Text kHistory = {
    "Runs that reached an adapter, newest first",
    "本機と通信した実行の記録 (新しい順)"};
inline constexpr Text kHistoryPort = {
    "That port's runs only (its name or USB identity)",
    "そのポートの記録だけ (名前か USB の識別情報)"};
inline constexpr Text kReport = {
    "Save a support report, settings values masked",
    "サポート用の情報を保存 (設定値は伏せ字)"};
// Broken by hand to stay narrow: the English lines take 41 and 46 columns. DATE and TIME are
// placeholders, translated in the Japanese half, while the rest of the file name is the same in
// both.
inline constexpr Text kReportOutput = {
    "File to write (default: a new file in the\n"
    "current folder, ta-verup-report-DATE-TIME.txt)",
    "保存先のファイル (省略時は現在のフォルダーに\n"
    "ta-verup-report-日付-時刻.txt)"};
// "Instead" refers to the current folder, the default named in kReportOutput.
inline constexpr Text kReportDesktop = {
    "Write it to the desktop instead",
    "デスクトップに保存します"};

// The options.
inline constexpr Text kHelp = {
    "Print this help message and exit",
    "このヘルプを表示して終了します"};
inline constexpr Text kJson = {
    "One JSON object per event on standard output",
    "進み具合、確認、結果などを、1 つずつ JSON オブジェクトとして標準出力に出します"};
inline constexpr Text kQuiet = {
    "Print nothing but errors and the result",
    "エラーと結果だけを表示します"};
inline constexpr Text kVersion = {
    "Print the program's name and version and exit",
    "プログラムの名前とバージョンを表示して終了します"};
inline constexpr Text kPort = {
    "Serial device (e.g. /dev/ttyUSB0, COM3), or \"auto\" to try each listed port",
    "シリアルポート (/dev/ttyUSB0、COM3 など)。\"auto\" で一覧のポートを順に試します"};
// Differs from kPort in what leaving the option out means: here the listed ports are all checked.
inline constexpr Text kDoctorPort = {
    "Serial device to check, the line to the adapter included (without it: every listed port)",
    "調べるシリアルポート。本機との通信も調べます (省略すると一覧のポートすべて)"};
// The one port text that allows several values. "auto" and "all" are typed as they stand, so the
// Japanese half keeps them in English.
inline constexpr Text kUpdatePort = {
    "Serial device (e.g. /dev/ttyUSB0, COM3), \"auto\" to try each listed port; repeated, or \"all\" "
    "(every listed port whose adapter is the image's product), to update several adapters at once",
    "シリアルポート (/dev/ttyUSB0、COM3 など)。\"auto\" で一覧のポートを順に試します。"
    "複数指定するか \"all\" (一覧のポートのうち、ファームウェアファイルの製品の本機が応答するすべて) で、"
    "複数の本機を同時にバージョンアップします"};
// The default is spelled out in both halves; nothing ties it to the value the program uses, so
// they have to be changed together.
inline constexpr Text kSpeed = {
    "Line speed in bit/s (default 115200)",
    "通信速度 (bit/s、省略時は 115200)"};
inline constexpr Text kImage = {
    "Firmware image file",
    "書き込むファームウェアのファイル"};
// Speaks of the version question only; kSettings names a further case where --yes is needed,
// without a terminal.
inline constexpr Text kYes = {
    "Answer the version question with yes",
    "バージョンの確認に「はい」と答えます"};
// 64 digits because a hex digit holds 4 bits: 256 / 4 = 64. IMAGE in "IMAGE.sha256" is the
// argument name from kArgImage, so the two should stay the same word.
inline constexpr Text kSha256 = {
    "The image's SHA-256 (64 hex digits): checked before any port opens, in place of IMAGE.sha256 "
    "or SHA256SUMS beside the image",
    "ファームウェアファイルの SHA-256 (16 進数 64 桁)。ポートを開く前に照合します (ファームウェア"
    "ファイルと同じフォルダにある「ファイル名.sha256」や SHA256SUMS の代わりに使います)"};
inline constexpr Text kAllowUnverified = {
    "Load an image that no digest list names (without a terminal it is refused otherwise)",
    "チェックサムの一覧がないファームウェアファイルも書き込みます (端末がないときは、これがないと"
    "書き込みません)"};
// already-current and status 0 are left untranslated as a result word and a number; kFooter lists
// 0 as done.
inline constexpr Text kReinstall = {
    "Load the image also into an adapter that already runs its version (otherwise: already-current, "
    "status 0, nothing erased)",
    "本機がすでにファームウェアファイルと同じバージョンでも書き換えます (指定しないときは "
    "already-current、終了ステータス 0 で、何も消去しません)"};
// Two outcomes without the option: on a terminal a question that defaults to No, without one a
// refusal.
inline constexpr Text kAllowOlder = {
    "Load an image older than the adapter's version (otherwise asked on a terminal, No the "
    "default, and refused without one)",
    "本機より古いバージョンのファームウェアファイルも書き換えます (指定しないときは、端末では"
    "尋ね (既定は「いいえ」)、端末がなければ書き換えません)"};
// The staged start of several ports; each line fits 80 columns behind the help's left column.
inline constexpr Text kCanary = {
    "Several ports: the first N first, the others only\n"
    "when all N ended done (or already current); else\n"
    "no other port is opened",
    "複数のポート: 最初の N 個を先にバージョンアップ\n"
    "し、すべて完了 (または同じバージョン) のときだけ\n"
    "残りを開始します。完了しなかったときは、\n"
    "ほかのポートを開きません"};
// Needs --canary or --jobs because otherwise the ports all start at once, as kJobs says, and none
// would be left to hold back.
inline constexpr Text kMaxFailures = {
    "Several ports: start no further port once N have\n"
    "failed (with --canary or --jobs)",
    "複数のポート: N 個が失敗したら、それ以上の\n"
    "ポートを開始しません (--canary か --jobs と併用)"};
inline constexpr Text kJobs = {
    "Several ports: at most N at once, the next one\n"
    "starting as one ends (default: all at once)",
    "複数のポート: 同時にバージョンアップするのは\n"
    "N 個まで。1 つ終わるごとに次を開始します\n"
    "(省略時はすべて同時)"};
// previous and adapter are the values to type, so they stay in English in both halves. Status 13
// here must agree with kFooter, which gives 13 as a decision needed and names the same two values.
inline constexpr Text kSettings = {
    "When an update on this port did not finish: previous puts back the settings saved then, "
    "adapter keeps those the adapter holds now. Without it the question is asked on a terminal; "
    "without a terminal the run ends there, nothing changed (status 13), whatever version the "
    "adapter reports. previous with an adapter that reports the version it was being updated "
    "to (its settings alone were left to put back) also needs --yes without a terminal. An adapter "
    "that reports 0.00 (its loader alone) on a port with no unfinished update of its own may be "
    "offered another port's: only the question takes those; adapter passes them by",
    "このポートで前回のバージョンアップが完了していないとき: previous はそのとき保存した設定値を"
    "書き戻し、adapter は本機が今持っている設定値を使います。指定しなければ端末で尋ねます。端末が"
    "なければ、本機の応答するバージョンがどうであれ、何も変えずにそこで終わります (終了ステータス 13)。"
    "本機がすでに新しいバージョンで、設定値の書き戻しだけが残っているときは、端末がなければ "
    "previous に --yes も必要です。別のポートの記録は、本機が 0.00 (ローダーだけ) と応答し、この"
    "ポートに記録がないときに確認されます。それを使うのは確認に「はい」と答えたときだけで、adapter "
    "を指定すると使いません"};
inline constexpr Text kOutput = {
    "The file to write (default: a new backup in the data folder)",
    "保存先のファイル (省略時はデータフォルダの新しいバックアップ)"};
// Only the start of the name counts: after PRODUCT_ the version, date and time may be anything.
// kForce covers names without that start.
inline constexpr Text kSettingsFile = {
    "Saved settings (PRODUCT_VERSION_YYYYMMDD-HHMMSS.txt; a name that starts PRODUCT_ is taken "
    "whatever follows)",
    "保存した設定値のファイル (製品ID_バージョン_日付-時刻.txt。名前が「製品ID_」で始まっていれば、"
    "その後は問いません)"};
inline constexpr Text kForce = {
    "Restore even when the file's name does not start with a product ID (the product is then not "
    "checked)",
    "ファイル名が製品IDで始まっていなくても書き戻します (製品は確かめません)"};

// What an option takes, in the left column.
inline constexpr Text kArgPort = {"PORT", "ポート"};
inline constexpr Text kArgFile = {"FILE", "ファイル"};
inline constexpr Text kArgJournal = {"JOURNAL", "記録"};
// The command's own arguments, named in the usage line and the list of arguments.
inline constexpr Text kArgImage = {"IMAGE", "ファームウェアファイル"};
// Same English word as kArgFile but a more exact Japanese one, which is why the two rows are
// separate.
inline constexpr Text kArgSettingsFile = {"FILE", "設定値のファイル"};

// The help's frame: the parser's own words.
inline constexpr Text kUsageLabel = {"Usage", "使い方"};
inline constexpr Text kOptionsLabel = {"OPTIONS", "オプション"};
inline constexpr Text kCommandLabel = {"SUBCOMMAND", "コマンド"};
inline constexpr Text kRequiredLabel = {"REQUIRED", "必須"};
inline constexpr Text kPositionalsGroup = {"Positionals", "引数"};
// The heading over the list, where kOptionsLabel is a separate label in capitals; the Japanese is
// the same for both, the English differs in case.
inline constexpr Text kOptionsGroup = {"Options", "オプション"};
inline constexpr Text kCommandsGroup = {"Subcommands", "コマンド"};

// Under every help: the exit statuses, then where the guide is (on Windows its Start menu entry
// and the installed guide's path follow kGuideWindows; elsewhere kGuideManual).
inline constexpr Text kFooter = {
    "Exit status: 0 done, 1 internal error, 2 usage, 3 image (or settings file, or record) refused, 4 port "
    "unusable, 5 no or invalid response, 6 wrong product, 7 declined, 8 update failed, 9 restart "
    "not confirmed, 10 settings not restored, 11 settings backup not saved, 12 some adapters failed "
    "(several --port), 13 a decision is needed (--settings previous or --settings adapter), "
    "14 doctor found a problem, 130 interrupted.",
    "終了ステータス: 0 完了、1 内部エラー、2 使い方の誤り、3 ファイルを使えない (ファームウェア"
    "ファイル、設定値のファイルまたは記録)、4 ポートを使えない、5 応答がない・応答が不正、6 製品が違う、"
    "7 取りやめ、8 バージョンアップの失敗、9 再起動を確認できない、10 設定値を戻せない、"
    "11 設定値のバックアップを保存できない、12 一部の本機をバージョンアップできなかった (複数の "
    "--port)、13 判断が必要 (--settings previous か --settings adapter を指定)、14 doctor が問題を"
    "見つけた、130 中断。"};
inline constexpr Text kGuideManual = {
    "Manual: man ta-verup-cli",
    "詳しくは: man ta-verup-cli"};
// Both halves end in a colon because the guide's path is put after them. The English half also
// holds Japanese, the Start menu names as they appear there, so even English help is not plain
// ASCII and its columns cannot be counted in bytes.
inline constexpr Text kGuideWindows = {
    "Guide: Start menu, \"ISDN TA バージョンアップ ユーティリティ\", "
    "\"ISDN TA バージョンアップ ユーティリティ 利用の手引き\", or:",
    "詳しくは、スタートメニューの「ISDN TA バージョンアップ ユーティリティ」にある"
    "「ISDN TA バージョンアップ ユーティリティ 利用の手引き」をご覧ください。ファイルはここにあります:"};

}  // namespace verup::cli::help
