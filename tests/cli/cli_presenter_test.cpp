// What the command line reports, in-process: each kind of value, the exact text for people (and
// the channel it goes to) and the exact --json events the presenter makes of it; then how the
// presenter hands them to Output (--json, --quiet, a port of several, the program's own fault).
// No program is spawned.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/ExitStatus.h"
#include "cli/Presenter.h"

namespace verup::cli {
namespace {

using To = Report::To;

// One expected piece of the report's text: its channel and its exact bytes. Line breaks are
// written as the presenter leaves them, so a CR LF in a refusal stays CR LF here; Output makes LF
// of it later, which the tests of Output check.
struct Text {
    To to;
    std::string text;
};
struct Event {
    const char* json;  // as written here; compared by its value, printed as Output prints it
    // True if the event is still printed under --json --quiet, false if --quiet drops it. The
    // identified adapter is true and a round of ports tried is false unless that round ends the
    // command.
    bool always;
};

// One row of a test table: the report made by Present and what it must hold. Order counts in both
// lists, and an empty list states that nothing may be reported in that form, which is a rule of
// its own for several kinds of value.
struct Case {
    const char* name;
    Report report;
    std::vector<Text> text;
    std::vector<Event> events;
};

// Makes n blanks, so that a table's padding can be read as a sum: "ポート" takes six columns and
// Sp(6) brings it to the twelve of "/dev/ttyUSB0". n must not be negative, because the cast would
// turn it into an enormous size.
std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Compares the text first, then the events, entry by entry. A failed ASSERT leaves this function
// but not the test that called it, so the loops in the tests go on to their next case.
void ExpectReport(const Case& c) {
    // Puts the case's name into each failure message below. The tests run whole tables through the
    // same lines, and without it a failure would not tell which row it came from.
    SCOPED_TRACE(c.name);
    // The sizes have to agree before the loop indexes both lists; with EXPECT here a report that
    // is too short would be read beyond its end. A mismatch also skips the events of this case.
    ASSERT_EQ(c.report.text.size(), c.text.size());
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        EXPECT_EQ(c.report.text[i].to, c.text[i].to) << i;
        EXPECT_EQ(c.report.text[i].text, c.text[i].text) << i;
    }
    ASSERT_EQ(c.report.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        // The expected JSON is parsed and dumped again, so its line breaks, blanks and order of
        // keys do not matter, while values and their types do. Malformed JSON in a table makes
        // parse throw, and a string that is not valid UTF-8 makes dump throw; either fails the
        // test.
        EXPECT_EQ(c.report.events[i].event.dump(), nlohmann::json::parse(c.events[i].json).dump()) << i;
        EXPECT_EQ(c.report.events[i].always, c.events[i].always) << i;
    }
}

TEST(Presenter, TheAdapterAndTheImage) {
    // The announced length is given as a number and as hexadecimal characters: 0001FFFC is 131068,
    // four less than the payload's 131072. The start address is shown once when both its forms
    // agree; when they differ, the second follows in parentheses with its line feed escaped as
    // \x0A. An empty list path gives "確認していません" for people and an empty checked_against in the
    // JSON. A refused image keeps CR LF in the text and has LF in the JSON.
    const std::vector<Case> cases = {
        {"identified adapter",
         Present(IdentifiedAdapter{"/dev/ttyUSB0", "TA-1000", "V2.10", 2}),
         {{To::Result, "製品ID: TA-1000\nファームウェアバージョン: V2.10\nファームウェア領域: 2"}},
         {{R"({"event":"identified","port":"/dev/ttyUSB0","product":"TA-1000","version":"V2.10","firmware_areas":2})",
           true}}},
        {"image header; a control byte in a field is escaped for people, kept in the JSON; checked",
         Present(ImageSummary{"RV230.bin", "V230", "TA\x1b[2J", "0001F000", "0001F000", 131072, 131068, "0001FFFC",
                              "abababababababababababababababababababababababababababababababab", "/fw/SHA256SUMS"}),
         {{To::Result, "バージョン: V230\n製品ID: TA\\x1B[2J\n開始アドレス: 0001F000\nペイロード: 131072 バイト\n"
                       "ローダーに通知する長さ: 131068 (0001FFFC)\n"
                       "ファームウェアファイルの SHA-256: abababababababababababababababababababababababababababababababab (確認済み: /fw/SHA256SUMS)"}},
         {{R"({"event":"image","path":"RV230.bin","version":"V230","product":"TA\u001b[2J",
              "start_address":"0001F000","payload_bytes":131072,"announced_length":131068,
              "sha256":"abababababababababababababababababababababababababababababababab","checked_against":"/fw/SHA256SUMS"})",
           true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
        {"image header whose address characters are not hexadecimal digits; no list names it",
         Present(ImageSummary{"x.bin", "", "", "00020000", "0001G\n00", 4, 0, "00000000", "abababababababababababababababababababababababababababababababab", ""}),
         {{To::Result, "バージョン: \n製品ID: \n開始アドレス: 00020000 (0001G\\x0A00)\nペイロード: 4 バイト\n"
                       "ローダーに通知する長さ: 0 (00000000)\nファームウェアファイルの SHA-256: abababababababababababababababababababababababababababababababab (確認していません)"}},
         {{R"({"event":"image","path":"x.bin","version":"","product":"","start_address":"00020000",
              "payload_bytes":4,"announced_length":0,"sha256":"abababababababababababababababababababababababababababababababab","checked_against":""})",
           true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
        {"image refused",
         Present(ImageRefusal{"fw.bin", "ファイルを開けません。\r\nNo such file or directory"}),
         {{To::Error, "ファイルを開けません。\r\nNo such file or directory"}},
         {{R"({"event":"image-refused","path":"fw.bin","text":"ファイルを開けません。\nNo such file or directory"})",
           true},
          {R"({"event":"result","outcome":"image-refused","exit_code":3})", true}}},
    };
    for (const Case& c : cases) ExpectReport(c);
}

TEST(Presenter, ThePortsAndTheirTrial) {
    // name, driver, vendor and product ID, manufacturer, product, serial, by-id, friendly name,
    // hardware ID, stable ID
    const PortDescription usb{"/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3",
                              "/dev/serial/by-id/usb-FTDI_A1B2C3", "", "", "by-id:usb-FTDI_A1B2C3"};
    // Knows its name and driver alone. In the text the driver stands in brackets with no
    // description before it; in the JSON the driver also serves as the description, and the
    // unknown fields are empty strings, not left out.
    const PortDescription plain{"/dev/ttyS0", "serial", "", "", "", "", "", "", "", "", ""};
    // Has a friendly name and a hardware ID but no driver or USB IDs. The friendly name becomes
    // the description, and the hardware ID takes the place in brackets that the USB IDs and the
    // driver have in the first port.
    const PortDescription windows{"COM3", "", "", "", "", "", "", "", "USB Serial Port (COM3)", "FTDIBUS\\VID_0403", ""};

    // The long listing uses the raw string delimiter j because its descriptions contain a
    // parenthesis followed by a quote, as in "(A1B2C3)", which would end a plain raw string early.
    // A port's stable ID is in neither form of the listing. An empty listing is Info, so --quiet
    // drops it, while a listing with ports is a Result. The last flag of PortsTried becomes the
    // event's always, and a port without an answer has no product or version key.
    const std::vector<Case> cases = {
        {"no ports: said for people without --quiet, an empty list in the JSON",
         Present(PortListing{{}, {}}),
         {{To::Info, "シリアルポートが見つかりません。"}},
         {{R"({"event":"ports","ports":[],"details":[]})", true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
        {"ports described: what is known, the rest left out",
         Present(PortListing{{"/dev/ttyUSB0", "/dev/ttyS0", "COM3"}, {usb, plain, windows}}),
         {{To::Result, "/dev/ttyUSB0  FTDI FT232R USB UART (A1B2C3)  [0403:6001 ftdi_sio]  "
                       "/dev/serial/by-id/usb-FTDI_A1B2C3\n"
                       "/dev/ttyS0  [serial]\n"
                       "COM3  USB Serial Port (COM3)  [FTDIBUS\\VID_0403]\n"}},
         {{R"j({"event":"ports","ports":["/dev/ttyUSB0","/dev/ttyS0","COM3"],"details":[
              {"name":"/dev/ttyUSB0","description":"FTDI FT232R USB UART (A1B2C3)",
               "by_id":"/dev/serial/by-id/usb-FTDI_A1B2C3","driver":"ftdi_sio","vendor_id":"0403",
               "product_id":"6001","manufacturer":"FTDI","product":"FT232R USB UART","serial":"A1B2C3",
               "friendly_name":"","hardware_id":""},
              {"name":"/dev/ttyS0","description":"serial","by_id":"","driver":"serial","vendor_id":"",
               "product_id":"","manufacturer":"","product":"","serial":"","friendly_name":"","hardware_id":""},
              {"name":"COM3","description":"USB Serial Port (COM3)","by_id":"","driver":"","vendor_id":"",
               "product_id":"","manufacturer":"","product":"","serial":"","friendly_name":"USB Serial Port (COM3)",
               "hardware_id":"FTDIBUS\\VID_0403"}]})j",
           true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
        {"one port tried (its why on one line of the program's)",
         Present(PortTried{"/dev/ttyS0", "開けません (Permission\r\ndenied)"}),
         {{To::Info, "TAを探しています: /dev/ttyS0 … 開けません (Permission\ndenied)"}},
         {}},
        {"the round of ports tried; product and version only where the adapter named them",
         Present(PortsTried{{{"/dev/ttyUSB0", RunOutcome::Done, "TA-1000", "V2.10", "TA-1000 V2.10"},
                             {"/dev/ttyS0", RunOutcome::NoResponse, "", "", "応答なし"}},
                            {"/dev/ttyUSB0"},
                            false}),
         {},
         {{R"({"event":"ports-tried","ports":[{"port":"/dev/ttyUSB0","outcome":"done","product":"TA-1000",
              "version":"V2.10"},{"port":"/dev/ttyS0","outcome":"no-response"}],"found":["/dev/ttyUSB0"]})",
           false}}},
        {"the round that ends the command is kept with --quiet",
         Present(PortsTried{{}, {}, true}),
         {},
         {{R"({"event":"ports-tried","ports":[],"found":[]})", true}}},
        {"the port taken", Present(PortTaken{"/dev/ttyUSB0"}), {{To::Info, "使用するポート: /dev/ttyUSB0"}}, {}},
        {"the ports taken",
         Present(PortsTaken{{"/dev/ttyUSB0", "/dev/ttyUSB1"}}),
         {{To::Info, "バージョンアップするポート: /dev/ttyUSB0, /dev/ttyUSB1"}},
         {}},
    };
    for (const Case& c : cases) ExpectReport(c);
}

TEST(Presenter, ErrorsRefusalsAndEnds) {
    // A refusal makes two events, the message and then the result with its outcome and status; an
    // error message without an end makes the first alone. In a run's end, empty paths, a verified
    // count of -1 and an empty list of lines not replayed leave their keys out instead of giving
    // empty values. The text names just the log, and with no log there is no text at all. The
    // program's own fault has a channel of its own, To::Fault, because it must reach stderr even
    // with --json.
    const std::vector<Case> cases = {
        {"an error message without an end",
         Present(ErrorMessage{text::kInterrupted}),
         {{To::Error, "中止しました。"}},
         {{R"({"event":"message","caption":"エラー","icon":"error","text":"中止しました。"})", true}}},
        {"a refusal: the message (line breaks as LF in the JSON) and the result",
         Present(Refusal{"TAが応答するポートが見つかりません。\r\n  /dev/ttyS0: 応答なし", "port-unusable", 4}),
         {{To::Error, "TAが応答するポートが見つかりません。\r\n  /dev/ttyS0: 応答なし"}},
         {{R"({"event":"message","caption":"エラー","icon":"error",
              "text":"TAが応答するポートが見つかりません。\n  /dev/ttyS0: 応答なし"})",
           true},
          {R"({"event":"result","outcome":"port-unusable","exit_code":4})", true}}},
        {"a usage error",
         Present(Refusal{text::kNoCommand, "usage", kExitUsage}),
         {{To::Error, text::kNoCommand}},
         {{R"({"event":"message","caption":"エラー","icon":"error",
              "text":"コマンド (update、identify など) を指定してください。"})",
           true},
          {R"({"event":"result","outcome":"usage","exit_code":2})", true}}},
        {"a run's end with everything it left behind",
         Present(RunResult{RunOutcome::Done, 0, "/d/logs/run.log", "/d/settings/TA-1000.txt", "/d/settings/old.txt", 12}),
         {{To::Info, "ログ: /d/logs/run.log"}},
         {{R"({"event":"result","outcome":"done","exit_code":0,"log":"/d/logs/run.log",
              "backup":"/d/settings/TA-1000.txt","settings_from":"/d/settings/old.txt","verified":12})",
           true}}},
        {"a run's end with lines of the listing that were not replayed",
         Present(RunResult{RunOutcome::Done, 0, "/d/logs/run.log", "/d/settings/TA-1000.txt", "", 4,
                           {"*** RV230 SETTINGS 2/2 ***"}}),
         {{To::Info, "ログ: /d/logs/run.log"}},
         {{R"({"event":"result","outcome":"done","exit_code":0,"log":"/d/logs/run.log",
              "backup":"/d/settings/TA-1000.txt","verified":4,"not_replayed":["*** RV230 SETTINGS 2/2 ***"]})",
           true}}},
        {"a run's end that left nothing (an empty log is not named)",
         Present(RunResult{RunOutcome::Cancelled, kExitInterrupted, "", "", "", -1}),
         {},
         {{R"({"event":"result","outcome":"cancelled","exit_code":130})", true}}},
        {"the log of one port of several", Present(LogWritten{"/d/logs/a.log"}), {{To::Info, "ログ: /d/logs/a.log"}}, {}},
        {"the log cannot be written",
         Present(LogWarning{"ログを保存できません: No space left on device"}),
         {{To::Error, "ログを保存できません: No space left on device"}},
         {{R"({"event":"warning","text":"ログを保存できません: No space left on device"})", true}}},
        {"Ctrl-C refused while the adapter restarts",
         Present(InterruptRefused{text::kCannotStopRestarting}),
         {{To::Error, text::kCannotStopRestarting}},
         {{R"({"event":"interrupt-refused",
              "text":"本機TAの再起動中は中止できません。再起動を確認するまでお待ち下さい。"})",
           true}}},
        {"Ctrl-C with ports that cannot stop yet",
         Present(WaitingFor{{"/dev/ttyUSB0", "/dev/ttyUSB1"}}),
         {{To::Error, "中止できないポートがあります。処理が終わるまでお待ち下さい: /dev/ttyUSB0, /dev/ttyUSB1"}},
         {{R"({"event":"waiting","ports":["/dev/ttyUSB0","/dev/ttyUSB1"],
              "text":"中止できないポートがあります。処理が終わるまでお待ち下さい: /dev/ttyUSB0, /dev/ttyUSB1"})",
           true}}},
        {"the program's own fault",
         Present(InternalError{"std::bad_alloc"}),
         {{To::Fault, "ta-verup-cli: std::bad_alloc"}},
         {{R"({"event":"result","outcome":"internal-error","exit_code":1,"text":"std::bad_alloc"})", true}}},
    };
    for (const Case& c : cases) ExpectReport(c);
}

// What a run says as it goes: the stages, the backup, a notice, the settings read back, its end.
TEST(Presenter, TheRunAsItGoes) {
    // The three reports cover the ways a check can come out: everything held with a setting added,
    // everything held with a line not sent, and settings that did not hold. They are built field
    // by field so that the fields left alone stay empty.
    SettingsCheckReport held;
    held.confirmed = 5;
    // A setting the adapter has that was not among those sent. It gets a line of its own before
    // the count and goes into the JSON under "new"; it does not make the check a failure.
    held.added = {"AT&W0"};
    SettingsCheckReport withHeader;
    withHeader.confirmed = 4;
    // A non-empty list adds a line for people and the key not_replayed. In the other two reports
    // the list is empty and the key must be absent, whereas differs, missing and new are there
    // even when empty.
    withHeader.notReplayed = {"*** RV230 SETTINGS 2/2 ***"};
    SettingsCheckReport differs;
    differs.confirmed = 3;
    // The pair is the line sent, then the line read back: the event has "ATS0=1" as sent and
    // "ATS0=0" as read. Swapping them would still compile, as both are strings.
    differs.differs = {{"ATS0=1", "ATS0=0"}};
    // A line sent that was not found in the listing read back. With the difference above it takes
    // away all text, even the count of the three confirmed lines, so that no confirming sentence
    // appears beside a failure.
    differs.missing = {"AT&D2"};
    // StageBegun ends with two flags. The first is the wait: for people it adds a sentence to the
    // message, while the JSON keeps the message as given and sets "waiting". The second decides
    // whether a line is printed; when it is false the event still goes out, so a reader of the
    // JSON sees each stage. The stage, backup, notice and settings events are dropped by --quiet,
    // but the end's message is kept. The false in RunMessage gives the information icon and the
    // Result channel.
    const std::vector<Case> cases = {
        {"a stage with its line",
         Present(StageBegun{"erase", "消去中", "機器のプログラムを消去中です。", false, true}),
         {{To::Info, "[消去中] 機器のプログラムを消去中です。"}},
         {{R"({"event":"stage","stage":"erase","caption":"消去中","message":"機器のプログラムを消去中です。","waiting":false})",
           false}}},
        {"a restart: the wait's sentence follows the message",
         Present(StageBegun{"restart", "再起動中", "再起動中です。", true, true}),
         {{To::Info, "[再起動中] 再起動中です。しばらくお待ち下さい。"}},
         {{R"({"event":"stage","stage":"restart","caption":"再起動中","message":"再起動中です。","waiting":true})", false}}},
        {"a stage under the last one's texts: the event alone",
         Present(StageBegun{"start-record", "消去中", "機器のプログラムを消去中です。", false, false}),
         {},
         {{R"({"event":"stage","stage":"start-record","caption":"消去中","message":"機器のプログラムを消去中です。","waiting":false})",
           false}}},
        {"the backup written",
         Present(BackupSaved{"/d/settings/RV230_2.10.txt"}),
         {{To::Info, "設定値のバックアップ: /d/settings/RV230_2.10.txt"}},
         {{R"({"event":"backup","path":"/d/settings/RV230_2.10.txt"})", false}}},
        {"a notice (line breaks as LF in the JSON)",
         Present(RunNotice{"前回の更新があります。\r\n/dev/ttyUSB1"}),
         {{To::Info, "前回の更新があります。\r\n/dev/ttyUSB1"}},
         {{R"({"event":"notice","text":"前回の更新があります。\n/dev/ttyUSB1"})", false}}},
        {"the settings read back, all held, a new setting named",
         Present(SettingsReadBack{held}),
         {{To::Info, "本機の新しい設定値: AT&W0"}, {To::Info, "設定値を確認しました: 5 行"}},
         {{R"({"event":"settings-check","confirmed":5,"differs":[],"missing":[],"new":["AT&W0"]})", false}}},
        {"the settings read back, a page header of the listing not replayed",
         Present(SettingsReadBack{withHeader}),
         {{To::Info, "コマンドでない行のため本機に送りませんでした: *** RV230 SETTINGS 2/2 ***"},
          {To::Info, "設定値を確認しました: 4 行"}},
         {{R"({"event":"settings-check","confirmed":4,"differs":[],"missing":[],"new":[],
              "not_replayed":["*** RV230 SETTINGS 2/2 ***"]})",
           false}}},
        {"the settings read back, some not held: the event alone (the failure's message names them)",
         Present(SettingsReadBack{differs}),
         {},
         {{R"({"event":"settings-check","confirmed":3,"differs":[{"sent":"ATS0=1","read":"ATS0=0"}],
              "missing":["AT&D2"],"new":[]})",
           false}}},
        {"the end's message, information",
         Present(RunMessage{"完了", "本機のバージョンアップが完了しました。", false}),
         {{To::Result, "本機のバージョンアップが完了しました。"}},
         {{R"({"event":"message","caption":"完了","icon":"information","text":"本機のバージョンアップが完了しました。"})",
           true}}},
    };
    for (const Case& c : cases) ExpectReport(c);
}

TEST(Presenter, UnfinishedRuns) {
    // The base for both records. Designated initializers must follow the order in which the struct
    // declares its fields, so a field moved there has to be moved here too.
    const UnfinishedRun known{.file = "/d/journal/run-1.json",
                              .product = "TA-1000",
                              .versionBefore = "V2.10",
                              .imagePath = "/fw/RV230.bin",
                              .imageVersion = "V230",
                              .imageSize = 131096,
                              .imageSha256 = "ab12",
                              .backup = "/d/settings/TA-1000_V2.10.txt",
                              .started = "2026-12-15 14:25:30",
                              .stage = "transfer",
                              .port = "/dev/ttyUSB0",
                              .portId = "by-id:usb-FTDI_A1B2C3",
                              .portKnown = true,
                              .backupSha256 = "",
                              .twoAreas = false,
                              .earlierStops = {},
                              .imageCheckedAgainst = {}};
    // A copy of the first record with some fields changed, so version, image, backup and start
    // time are the same in both expected outputs. Its stage is still "transfer" too, and the case
    // below relies on that.
    UnfinishedRun unknown = known;
    unknown.file = "/d/journal/run-2.json";
    // With the port not known and both its strings empty, people read "不明" in place of a name and
    // the JSON has null for port but an empty string for port_id. A reader of the events must
    // therefore expect null in that field.
    unknown.portKnown = false;
    unknown.port = "";
    unknown.portId = "";
    // The single byte 0xE9 is not valid UTF-8, and dump would throw on it. The expected text and
    // event both have é, so the conversion has to be done before the event is made.
    unknown.product = "TA\xE9";  // a byte of the journal as it stands: shown as its character
    // The line feed must not break the line that shows the path: people see it as \x0A, while the
    // JSON keeps the real character as an escape.
    unknown.imagePath = "/fw/a\nb.bin";

    // The stage shown is the one given beside the record, not the record's own: the second run
    // prints "erase" although its record says "transfer". The third value is the reason for not
    // offering the run; when it is empty, offered is true and the line with the reason is left
    // out. The final count is 2, as the journal that cannot be read is a warning and not a run.
    // That warning and the runs' events are dropped by --quiet, and the result with the count
    // stays.
    const std::vector<Case> cases = {
        {"none",
         Present(UnfinishedRuns{}),
         {{To::Result, "完了していないバージョンアップはありません。"}},
         {{R"({"event":"result","outcome":"done","exit_code":0,"unfinished":0})", true}}},
        {"a journal that cannot be read, a run offered, a run whose port is not known",
         Present(UnfinishedRuns{{"/d/journal/bad.json: \x1b[31m"},
                                {{known, "transfer", ""}, {unknown, "erase", "バックアップがありません"}}}),
         {{To::Error, "読み込めない記録 (無視します): /d/journal/bad.json: \\x1B[31m"},
          {To::Result, "完了していないバージョンアップ: 2026-12-15 14:25:30  TA-1000 V2.10 → V230\n"
                       "  ポート: /dev/ttyUSB0 (by-id:usb-FTDI_A1B2C3)\n"
                       "  到達した段階: transfer\n"
                       "  ファームウェアファイル: /fw/RV230.bin\n"
                       "  設定値のバックアップ: /d/settings/TA-1000_V2.10.txt\n"
                       "  記録: /d/journal/run-1.json"},
          {To::Result, "完了していないバージョンアップ: 2026-12-15 14:25:30  TAé V2.10 → V230\n"
                       "  ポート: 不明 (この記録の設定値は、そのつど確認してから使います)\n"
                       "  到達した段階: erase\n"
                       "  ファームウェアファイル: /fw/a\\x0Ab.bin\n"
                       "  設定値のバックアップ: /d/settings/TA-1000_V2.10.txt\n"
                       "  記録: /d/journal/run-2.json\n"
                       "  使えない理由: バックアップがありません"}},
         {{R"({"event":"warning","text":"読み込めない記録 (無視します): /d/journal/bad.json: \u001b[31m"})", false},
          {R"({"event":"unfinished","journal":"/d/journal/run-1.json","product":"TA-1000","version_before":"V2.10",
              "image":"/fw/RV230.bin","image_version":"V230","image_size":131096,"image_sha256":"ab12",
              "backup":"/d/settings/TA-1000_V2.10.txt","started":"2026-12-15 14:25:30","stage":"transfer",
              "port":"/dev/ttyUSB0","port_id":"by-id:usb-FTDI_A1B2C3","offered":true,"why_not_offered":""})",
           false},
          {R"({"event":"unfinished","journal":"/d/journal/run-2.json","product":"TAé","version_before":"V2.10",
              "image":"/fw/a\nb.bin","image_version":"V230","image_size":131096,"image_sha256":"ab12",
              "backup":"/d/settings/TA-1000_V2.10.txt","started":"2026-12-15 14:25:30","stage":"erase",
              "port":null,"port_id":"","offered":false,"why_not_offered":"バックアップがありません"})",
           false},
          {R"({"event":"result","outcome":"done","exit_code":0,"unfinished":2})", true}}},
        {"a record closed (status --close): the backup that stays is named",
         Present(JournalClosed{"/d/journal/RV230_20261215-142530.journal", "/d/settings/RV230_2.10.txt", true}),
         {{To::Result, "完了していないバージョンアップの記録を閉じました: /d/journal/RV230_20261215-142530.journal"},
          {To::Result, "設定値のバックアップは残しています: /d/settings/RV230_2.10.txt"}},
         {{R"({"event":"closed","journal":"/d/journal/RV230_20261215-142530.journal",
              "backup":"/d/settings/RV230_2.10.txt","backup_exists":true})",
           true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
        {"a record closed whose backup is gone; an escape sequence in its name is shown escaped",
         Present(JournalClosed{"/d/journal/a.journal", "/d/settings/\x1b[2J.txt", false}),
         {{To::Result, "完了していないバージョンアップの記録を閉じました: /d/journal/a.journal"},
          {To::Result, "記録にある設定値のバックアップは見つかりません: /d/settings/\\x1B[2J.txt"}},
         {{R"({"event":"closed","journal":"/d/journal/a.journal","backup":"/d/settings/\u001b[2J.txt",
              "backup_exists":false})",
           true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
    };
    for (const Case& c : cases) ExpectReport(c);
}

TEST(Presenter, DoctorFindings) {
    using diagnose::Status;
    // The flag beside the ports tells whether a port was named; when it is false, the closing
    // sentence adds that --port also checks the communication. The whole text is a single piece,
    // with a fix on a line of its own under its check. Each check makes one event, with a "fix"
    // key only where there is a fix, so a port without checks, such as /dev/ttyS1, is a line for
    // people and nothing in the JSON. The case with a problem ends with status 14.
    const std::vector<Case> cases = {
        {"no ports, none named",
         Present(DoctorFindings{{}, false}),
         {{To::Result, "シリアルポートが見つかりません\n問題は見つかりませんでした。本機との通信は --port を付けると調べます。"}},
         {{R"({"event":"result","outcome":"done","exit_code":0})", true}}},
        {"a named port with a problem and its fix",
         Present(DoctorFindings{{{"/dev/ttyUSB0",
                                  {{"device", Status::Ok, "デバイスがあります", ""},
                                   {"held", Status::Warning, "ほかのプログラムが使っています", ""},
                                   {"line", Status::Problem, "応答がありません", "電源を確かめてください"},
                                   {"brltty", Status::Skipped, "調べません", ""}}}},
                                true}),
         {{To::Result, "/dev/ttyUSB0\n"
                       "  [OK]   デバイスがあります\n"
                       "  [注意] ほかのプログラムが使っています\n"
                       "  [問題] 応答がありません\n"
                       "         → 電源を確かめてください\n"
                       "  [省略] 調べません\n"
                       "問題が見つかりました。"}},
         {{R"({"event":"check","port":"/dev/ttyUSB0","id":"device","status":"ok","text":"デバイスがあります"})", true},
          {R"({"event":"check","port":"/dev/ttyUSB0","id":"held","status":"warning",
              "text":"ほかのプログラムが使っています"})",
           true},
          {R"({"event":"check","port":"/dev/ttyUSB0","id":"line","status":"problem","text":"応答がありません",
              "fix":"電源を確かめてください"})",
           true},
          {R"({"event":"check","port":"/dev/ttyUSB0","id":"brltty","status":"skipped","text":"調べません"})", true},
          {R"({"event":"result","outcome":"problem-found","exit_code":14})", true}}},
        {"every port listed, nothing wrong",
         Present(DoctorFindings{{{"/dev/ttyS0", {{"device", Status::Ok, "デバイスがあります", ""}}},
                                 {"/dev/ttyS1", {}}},
                                false}),
         {{To::Result, "/dev/ttyS0\n  [OK]   デバイスがあります\n/dev/ttyS1\n"
                       "問題は見つかりませんでした。本機との通信は --port を付けると調べます。"}},
         {{R"({"event":"check","port":"/dev/ttyS0","id":"device","status":"ok","text":"デバイスがあります"})", true},
          {R"({"event":"result","outcome":"done","exit_code":0})", true}}},
    };
    for (const Case& c : cases) ExpectReport(c);
}

TEST(Presenter, SeveralPortsTableAndSummary) {
    // One row with every cell filled and one with nearly none, so that each column has to be
    // padded for one row or the other, or for its heading.
    GangSummary gang;
    // After the port come product, old version, new version, outcome, exit status, seconds,
    // backup, count of verified settings and log. The 95 seconds are shown as 1:35 in the table
    // and stay 95 in the JSON.
    gang.rows.push_back({"/dev/ttyUSB0", "TA-1000", "V2.10", "V2.30", RunOutcome::Done, kExitDone, 95,
                         "/d/b.txt", 12, "/d/l.log"});
    // Unknown cells are "-" in the table. In the JSON the product and versions stay as empty
    // strings, while backup, log and a verified count of -1 leave their keys out.
    gang.rows.push_back({"/dev/ttyS0", "", "", "", RunOutcome::NoResponse, kExitNoResponse, 3, "", -1, ""});
    // Columns: a character beyond ASCII takes two ("→" too); every column but the last padded to
    // its widest cell, two blanks between.
    const Case c{
        "one port done, one without an answer",
        Present(gang),
        {{To::Result, "ポート" + Sp(6) + "  製品" + Sp(3) + "  バージョン" + Sp(4) + "  結果" + Sp(8) +
                          "  時間  バックアップ\n"
                          "/dev/ttyUSB0  TA-1000  V2.10 → V2.30  完了 (0)" + Sp(4) + "  1:35  /d/b.txt\n"
                          "/dev/ttyS0" + Sp(2) + "  -" + Sp(6) + "  -" + Sp(13) + "  応答なし (5)  0:03  -\n"
                          "バージョンアップできなかったTAがあります: /dev/ttyS0"}},
        {{R"({"event":"summary","ports":[
             {"port":"/dev/ttyUSB0","product":"TA-1000","old_version":"V2.10","new_version":"V2.30","outcome":"done",
              "exit_code":0,"seconds":95,"backup":"/d/b.txt","verified":12,"log":"/d/l.log"},
             {"port":"/dev/ttyS0","product":"","old_version":"","new_version":"","outcome":"no-response",
              "exit_code":5,"seconds":3}]})",
          true},
         {R"({"event":"result","outcome":"some-adapters-failed","exit_code":12})", true}}};
    // The widths expected above: the product column is 7 wide for "TA-1000", the versions 14, as
    // "V2.10 → V2.30" is 5 + 1 + 2 + 1 + 5, and the result 12, as "応答なし (5)" is 8 + 4. "完了 (0)"
    // takes 8 and so gets four blanks. The last column has no blanks after it.
    ExpectReport(c);

    // The whole update's status and outcome by the ports' statuses.
    struct StatusCase {
        // The exit statuses of ports A and B in that order; the loop reads exactly two.
        std::vector<int> statuses;
        int status;
        const char* outcome;
        const char* last;  // the table's last line
    };
    // A status of 130 gives the whole update 130 only if no port failed otherwise: {0, 130} is
    // cancelled, but {130, 8} counts as some failed. A port's status 1 also becomes "some failed"
    // and not the command's own internal error. The last line names each port whose status is not
    // 0, the interrupted one included.
    const std::vector<StatusCase> statusCases = {
        {{0, 0}, kExitDone, "done", text::kAllDone},
        {{0, 130}, kExitInterrupted, "cancelled", "バージョンアップできなかったTAがあります: B"},
        {{130, 8}, kExitSomeFailed, "some-adapters-failed", "バージョンアップできなかったTAがあります: A, B"},
        {{1, 0}, kExitSomeFailed, "some-adapters-failed", "バージョンアップできなかったTAがあります: A"},
    };
    for (const StatusCase& s : statusCases) {
        SCOPED_TRACE(s.outcome);
        GangSummary g;
        // Both rows say RunOutcome::Done whatever their status, which shows that the summary is
        // decided by the statuses and not by the outcomes of the runs.
        g.rows.push_back({"A", "P", "1", "2", RunOutcome::Done, s.statuses[0], 0, "", -1, ""});
        g.rows.push_back({"B", "P", "1", "2", RunOutcome::Done, s.statuses[1], 0, "", -1, ""});
        EXPECT_EQ(g.Status(), s.status);
        const Report r = Present(g);
        // Unlike in ExpectReport, a failed ASSERT here ends the whole test, and the cases after it
        // do not run. It is needed because events[1] is read next without a check of its own.
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1].event["outcome"], s.outcome);
        // The status in the JSON must be the one Status() gives, so that the result event and the
        // summary cannot disagree.
        EXPECT_EQ(r.events[1].event["exit_code"], s.status);
        const std::string& table = r.text.at(0).text;
        // The table has no line break at its end, so the text after the last one is the closing
        // sentence. Adding a break at the end would make this an empty string.
        EXPECT_EQ(table.substr(table.rfind('\n') + 1), s.last);
    }
    // A port's own status 1 is "internal error" whatever its run's outcome.
    EXPECT_STREQ(ResultText(RunOutcome::Done, kExitInternal), text::kResultInternal);
    // With a status other than 1 the text follows the outcome. STREQ compares the characters;
    // EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(ResultText(RunOutcome::Declined, kExitDeclined), "転送しない");
}

// Ports held back by the staging: a row each with nothing known and 未開始, the reason under the
// table naming them, and in the JSON their rows, the reason and the staging asked for. A port not
// started is not a success: only Ctrl-C's holding back leaves the status 130.
TEST(Presenter, PortsHeldBackInTheTableAndSummary) {
    struct HeldCase {
        // Why B and C were not started. The same reason is set on both rows, and the summary has
        // to gather them into one sentence and one not_started object.
        NotStarted why;
        int firstStatus;  // the port that ran
        // The reason as the JSON spells it, expected both in not_started and in each held port's
        // own row.
        const char* reason;
        std::string last;  // the table's last line
        int status;
    };
    // With MaxFailures the sentence has the limit in its middle, here the "1" set as maxFailures
    // below. A failure of the port that ran gives the status for some failed. In both interrupted
    // cases the status is that of Ctrl-C, whether A was itself interrupted or had finished with 0.
    const std::vector<HeldCase> cases = {
        {NotStarted::CanaryFailed, kExitUpdateFailed, "canary-failed", std::string(text::kNotStartedCanary) + "B, C",
         kExitSomeFailed},
        {NotStarted::MaxFailures, kExitNoResponse, "max-failures",
         std::string(text::kNotStartedMaxFailures) + "1" + text::kNotStartedMaxFailuresTail + "B, C", kExitSomeFailed},
        {NotStarted::Interrupted, kExitInterrupted, "interrupted", std::string(text::kNotStartedInterrupted) + "B, C",
         kExitInterrupted},
        // The port that ran was done, and the others were held back by Ctrl-C: still not all done.
        {NotStarted::Interrupted, kExitDone, "interrupted", std::string(text::kNotStartedInterrupted) + "B, C",
         kExitInterrupted},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.last);
        GangSummary g;
        // The two limits are set for every case, even where they did not cause the holding back,
        // because the event must repeat the staging that was asked for and not just the part that
        // took effect.
        g.canary = 1;
        g.maxFailures = 1;
        g.rows.push_back({"A", "P", "1", "2", RunOutcome::Done, c.firstStatus, 61, "/d/b.txt", -1, ""});
        for (const char* port : {"B", "C"}) {
            // Only the port and the reason are set, and the rest keeps the row's defaults. These
            // rows must come out as not started without any outcome or status being given.
            GangSummary::Row row;
            row.port = port;
            row.notStarted = c.why;
            g.rows.push_back(row);
        }
        EXPECT_EQ(g.Status(), c.status);
        const Report r = Present(g);
        ASSERT_EQ(r.text.size(), 1u);
        const std::string& table = r.text[0].text;
        // The sentence about the ports held back comes last, after the one about ports that
        // failed.
        EXPECT_EQ(table.substr(table.rfind('\n') + 1), c.last);
        // The line before it names the port that ran and failed, or says nothing of the kind.
        const std::string before = table.substr(0, table.rfind('\n'));
        // The second line from the end, found by cutting off the last line and taking what follows
        // the break before it.
        const std::string previous = before.substr(before.rfind('\n') + 1);
        // rfind with position 0 asks whether the line starts with "C ". If A was done there is no
        // sentence about failures, so the line before the last is the table's last row. Otherwise
        // the sentence names A alone: ports that were held back are not listed as failed.
        if (c.firstStatus == kExitDone) EXPECT_EQ(previous.rfind("C ", 0), 0u) << table;
        else EXPECT_EQ(previous, text::kSomeFailed + std::string("A")) << table;
        // A held port's row is its name and five cells: product, version, result, time and backup,
        // all "-" but the result. The pattern allows any padding between them, so it does not
        // depend on the column widths, and the line break in front ties it to the start of a row.
        // The result's text goes into the pattern unescaped, so it must not contain characters
        // special to a regex.
        for (const char* port : {"B", "C"})
            EXPECT_TRUE(std::regex_search(table, std::regex(std::string("\n") + port + " +- +- +" +
                                                            text::kResultNotStarted + " +- +-(\n|$)")))
                << table;
        ASSERT_EQ(r.events.size(), 2u);
        // A const reference, and with nlohmann::json the [] of a const object does not create or
        // report a missing key: it is a precondition that the key exists. A key that may be absent
        // has to be asked for with contains, as for "jobs".
        const nlohmann::json& e = r.events[0].event;
        EXPECT_EQ(e["canary"], 1);
        EXPECT_EQ(e["max_failures"], 1);
        // The number of jobs was not set in the summary, so its key must be left out and not given
        // a default value.
        EXPECT_FALSE(e.contains("jobs"));
        // nlohmann reads a brace list of pairs that begin with a string as an object and other
        // lists as an array, so the outer braces make an object and {"B", "C"} an array of names.
        EXPECT_EQ(e["not_started"], (nlohmann::json{{"reason", c.reason}, {"ports", {"B", "C"}}}));
        // Row 1 is B, as the rows keep the order in which they were added. The comparison is of
        // the whole object: a held port has no exit_code, seconds or version keys, and one more
        // key would fail here.
        EXPECT_EQ(e["ports"][1], (nlohmann::json{{"port", "B"}, {"outcome", "not-started"}, {"reason", c.reason}}));
        EXPECT_EQ(r.events[1].event["exit_code"], c.status);
    }
    // Said when it is decided: on standard error, and as its event.
    const Report held = Present(PortsHeld{NotStarted::CanaryFailed, {"B"}, 0});
    ASSERT_EQ(held.text.size(), 1u);
    EXPECT_EQ(held.text[0].to, To::Error);
    EXPECT_EQ(held.text[0].text, text::kNotStartedCanary + std::string("B"));
    ASSERT_EQ(held.events.size(), 1u);
    // The event carries the same sentence that people read, taken from the report itself, so the
    // two forms cannot drift apart unnoticed.
    EXPECT_EQ(held.events[0].event, (nlohmann::json{{"event", "not-started"}, {"reason", "canary-failed"},
                                                    {"ports", {"B"}}, {"text", held.text[0].text}}));
    // The first list is the ports that were done, the second those to follow. The event has both,
    // the line for people names just the second.
    const Report go = Present(CanaryDone{{"A"}, {"B", "C"}});
    ASSERT_EQ(go.events.size(), 1u);
    EXPECT_EQ(go.events[0].event["canary"], nlohmann::json::array({"A"}));
    EXPECT_EQ(go.events[0].event["next"], nlohmann::json::array({"B", "C"}));
    EXPECT_EQ(go.text.at(0).text, text::kCanaryDone + std::string("B, C"));
}

// What Output lets out of one report: the program's stdout and stderr, captured.
struct Printed {
    std::string out;
    std::string err;
};

// Runs show with both streams redirected and returns what was written. GoogleTest allows one
// capture per stream at a time, so calls must not be nested. It prints its own failures to stdout,
// so checks belong after the call: a failure inside would land in the captured text.
template <class Show>
Printed Capture(Show show) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show();
    Printed p;
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(Presenter, OutputKeepsItsRulesForEitherForm) {
    // The reports differ in what Output may do with them: the refusal has Error text and events,
    // the port taken has Info text and no event, the identified adapter has a Result and an event,
    // the round tried has an event that --quiet drops, and the fault has its own channel.
    const Report refusal = Present(Refusal{"a\r\nb", "port-unusable", 4});
    const Report found = Present(PortTaken{"/dev/ttyUSB0"});
    const Report identified = Present(IdentifiedAdapter{"/dev/ttyUSB0", "TA-1000", "V2.10", 1});
    const Report tried = Present(PortsTried{{}, {}, false});
    const Report fault = Present(InternalError{"boom"});

    struct RouteCase {
        const char* name;
        Output::Format format;
        bool quiet;
        // Pointers to the reports above, not owned; those must live as long as the table. They are
        // said in this order, which is also the order expected in each stream.
        std::vector<const Report*> reports;
        std::string out;
        std::string err;
    };
    // The exact bytes are compared here, so the order of the keys counts: nlohmann::json sorts
    // them, and "caption" comes before "event". With --json the refusal leaves stderr empty, as
    // its text is in its event, and the port taken prints nothing because it has no event. The
    // fault prints both its event and its line, even with --quiet. In the text form the round
    // tried prints nothing.
    const std::vector<RouteCase> cases = {
        {"text: errors on stderr with LF line ends, the rest on stdout",
         Output::Format::Text, false, {&found, &identified, &refusal, &tried},
         "使用するポート: /dev/ttyUSB0\n製品ID: TA-1000\nファームウェアバージョン: V2.10\nファームウェア領域: 1\n",
         "a\nb\n"},
        {"text --quiet: no Info",
         Output::Format::Text, true, {&found, &identified},
         "製品ID: TA-1000\nファームウェアバージョン: V2.10\nファームウェア領域: 1\n",
         ""},
        {"--json: the events alone, one a line",
         Output::Format::Json, false, {&found, &refusal, &tried},
         R"({"caption":"エラー","event":"message","icon":"error","text":"a\nb"})"
         "\n"
         R"({"event":"result","exit_code":4,"outcome":"port-unusable"})"
         "\n"
         R"({"event":"ports-tried","found":[],"ports":[]})"
         "\n",
         ""},
        {"--json --quiet: the events kept with --quiet",
         Output::Format::Json, true, {&tried, &identified},
         R"({"event":"identified","firmware_areas":1,"port":"/dev/ttyUSB0","product":"TA-1000","version":"V2.10"})"
         "\n",
         ""},
        {"the program's own fault: on stderr in either form",
         Output::Format::Json, true, {&fault},
         R"({"event":"result","exit_code":1,"outcome":"internal-error","text":"boom"})"
         "\n",
         "ta-verup-cli: boom\n"},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Output for each case, so that nothing said in one case can affect the next.
        Output out(c.format, c.quiet, false);
        const Printed p = Capture([&] {
            Presenter say(out);
            for (const Report* r : c.reports) say.Say(*r);
        });
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.err, c.err);
    }
}

TEST(Presenter, OnePortOfSeveral) {
    // Its lines behind the port's name, its events with "port".
    for (const Output::Format format : {Output::Format::Text, Output::Format::Json}) {
        Output all(format, false, false);
        // Made from the Output for the whole command, which is declared first and so is destroyed
        // after it.
        Output port = Output::ForPort(all, "/dev/ttyUSB1");
        const Printed p = Capture([&] {
            Presenter(port).Show(RunResult{RunOutcome::Done, 0, "/d/l.log", "", "", -1});
            // The text has two lines, to show that the port's name is put before every line and
            // not just before each report.
            Presenter(port).Show(LogWarning{"ログを保存できません: x\r\ny"});
        });
        if (format == Output::Format::Text) {
            EXPECT_EQ(p.out, "/dev/ttyUSB1: ログ: /d/l.log\n");
            EXPECT_EQ(p.err, "/dev/ttyUSB1: ログを保存できません: x\n/dev/ttyUSB1: y\n");
        } else {
            // "port" is added to the event and sorted in among the other keys. The warning's text
            // keeps its CR LF in the JSON, unlike that of a message, whereas the text form above
            // has LF.
            EXPECT_EQ(p.out, R"({"event":"result","exit_code":0,"log":"/d/l.log","outcome":"done","port":"/dev/ttyUSB1"})"
                             "\n"
                             R"({"event":"warning","port":"/dev/ttyUSB1","text":"ログを保存できません: x\r\ny"})"
                             "\n");
            EXPECT_EQ(p.err, "");
        }
    }
    // Silent (the trial of ports): nothing, whatever the report.
    Output silent = Output::Silent();
    // A refusal is used because it would otherwise write an error line, or a message and a result
    // with --json; silence here covers text and events alike.
    const Printed p = Capture([&] { Presenter(silent).Show(Refusal{"x", "usage", 2}); });
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
}

}  // namespace
}  // namespace verup::cli
