// ta-verup-cli as a user runs it: each subcommand end to end against the ta-sim program over a
// pseudo-terminal, with the exit statuses checked, the settings backup that survives a killed
// program and brings the settings back, the backup folder that cannot be written, Ctrl-C, and
// --port auto. The simulator's log says what the adapter received. Every wait is bounded.

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process/ChildProcess.h"
#include "serial/PortList.h"
#include "support/FakeSysfs.h"
#include "image/Sha256.h"
#include "support/ImageFile.h"
#include "support/ScriptedRun.h"
#include "support/TaSimProcess.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "support/TextOrder.h"
#include "cli/CliTexts.h"
#include "serial/PortHints.h"
#include "update/Stage.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;


// A message as the program prints it: its CR LF line breaks as LF.
std::string Shown(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

// The settings the simulated adapter holds before the update, one command line each.
const std::vector<std::string> kSettings = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2", "AT%B1=0312345678", "ATS7=45"};
// What the adapter sends for them to "AT&Vset" CR, less the closing "OK": what a backup holds.
std::string ListingOf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// One ta-sim on a pty, its log in the test's folder ("<name>-sim.log").
struct Sim : TaSimProcess {
    Sim(const fs::path& dir, const std::string& name, std::vector<std::string> args)
        : TaSimProcess(TA_SIM_PATH, WithTimes(std::move(args)), dir / (name + "-sim.log")) {}
    static std::vector<std::string> WithTimes(std::vector<std::string> args) {
        args.insert(args.end(), {"--timeout", "150", "--restart-delay", "2000", "--erase-ms", "600"});
        return args;
    }
};

// The program with a data folder of the test's own (XDG_DATA_HOME), stdin not a terminal.
struct Cli : ::testing::Test {
    TempDir dir{"verup_cli"};
    fs::path data = dir.path() / "data";
    fs::path settingsFile = dir.path() / "settings.txt";
    std::vector<std::string> env;

    Cli() {
        std::ofstream(settingsFile) << ListingOf(kSettings);
        env = {"XDG_DATA_HOME=" + data.string()};
    }
    fs::path Backups() const { return data / "ta-verup" / "settings"; }
    fs::path Logs() const { return data / "ta-verup" / "logs"; }
    std::string Image(const std::string& name, std::size_t payload, const std::string& version = "2.11",
                      const std::string& product = "RV230") {
        return WriteImageAt(dir.path() / name, version + " " + product, "0000A000", MakePayload(payload));
    }
    Child Start(const std::vector<std::string>& args, bool mergeStderr = true) {
        return SpawnWith(CLI_PATH, args, SpawnOptions{env, mergeStderr});
    }
    Finished Run(const std::vector<std::string>& args, int timeoutMs = 20000, bool mergeStderr = true) {
        Child c = Start(args, mergeStderr);
        return ReadToEnd(c, timeoutMs);
    }
};

// --- without an adapter ------------------------------------------------------------------------

TEST_F(Cli, VersionHelpAndUsageErrors) {
    Finished v = Run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.output, std::string("ta-verup-cli ") + VERUP_VERSION + "\n");
    env.push_back("LC_ALL=C");  // the help in English, whatever the language of the machine
    Finished h = Run({"--help"});
    env.pop_back();
    EXPECT_EQ(h.status, 0);
    for (const char* word : {"update", "identify", "backup-settings", "restore-settings", "check-image", "list-ports",
                             "--json", "--quiet", "130 interrupted"})
        EXPECT_TRUE(Contains(h.output, word)) << word;
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"bogus"},
        {"identify"},                                    // --port missing
        {"update", "x.bin"},                             // --port missing
        {"update", "--port", "/dev/null"},               // image missing
        {"identify", "--port", "/dev/null", "--speed", "9600"},
        {"restore-settings", "--port", "/dev/null"},     // file missing
        {"check-image", "a", "b"},
    };
    for (const auto& args : usage) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(Run(args).status, 2) << joined;
    }
}

TEST_F(Cli, CheckImageShowsTheHeaderOrWhyItIsRefused) {
    const std::string image = Image("RV230_211.bin", 200000);
    const std::string sha = Sha256Hex(Slurp(image));
    Finished r = Run({"check-image", image});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "バージョン: 2.11\n製品ID: RV230\n開始アドレス: 0000A000\nペイロード: 200000 バイト\n"
                        "ローダーに通知する長さ: 199996 (00030D3C)\n"
                        "ファームウェアファイルの SHA-256: " + sha + " (確認済み: " + image + ".sha256)\n");
    Finished j = Run({"check-image", image, "--json"});
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.output, "{\"announced_length\":199996,\"checked_against\":\"" + image + ".sha256\",\"event\":\"image\",\"path\":\"" + image +
                            "\",\"payload_bytes\":200000,\"product\":\"RV230\",\"sha256\":\"" + sha + "\",\"start_address\":\"0000A000\","
                            "\"version\":\"2.11\"}\n"
                            "{\"event\":\"result\",\"exit_code\":0,\"outcome\":\"done\"}\n");
    // Without its digest beside it: shown, and said to be unchecked.
    fs::remove(image + ".sha256");
    Finished u = Run({"check-image", image});
    EXPECT_EQ(u.status, 0) << u.output;
    EXPECT_TRUE(EndsWith(u.output, "ファームウェアファイルの SHA-256: " + sha + " (確認していません)\n")) << u.output;
    // A digest list that names other bytes: refused, both digests' first digits named.
    std::ofstream(dir.path() / "SHA256SUMS") << std::string(64, '0') << "  RV230_211.bin\n";
    Finished bad = Run({"check-image", image});
    EXPECT_EQ(bad.status, 3);
    EXPECT_TRUE(Contains(bad.output, Shown(text::kImageDigestMismatch))) << bad.output;
    EXPECT_TRUE(Contains(bad.output, "000000000000")) << bad.output;
    EXPECT_TRUE(Contains(bad.output, sha.substr(0, 12))) << bad.output;
    fs::remove(dir.path() / "SHA256SUMS");
    // A version field no adapter reports ("\xFF\xFE11", a text editor's byte-order mark): refused,
    // its bytes shown as \xHH.
    const std::string bom = WriteImageAt(dir.path() / "bom.bin", "\xFF\xFE" "11 RV230", "0000A000", MakePayload(100));
    Finished b = Run({"check-image", bom});
    EXPECT_EQ(b.status, 3);
    EXPECT_TRUE(Contains(b.output, Shown(text::kImageHeaderUnprintable))) << b.output;
    EXPECT_TRUE(Contains(b.output, "バージョン: \\xFF\\xFE11")) << b.output;

    std::ofstream(dir.path() / "short.bin") << "2.11 RV230";
    Finished s = Run({"check-image", (dir.path() / "short.bin").string()});
    EXPECT_EQ(s.status, 3);
    EXPECT_TRUE(Contains(s.output, text::kImageReadFailed)) << s.output;
    Finished m = Run({"check-image", (dir.path() / "missing.bin").string()});
    EXPECT_EQ(m.status, 3);
    EXPECT_TRUE(Contains(m.output, text::kImageOpenFailed)) << m.output;
    // A header with no program behind it: nothing the start record could announce.
    const std::string empty = Image("RV230_empty.bin", 0);
    Finished e = Run({"check-image", empty});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.output, Shown(text::kImageNoPayload) + "\n");
    Finished ej = Run({"check-image", empty, "--json"});
    EXPECT_EQ(ej.status, 3);
    EXPECT_TRUE(Contains(ej.output, "\"event\":\"image-refused\"")) << ej.output;
    EXPECT_TRUE(EndsWith(ej.output, "{\"event\":\"result\",\"exit_code\":3,\"outcome\":\"image-refused\"}\n"))
        << ej.output;
}

// An image whose header has no program behind it never reaches the erase: refused before the port
// is opened, with the port named and with --port auto alike.
TEST_F(Cli, UpdateRefusesAnImageWithoutAProgram) {
    Sim sim(dir.path(), "emptyimage", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    for (const std::size_t payload : {0u, 3u}) {
        SCOPED_TRACE(payload);
        const std::string image = Image("RV230_" + std::to_string(payload) + ".bin", payload);
        Finished named = Run({"update", image, "--port", sim.Device(), "--yes"});
        EXPECT_EQ(named.status, 3) << named.output;
        EXPECT_TRUE(Contains(named.output, Shown(text::kImageNoPayload))) << named.output;
        env.push_back("VERUP_TEST_PORTS=" + sim.Device());
        Finished autoPort = Run({"--json", "update", image, "--port", "auto", "--yes"});
        env.pop_back();
        EXPECT_EQ(autoPort.status, 3) << autoPort.output;
        EXPECT_TRUE(EndsWith(autoPort.output,
                             "{\"event\":\"result\",\"exit_code\":3,\"outcome\":\"image-refused\"}\n"))
            << autoPort.output;
    }
    const std::string log = sim.Stop();
    EXPECT_FALSE(Contains(log, "\n< ")) << log;  // the adapter received nothing at all
}

// The image against its digest list, before any port opens: a download cut short with
// SHA256SUMS beside it, an image no list names (refused without a terminal, loaded with
// --allow-unverified), a wrong --sha256, and the site's approved list that does not hold an image
// whose own .sha256 matches. The adapter hears nothing of the refused ones.
TEST_F(Cli, UpdateChecksTheImageAgainstItsDigestListBeforeThePortOpens) {
    const fs::path folder = dir.path() / "download";
    fs::create_directories(folder);
    const std::string full = WriteImageAt(folder / "RV230_211.bin", "2.11 RV230", "0000A000", MakePayload(3000), false);
    const std::string bytes = Slurp(full);
    std::ofstream(folder / "SHA256SUMS") << Sha256Hex(bytes) << "  RV230_211.bin\n";
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes.substr(0, 1500);  // cut short
    Sim refusedSim(dir.path(), "digest-refused", {"--settings", settingsFile.string()});
    ASSERT_FALSE(refusedSim.Device().empty());
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* shown;
    };
    const std::vector<Case> refused = {
        {"cut short, SHA256SUMS beside it", {}, text::kImageDigestMismatch},
        {"cut short, --allow-unverified does not override a list", {"--allow-unverified"}, text::kImageDigestMismatch},
        {"a --sha256 that is no digest", {"--sha256", "1234"}, text::kImageBadDigestOption},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"update", full, "--port", refusedSim.Device(), "--yes"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Finished r = Run(args);
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_TRUE(Contains(r.output, Shown(c.shown))) << r.output;
    }
    Finished named = Run({"update", full, "--port", refusedSim.Device(), "--yes"});
    EXPECT_TRUE(Contains(named.output, (folder / "SHA256SUMS").string())) << named.output;
    EXPECT_TRUE(Contains(named.output, Sha256Hex(bytes).substr(0, 12))) << named.output;
    EXPECT_TRUE(Contains(named.output, Sha256Hex(bytes.substr(0, 1500)).substr(0, 12))) << named.output;

    // No list at all: refused without a terminal, the way out named.
    fs::remove(folder / "SHA256SUMS");
    Finished none = Run({"--json", "update", full, "--port", refusedSim.Device(), "--yes"});
    EXPECT_EQ(none.status, 3) << none.output;
    EXPECT_TRUE(Contains(none.output, "--allow-unverified")) << none.output;
    EXPECT_TRUE(Contains(none.output, Sha256Hex(bytes.substr(0, 1500)))) << none.output;
    const std::string heard = refusedSim.Stop();
    EXPECT_FALSE(Contains(heard, "\n< ")) << heard;  // the adapter received nothing at all

    // The same bytes with --allow-unverified, and a whole image with the right --sha256: loaded.
    const std::string whole = WriteImageAt(folder / "RV230_211_whole.bin", "2.11 RV230", "0000A000", MakePayload(3000), false);
    for (const auto& extra : std::vector<std::vector<std::string>>{{"--allow-unverified"}, {"--sha256", Sha256Hex(Slurp(whole))}}) {
        SCOPED_TRACE(extra.front());
        Sim sim(dir.path(), "digest-" + extra.front().substr(2), {"--settings", settingsFile.string(), "--expect-payload", whole});
        ASSERT_FALSE(sim.Device().empty());
        Finished r = Run({"update", whole, "--port", sim.Device(), "--yes", extra.front(), extra.size() > 1 ? extra[1] : "--yes"}, 60000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Contains(r.output, "ファームウェアファイルの SHA-256: " + Sha256Hex(Slurp(whole)))) << r.output;
        EXPECT_TRUE(Contains(r.output, extra.size() > 1 ? "(確認済み: --sha256)" : "(確認していません)")) << r.output;
        const std::string log = sim.Stop();
        EXPECT_TRUE(Contains(log, "update complete")) << log;
    }

    // The site's approved list exists and does not hold it: refused, whatever its own .sha256 says.
    WriteDigestBeside(whole, Slurp(whole));
    const fs::path site = dir.path() / "approved-images";
    std::ofstream(site) << std::string(64, 'a') << "  other.bin\n";
    env.push_back("VERUP_TEST_SITE_LIST=" + site.string());
    Sim siteSim(dir.path(), "digest-site", {"--settings", settingsFile.string()});
    Finished s = Run({"update", whole, "--port", siteSim.Device(), "--yes"});
    EXPECT_EQ(s.status, 3) << s.output;
    EXPECT_TRUE(Contains(s.output, Shown(text::kImageNotApproved))) << s.output;
    EXPECT_TRUE(Contains(s.output, site.string())) << s.output;
    EXPECT_FALSE(Contains(siteSim.Stop(), "\n< "));
    env.pop_back();
}

// The version policy of unattended runs: an adapter at the image's version is left alone (status
// 0, "already-current", no loader entered) unless --reinstall; an older image is refused without a
// terminal unless --allow-older. The JSON says the versions and the decision.
TEST_F(Cli, UpdateLeavesACurrentAdapterAloneAndRefusesAnOlderImageUnattended) {
    const std::string image = Image("RV230_211.bin", 2000);
    {
        Sim sim(dir.path(), "current", {"--settings", settingsFile.string(), "--version", "2.11"});
        ASSERT_FALSE(sim.Device().empty());
        Finished r = Run({"--json", "update", image, "--port", sim.Device(), "--yes"}, 30000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Contains(r.output, R"("decision":"already-current")")) << r.output;
        EXPECT_TRUE(Contains(r.output, R"("outcome":"already-current")")) << r.output;
        // The result names the image by its digest and what it was checked against.
        EXPECT_TRUE(Contains(r.output, "\"image_checked_against\":\"" + image + ".sha256\"")) << r.output;
        EXPECT_TRUE(Contains(r.output, "\"image_sha256\":\"" + Sha256Hex(Slurp(image)) + "\"")) << r.output;
        EXPECT_TRUE(Contains(r.output, Shown(std::string(text::kAlreadyCurrent) + "2.11" + text::kAlreadyCurrentEnd))) << r.output;
        const std::string log = sim.Stop();
        EXPECT_FALSE(Contains(log, "AT&Vlup")) << log;
        EXPECT_FALSE(Contains(log, "AT&Vset")) << log;
    }
    {
        Sim sim(dir.path(), "older", {"--settings", settingsFile.string(), "--version", "2.12"});
        ASSERT_FALSE(sim.Device().empty());
        Finished r = Run({"--json", "update", image, "--port", sim.Device(), "--yes"}, 30000);
        EXPECT_EQ(r.status, 7) << r.output;
        EXPECT_TRUE(Contains(r.output, R"("decision":"older-refused")")) << r.output;
        EXPECT_TRUE(Contains(r.output, "--allow-older")) << r.output;
        const std::string log = sim.Stop();
        EXPECT_FALSE(Contains(log, "AT&Vlup")) << log;
    }
}

// A JSON port description with nothing known but the name.
std::string BarePort(const std::string& name) {
    return "{\"by_id\":\"\",\"description\":\"\",\"driver\":\"\",\"friendly_name\":\"\",\"hardware_id\":\"\","
           "\"manufacturer\":\"\",\"name\":\"" + name + "\",\"product\":\"\",\"product_id\":\"\",\"serial\":\"\","
           "\"vendor_id\":\"\"}";
}

TEST_F(Cli, ListPortsPrintsWhatItOffers) {
    env.push_back("VERUP_TEST_PORTS=/dev/ttyUSB7:/dev/ttyS3");
    // Described from an empty system: the same output on every machine.
    env.push_back("VERUP_TEST_SYS_ROOT=" + dir.path().string());
    env.push_back("VERUP_TEST_DEV_ROOT=" + dir.path().string());
    Finished r = Run({"list-ports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "/dev/ttyUSB7\n/dev/ttyS3\n");
    Finished j = Run({"--json", "list-ports"});
    EXPECT_EQ(j.output, "{\"details\":[" + BarePort("/dev/ttyUSB7") + "," + BarePort("/dev/ttyS3") +
                            "],\"event\":\"ports\",\"ports\":[\"/dev/ttyUSB7\",\"/dev/ttyS3\"]}\n"
                            "{\"event\":\"result\",\"exit_code\":0,\"outcome\":\"done\"}\n");
}

// The ports of a fake /sys and /dev (support/FakeSysfs.h): each with what it is and its by-id
// name; the platform port without a device is not offered.
TEST_F(Cli, ListPortsTellsWhatIsPluggedIn) {
    FakeSysfs tree(dir.path() / "root");
    tree.StandardPorts();
    env.push_back("VERUP_TEST_SYS_ROOT=" + tree.sys().string());
    env.push_back("VERUP_TEST_DEV_ROOT=" + tree.dev().string());
    const std::string dev = tree.dev().string();
    const std::string ftdiById = dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    const std::string acmById = dev + "/serial/by-id/usb-Arduino__www.arduino.cc__7543-if00";
    Finished r = Run({"list-ports"}, 20000, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, dev + "/ttyUSB0  FTDI FT232R USB UART (A1B2C3)  [0403:6001 ftdi_sio]  " + ftdiById + "\n" +
                            dev + "/ttyACM0  Arduino (www.arduino.cc) (7543)  [2341:0043 cdc_acm]  " + acmById + "\n" +
                            dev + "/ttyS0  [serial]\n");
    Finished j = Run({"--json", "list-ports"}, 20000, false);
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.output,
              "{\"details\":["
              "{\"by_id\":\"" + ftdiById + "\",\"description\":\"FTDI FT232R USB UART (A1B2C3)\",\"driver\":\"ftdi_sio\","
              "\"friendly_name\":\"\",\"hardware_id\":\"\",\"manufacturer\":\"FTDI\",\"name\":\"" + dev + "/ttyUSB0\","
              "\"product\":\"FT232R USB UART\",\"product_id\":\"6001\",\"serial\":\"A1B2C3\",\"vendor_id\":\"0403\"},"
              "{\"by_id\":\"" + acmById + "\",\"description\":\"Arduino (www.arduino.cc) (7543)\",\"driver\":\"cdc_acm\","
              "\"friendly_name\":\"\",\"hardware_id\":\"\",\"manufacturer\":\"Arduino (www.arduino.cc)\",\"name\":\"" + dev +
              "/ttyACM0\",\"product\":\"\",\"product_id\":\"0043\",\"serial\":\"7543\",\"vendor_id\":\"2341\"},"
              "{\"by_id\":\"\",\"description\":\"serial\",\"driver\":\"serial\",\"friendly_name\":\"\",\"hardware_id\":\"\","
              "\"manufacturer\":\"\",\"name\":\"" + dev + "/ttyS0\",\"product\":\"\",\"product_id\":\"\",\"serial\":\"\","
              "\"vendor_id\":\"\"}],"
              "\"event\":\"ports\",\"ports\":[\"" + dev + "/ttyUSB0\",\"" + dev + "/ttyACM0\",\"" + dev + "/ttyS0\"]}\n"
              "{\"event\":\"result\",\"exit_code\":0,\"outcome\":\"done\"}\n");
    // A device string that is not text (control bytes, not UTF-8) is shown made safe, and the
    // JSON stays valid.
    std::ofstream(tree.Usb() / "1-2" / "product", std::ios::trunc) << "FT\x1b[31m232\xff\n";
    Finished bad = Run({"--json", "list-ports"}, 20000, false);
    EXPECT_EQ(bad.status, 0) << bad.output;
    EXPECT_TRUE(Contains(bad.output, "\"product\":\"FT?[31m232?\"")) << bad.output;
}

// On this machine: every port the system has, in the port box's order, each line starting with
// the port's name; nothing else.
TEST_F(Cli, ListPortsOnThisMachine) {
    const std::vector<std::string> ports = ListSerialPorts();
    Finished r = Run({"list-ports"}, 20000, false);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find("  ")));
    if (ports.empty()) {
        EXPECT_EQ(r.output, "");  // "no ports" goes to the information lines, not the result
    } else {
        EXPECT_EQ(names, ports) << r.output;
    }
    Finished j = Run({"--json", "list-ports"}, 20000, false);
    EXPECT_EQ(j.status, 0) << j.output;
    for (const auto& p : ports) EXPECT_TRUE(Contains(j.output, "\"name\":\"" + p + "\"")) << j.output;
    EXPECT_TRUE(EndsWith(j.output, "{\"event\":\"result\",\"exit_code\":0,\"outcome\":\"done\"}\n")) << j.output;
}

// --- identify ----------------------------------------------------------------------------------

TEST_F(Cli, IdentifyChangesNothingAndTellsTheFirmwareAreas) {
    Sim sim(dir.path(), "ident", {"--firm-area", "--version", "2.10"});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"identify", "--port", sim.Device()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "製品ID: RV230\nファームウェアバージョン: 2.10\nファームウェア領域: 2\n")) << r.output;
    Finished j = Run({"identify", "--port", sim.Device(), "--json", "--quiet"});
    EXPECT_EQ(j.status, 0);
    EXPECT_TRUE(Contains(j.output, "{\"event\":\"identified\",\"firmware_areas\":2,\"port\":\"" + sim.Device() +
                                       "\",\"product\":\"RV230\",\"version\":\"2.10\"}\n"))
        << j.output;
    EXPECT_TRUE(Contains(j.output, "\"event\":\"result\",\"exit_code\":0")) << j.output;
    const std::string log = sim.Stop();
    // Only the identification, twice: nothing that changes the adapter.
    const std::string ident = "< ATE0Q0V1\\Q3<CR>";
    EXPECT_TRUE(InOrder(log, {ident, "< ATI3\\I1<CR>", "< AT\\I<CR>", ident, "< ATI3\\I1<CR>", "< AT\\I<CR>"})) << log;
    EXPECT_FALSE(Contains(log, "AT&Vset"));
    EXPECT_FALSE(Contains(log, "AT&W"));
    EXPECT_TRUE(Contains(log, "received: 6 commands")) << log;
    // Each run left its log: the line traffic with time and direction.
    const auto logs = FilesIn(Logs());
    ASSERT_EQ(logs.size(), 2u);
    const std::string runLog = Slurp(logs[0]);
    EXPECT_TRUE(std::regex_search(runLog, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} > ATE0Q0V1\\Q3<CR>)")))
        << runLog;
    EXPECT_TRUE(Contains(runLog, " < <CR><LF>OK<CR><LF>")) << runLog;
    EXPECT_TRUE(Contains(runLog, "end of run: done")) << runLog;
}

// Logs are the user's alone whatever the umask; a log that cannot be written (here: the file-size
// limit, as a full disk would) is said once, and the result does not name an empty file.
TEST_F(Cli, LogsForTheUserAloneAndALogThatCannotBeWrittenIsReported) {
    Sim sim(dir.path(), "logs", {});
    ASSERT_FALSE(sim.Device().empty());
    auto shell = [&](const std::string& setup) {
        // The limits and the umask go to the program through a shell that then becomes it.
        Child c = SpawnWith("/bin/sh", {"-c", setup + "; exec \"$0\" \"$@\"", CLI_PATH, "--json", "identify", "--port", sim.Device()},
                            SpawnOptions{env, false});
        return ReadToEnd(c, 20000);
    };
    Finished open = shell("umask 000");
    EXPECT_EQ(open.status, 0) << open.output;
    const auto logs = FilesIn(Logs());
    ASSERT_EQ(logs.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(logs[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(Contains(open.output, "\"log\":\"" + logs[0].string() + "\"")) << open.output;

    Finished full = shell("ulimit -f 0; trap '' XFSZ");
    EXPECT_EQ(full.status, 0) << full.output;  // the identification itself is done
    EXPECT_TRUE(Contains(full.output, "{\"event\":\"warning\",\"text\":\"" + std::string(text::kLogFailed))) << full.output;
    EXPECT_TRUE(Contains(full.output, ": File too large\"}")) << full.output;
    EXPECT_TRUE(Contains(full.output, "\"event\":\"result\"")) << full.output;
    EXPECT_FALSE(Contains(full.output, "\"log\":")) << full.output;  // the empty file is not named
    // Text: the warning on standard error, once, and no "ログ:" line.
    Child c = SpawnWith("/bin/sh", {"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\" 2>&1", CLI_PATH, "identify",
                                    "--port", sim.Device()},
                        SpawnOptions{env, false});
    Finished text = ReadToEnd(c, 20000);
    EXPECT_EQ(text.status, 0) << text.output;
    const std::string warning = std::string(text::kLogFailed);
    EXPECT_NE(text.output.find(warning), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find(warning), text.output.rfind(warning)) << text.output;
    EXPECT_FALSE(Contains(text.output, text::kLogAt)) << text.output;
}

TEST_F(Cli, IdentifyExitStatusesForAPortThatFailsAndAnAdapterThatIsSilent) {
    Finished none = Run({"identify", "--port", (dir.path() / "no-such-device").string()});
    EXPECT_EQ(none.status, 4);
    EXPECT_TRUE(Contains(none.output, text::kPortUnusable)) << none.output;
    Sim sim(dir.path(), "silent", {"--fault", "silence-from=start"});
    ASSERT_FALSE(sim.Device().empty());
    Finished silent = Run({"identify", "--port", sim.Device()});
    EXPECT_EQ(silent.status, 5);
    EXPECT_TRUE(Contains(silent.output, Shown(text::kNoResponse))) << silent.output;
    Sim noisy(dir.path(), "noisy", {"--fault", "silence-from=ident", "--fault", "noise=ident"});
    ASSERT_FALSE(noisy.Device().empty());
    EXPECT_EQ(Run({"identify", "--port", noisy.Device()}).status, 5);
}

// --- backup-settings and restore-settings -------------------------------------------------------

TEST_F(Cli, BackupSettingsSavesExactlyTheListing) {
    Sim sim(dir.path(), "backup", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"backup-settings", "--port", sim.Device()});
    EXPECT_EQ(r.status, 0) << r.output;
    const auto files = FilesIn(Backups());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(RV230_2\.10_\d{8}-\d{6}\.txt)")))
        << files[0];
    EXPECT_EQ(Slurp(files[0]), ListingOf(kSettings));
    EXPECT_TRUE(Contains(r.output, std::string(text::kBackupSaved) + "\n" + files[0].string() + "\n")) << r.output;
    struct stat st{};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's ISDN numbers: readable by the user alone

    // -o: that file; an existing one is never replaced.
    const fs::path out = dir.path() / "mine.txt";
    EXPECT_EQ(Run({"backup-settings", "--port", sim.Device(), "-o", out.string()}).status, 0);
    EXPECT_EQ(Slurp(out), ListingOf(kSettings));
    std::ofstream(dir.path() / "taken.txt") << "keep me";
    Finished taken = Run({"backup-settings", "--port", sim.Device(), "-o", (dir.path() / "taken.txt").string()});
    EXPECT_EQ(taken.status, 11);
    EXPECT_TRUE(Contains(taken.output, text::kBackupFailed)) << taken.output;
    EXPECT_EQ(Slurp(dir.path() / "taken.txt"), "keep me");
    const std::string log = sim.Stop();
    EXPECT_FALSE(Contains(log, "AT&Vlup"));
    EXPECT_FALSE(Contains(log, "AT&W"));
}

TEST_F(Cli, RestoreSettingsChecksTheProductFirst) {
    const fs::path other = dir.path() / "RV450_2.10_20261201-101010.txt";
    std::ofstream(other) << ListingOf({"ATE1M1Q1V0X4", "ATS0=9"});
    const fs::path unnamed = dir.path() / "settings-copy.txt";
    std::ofstream(unnamed) << ListingOf({"ATE1M1Q1V0X4", "ATS0=9"});
    Sim sim(dir.path(), "wrong", {});
    ASSERT_FALSE(sim.Device().empty());
    Finished wrong = Run({"restore-settings", other.string(), "--port", sim.Device()});
    EXPECT_EQ(wrong.status, 6);
    EXPECT_TRUE(Contains(wrong.output, text::kWrongProduct)) << wrong.output;
    EXPECT_TRUE(Contains(wrong.output, std::string(text::kBackupProduct) + "RV450")) << wrong.output;
    Finished noName = Run({"restore-settings", unnamed.string(), "--port", sim.Device()});
    EXPECT_EQ(noName.status, 6);  // refused before the port is opened
    Finished missing = Run({"restore-settings", (dir.path() / "gone.txt").string(), "--port", sim.Device()});
    EXPECT_EQ(missing.status, 3);
    // --force: sent whatever the name says, with the first-line edit and the closing commands.
    Finished forced = Run({"restore-settings", other.string(), "--port", sim.Device(), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.output;
    EXPECT_TRUE(Contains(forced.output, text::kRestoreComplete)) << forced.output;
    const std::string log = sim.Stop();
    // The refused runs sent no settings line: the first one sent is the forced run's.
    EXPECT_TRUE(InOrder(log, {"< AT\\I<CR>", "< AT\\I<CR>", "< ATE0M1Q0V1X4<CR>", "< <LF>ATS0=9<CR>", "< <LF>AT&W<CR>",
                              "< AT\\T99<CR>"}))
        << log;
    EXPECT_EQ(log.find("< ATE0M1Q0V1X4<CR>"), log.rfind("< ATE0M1Q0V1X4<CR>"));
    EXPECT_TRUE(Contains(log, "settings now: ATE0M1Q0V1X4 | ATS0=9\n")) << log;
}

// A backup is known by the product its name starts with, followed by "_": the copies Explorer
// makes and names edited after the date are restored as the program's own names are, and their
// product is checked all the same; a name that starts with no product needs --force.
TEST_F(Cli, RestoreSettingsTakesTheProductAtTheNamesStart) {
    struct Case {
        const char* name;
        int status;
        const char* sent;  // the settings line the adapter receives, or nullptr: nothing sent
    };
    const std::vector<Case> cases = {
        {"RV230_2.10_20261201-101010 - コピー.txt", 0, "< <LF>ATS0=1<CR>"},
        {"RV230_2.10_20261201-101010 - コピー (2).txt", 0, "< <LF>ATS0=2<CR>"},
        {"RV230_2.10_20261201-101010(3).txt", 0, "< <LF>ATS0=3<CR>"},
        {"RV230_before the move.txt", 0, "< <LF>ATS0=4<CR>"},
        {"RV450_2.10_20261201-101010 - コピー.txt", 6, nullptr},
        {"コピー ～ RV230_2.10_20261201-101010.txt", 6, nullptr},
    };
    Sim sim(dir.path(), "copies", {});
    ASSERT_FALSE(sim.Device().empty());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / fs::u8path(c.name);
        std::ofstream(file) << ListingOf({"ATE1M1Q1V0X4", "ATS0=" + std::to_string(++n)});
        Finished r = Run({"restore-settings", file.string(), "--port", sim.Device()});
        EXPECT_EQ(r.status, c.status) << r.output;
        if (c.status == 0) {
            EXPECT_TRUE(Contains(r.output, text::kRestoreComplete)) << r.output;
        }
    }
    const std::string log = sim.Stop();
    for (const Case& c : cases) {
        if (c.sent != nullptr) {
            EXPECT_TRUE(Contains(log, c.sent)) << c.name << "\n" << log;
        }
    }
    // Neither refused file sent a line.
    EXPECT_FALSE(Contains(log, "ATS0=5")) << log;
    EXPECT_FALSE(Contains(log, "ATS0=6")) << log;
}

// restore-settings sends only what an adapter's listing can hold. Everything else is refused
// before the port is opened, with exit status 3, the line and what is wrong with it, and with
// --json a message and a result event; nothing reaches the adapter.
TEST_F(Cli, RestoreSettingsRefusesWhatNoListingHolds) {
    Sim sim(dir.path(), "refused", {});
    ASSERT_FALSE(sim.Device().empty());
    const fs::path fifo = dir.path() / "RV230_2.10_20261201-101010.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "RV230_2.10_20261201-101011.txt";
    fs::create_directory(folder);
    const fs::path zero = dir.path() / "RV230_2.10_20261201-101012.txt";
    fs::create_symlink("/dev/zero", zero);
    auto file = [&](const std::string& name, const std::string& bytes) {
        const fs::path p = dir.path() / ("RV230_2.10_20261201-1020" + name + ".txt");
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    };
    const std::string bad = Shown(text::kSettingsFileBadLine) + "\n";
    struct Case {
        fs::path path;
        std::string said;  // what the refusal says (the path follows where it names the file)
    };
    const std::vector<Case> cases = {
        {fifo, std::string(text::kSettingsFileUnreadable) + "\n" + fifo.string() + ": FIFO (名前付きパイプ) です"},
        {folder, std::string(text::kSettingsFileUnreadable) + "\n" + folder.string() + ": フォルダーです"},
        {zero, std::string(text::kSettingsFileUnreadable) + "\n" + zero.string() + ": デバイスです"},
        {file("00", ""), text::kSettingsFileEmpty},
        {file("01", "\r\n\n\r\n"), text::kSettingsFileEmpty},
        {file("02", "ATE1M1Q1V0X4\r\nATS0=2\x01\r\n"), bad + "2" + text::kLineNumber + text::kLineControlByte + " (0x01)"},
        {file("03", "ATE1M1Q1V0X4\r\nAT&D2\r\n\x1B[2JATZ\r\n"),
         bad + "3" + text::kLineNumber + text::kLineControlByte + " (0x1B)"},
        {file("04", std::string("ATE1M1Q1V0X4\r\nATS0=2\0\0\r\n", 24)),
         bad + "2" + text::kLineNumber + text::kLineControlByte + " (0x00)"},
        {file("05", "ATE1M1Q1V0X4\nAT%B1=\xE3\x81\x82\n"), bad + "2" + text::kLineNumber + text::kLineNonAscii + " (0xE3)"},
        {file("06", "ATE1M1Q1V0X4\r\n\r\nS0=2\r\n"), bad + "3" + text::kLineNumber + text::kLineNotACommand},
        {file("07", std::string(10001, 'A')), Shown(text::kSettingsFileTooLarge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const auto t0 = std::chrono::steady_clock::now();
        Finished r = Run({"restore-settings", c.path.string(), "--port", sim.Device()}, 5000);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_TRUE(Contains(r.output, c.said)) << r.output;
        EXPECT_LT(took, std::chrono::seconds(1));  // a FIFO or /dev/zero never holds it up
        Finished j = Run({"--json", "restore-settings", c.path.string(), "--port", sim.Device()}, 5000);
        EXPECT_EQ(j.status, 3);
        EXPECT_TRUE(Contains(j.output, "{\"caption\":\"エラー\",\"event\":\"message\",\"icon\":\"error\"")) << j.output;
        EXPECT_TRUE(EndsWith(j.output, "{\"event\":\"result\",\"exit_code\":3,\"outcome\":\"image-refused\"}\n"))
            << j.output;
    }
    const std::string log = sim.Stop();
    EXPECT_FALSE(Contains(log, "\n< ")) << log;  // the adapter received nothing at all
}

// The first-line edit is for the adapter's own mode line only: a first line written by hand goes
// out as it stands, and the rest of the file exactly as written.
TEST_F(Cli, RestoreSettingsEditsOnlyTheAdaptersModeLine) {
    struct Case {
        std::string first;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"ATS10=255", "ATS10=255"},
        {"ATE1M1Q1V0X4", "ATE0M1Q0V1X4"},
        {"ATE1M1", "ATE1M1"},  // too short to hold the Q and V digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const fs::path p = dir.path() / "RV230_2.10_20261201-101010.txt";
        std::ofstream(p, std::ios::binary) << c.first << "\r\nATS0=2\r\n";
        Sim sim(dir.path(), "edit", {});
        ASSERT_FALSE(sim.Device().empty());
        Finished r = Run({"restore-settings", p.string(), "--port", sim.Device()});
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string log = sim.Stop();
        EXPECT_TRUE(InOrder(log, {"< AT\\I<CR>", "< " + c.sent + "<CR>", "< <LF>ATS0=2<CR>", "< <LF>AT&W<CR>",
                                  "< AT\\T99<CR>"}))
            << log;
    }
}

// The program is killed (SIGKILL) once the erase has been confirmed: the backup is on disk,
// complete, and restore-settings puts those settings back into an adapter.
TEST_F(Cli, KilledAfterTheEraseTheBackupBringsTheSettingsBack) {
    const std::string image = Image("RV230_211.bin", 20000);
    Sim sim(dir.path(), "killed", {"--settings", settingsFile.string(), "--expect-payload", image});
    ASSERT_FALSE(sim.Device().empty());
    Child c = Start({"update", image, "--port", sim.Device(), "--yes", "--json"}, false);
    ASSERT_GT(c.pid, 0);
    const std::string seen = ReadUntil(c.out, "\"caption\":\"消去中\"", 20000);
    ASSERT_TRUE(Contains(seen, "\"caption\":\"消去中\"")) << seen;
    kill(c.pid, SIGKILL);
    EXPECT_EQ(WaitExit(c, 5000), 128 + SIGKILL);
    const std::string firstLog = sim.Stop();
    EXPECT_TRUE(Contains(firstLog, "< Y")) << firstLog;  // the erase was confirmed

    const auto files = FilesIn(Backups());
    ASSERT_EQ(files.size(), 1u);  // and nothing half written beside it
    EXPECT_EQ(Slurp(files[0]), ListingOf(kSettings));
    EXPECT_TRUE(Contains(seen, "{\"event\":\"backup\",\"path\":\"" + files[0].string() + "\"}")) << seen;

    // The adapter, reloaded by other means, holds its factory settings; the backup goes back.
    const fs::path factory = dir.path() / "factory.txt";
    std::ofstream(factory) << ListingOf({"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"});
    Sim fresh(dir.path(), "restored", {"--settings", factory.string()});
    ASSERT_FALSE(fresh.Device().empty());
    Finished r = Run({"restore-settings", files[0].string(), "--port", fresh.Device()});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string log = fresh.Stop();
    EXPECT_TRUE(InOrder(log, {"< ATE0M1Q0V1X4<CR>", "< <LF>ATS0=2<CR>", "< <LF>AT&D2<CR>", "< <LF>AT%B1=0312345678<CR>",
                              "< <LF>ATS7=45<CR>", "< <LF>AT&W<CR>", "< AT\\T99<CR>"}))
        << log;
    EXPECT_TRUE(Contains(log, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | ATS7=45\n")) << log;
}

// A backup folder that cannot be written ends the run before the loader.
TEST_F(Cli, UnwritableBackupFolderEndsTheRunBeforeTheLoader) {
    fs::create_directories(data / "ta-verup");
    std::ofstream(data / "ta-verup" / "settings") << "a file where the folder should be";
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "nobackup", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"update", image, "--port", sim.Device(), "--yes"});
    EXPECT_EQ(r.status, 11) << r.output;
    const std::string folder = (data / "ta-verup" / "settings").string();
    EXPECT_TRUE(Contains(r.output, std::string(text::kBackupFailed) + "\n" + folder + ": Not a directory\n" +
                                       text::kBackupFolder + folder + "\n"))
        << r.output;
    const std::string log = sim.Stop();
    EXPECT_TRUE(Contains(log, "< AT&Vset<CR>")) << log;
    EXPECT_FALSE(Contains(log, "AT&Vlup")) << log;
    EXPECT_FALSE(Contains(log, "AT%MLR")) << log;
    EXPECT_FALSE(Contains(log, "< Y")) << log;
}

// --- update --------------------------------------------------------------------------------------

TEST_F(Cli, UpdateWithoutATerminalOrYesIsDeclinedBeforeAnythingChanges) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "declined", {});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"update", image, "--port", sim.Device()});
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_TRUE(Contains(r.output, "現在のバージョン: 2.10\n新しいバージョン: 2.11\n")) << r.output;
    EXPECT_TRUE(Contains(r.output, text::kNoTerminal)) << r.output;
    EXPECT_FALSE(Contains(sim.Stop(), "AT&Vset"));
    // An image for another product is refused by the adapter's answer.
    Sim other(dir.path(), "product", {"--product-id", "RV450"});
    EXPECT_EQ(Run({"update", image, "--port", other.Device(), "--yes"}).status, 6);
    EXPECT_EQ(Run({"update", (dir.path() / "none.bin").string(), "--port", other.Device(), "--yes"}).status, 3);
}

std::vector<nlohmann::json> Events(const std::string& output);

// A whole update, with Ctrl-C while the adapter restarts: refused with the reason, the run goes
// on to the end. The settings come back, the backup and the log stay.
TEST_F(Cli, WholeUpdateAndCtrlCWhileTheAdapterRestarts) {
    const std::string image = Image("RV230_211.bin", 20000);
    Sim sim(dir.path(), "whole", {"--settings", settingsFile.string(), "--expect-payload", image});
    ASSERT_FALSE(sim.Device().empty());
    Child c = Start({"update", image, "--port", sim.Device(), "--yes", "--json"}, false);
    ASSERT_GT(c.pid, 0);
    std::string seen = ReadUntil(c.out, "\"caption\":\"再起動中\"", 40000);
    ASSERT_TRUE(Contains(seen, "\"caption\":\"再起動中\"")) << seen;
    kill(c.pid, SIGINT);
    Finished rest = ReadToEnd(c, 90000);
    seen += rest.output;
    EXPECT_EQ(rest.status, 0) << seen;
    EXPECT_TRUE(Contains(seen, std::string("{\"event\":\"interrupt-refused\",\"text\":\"") + text::kCannotStopRestarting))
        << seen;
    // The stage events name each stage by its id, the dialog's words beside it; progress events
    // name the stage too.
    std::vector<std::string> stages;  // the stage events' ids, as they came
    bool transferAt100 = false;
    for (const nlohmann::json& e : Events(seen)) {
        if (e["event"] != "stage" && e["event"] != "progress") continue;
        ASSERT_TRUE(e["stage"].is_string()) << e;
        EXPECT_TRUE(verup::StageFromId(e["stage"].get<std::string>()).has_value()) << e;
        ASSERT_TRUE(e["caption"].is_string()) << e;
        if (e["event"] == "stage") stages.push_back(e["stage"]);
        if (e["event"] == "progress" && e["stage"] == "transfer" && e["caption"] == "バージョンアップ中" &&
            e["percent"] == 100 && e["total"] == 20000)
            transferAt100 = true;
    }
    EXPECT_TRUE(transferAt100) << seen;
    EXPECT_TRUE(InOrder(seen, {"\"stage\":\"erase\"", "\"stage\":\"transfer\"", "\"stage\":\"restart\"",
                               "\"stage\":\"replay\""}))
        << seen;
    for (const char* id : {"erase", "transfer", "restart", "replay"})
        EXPECT_NE(std::find(stages.begin(), stages.end(), id), stages.end()) << id << "\n" << seen;
    EXPECT_TRUE(InOrder(seen, {"\"event\":\"question\"", "\"event\":\"backup\"", "\"caption\":\"消去中\"",
                               "\"caption\":\"バージョンアップ中\"", "\"percent\":100", "\"caption\":\"再起動中\"",
                               "\"caption\":\"設定中\"",
                               "{\"confirmed\":5,\"differs\":[],\"event\":\"settings-check\",\"missing\":[],\"new\":[]}",
                               "\"caption\":\"完了\"", "\"outcome\":\"done\"", "\"verified\":5}"}))
        << seen;
    EXPECT_EQ(sim.Wait(10000), 0);  // the simulator judged the update complete and correct
    const std::string simLog = sim.Log();
    EXPECT_TRUE(Contains(simLog, "payload 20000 bytes")) << simLog;
    EXPECT_TRUE(Contains(simLog, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | ATS7=45")) << simLog;
    // The run's log: the traffic, the payload summarised (not dumped), the end.
    const auto logs = FilesIn(Logs());
    ASSERT_EQ(logs.size(), 1u);
    const std::string runLog = Slurp(logs[0]);
    EXPECT_TRUE(InOrder(runLog, {"> AT&Vset<CR>", "settings backup saved: ", "> <CR>AT&Vlup<CR>",
                                 "> start record: address 0000A000, announced length 00004E1C",
                                 "> payload: 1 blocks, offsets 0-49 of 20000",
                                 "> payload complete: 400 blocks, 20000 bytes in ", "< <CR><LF>LOADCOMP<CR><LF>",
                                 "> <LF>AT&W<CR>", "end of run: done", "message \"完了\""}))
        << runLog;
    EXPECT_LT(runLog.size(), 16000u) << "the payload must not be dumped";
}

// An adapter that answers "OK" to a setting and does not keep it: the listing read back after the
// replay shows it, the run ends with status 10, the settings-check event names the line, and the
// backup and the journal stay for the next run. Without --json the lines are in the message.
TEST_F(Cli, ASettingNotKeptIsFoundByTheListingReadBack) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "ignored", {"--settings", settingsFile.string(), "--ignore-setting", "ATS0="});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"--json", "update", image, "--port", sim.Device(), "--yes"}, 90000);
    EXPECT_EQ(r.status, 10) << r.output;
    // ta-sim's factory settings hold "ATS0=0": the value the adapter kept.
    EXPECT_TRUE(Contains(r.output, "{\"confirmed\":4,\"differs\":[{\"read\":\"ATS0=0\",\"sent\":\"ATS0=2\"}],"
                                   "\"event\":\"settings-check\",\"missing\":[],\"new\":[]}"))
        << r.output;
    EXPECT_TRUE(InOrder(r.output, {"\"event\":\"settings-check\"", "\"caption\":\"エラー\"",
                                   text::kSettingsDiffer, "ATS0=2 → ATS0=0", "\"outcome\":\"settings-not-restored\""}))
        << r.output;
    EXPECT_FALSE(Contains(r.output, "\"verified\"")) << r.output;
    EXPECT_EQ(FilesIn(Backups()).size(), 1u);
    EXPECT_EQ(FilesIn(data / "ta-verup" / "journal").size(), 1u);
    const std::string simLog = sim.Stop();
    EXPECT_TRUE(InOrder(simLog, {"< (replay) AT\\T99<CR>", "< AT&Vset<CR>", "> ATE0M1Q0V1X4<CR><LF>ATS0=0<CR><LF>"}))
        << simLog;
    const auto logs = FilesIn(Logs());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(Contains(Slurp(logs[0]), "setting differs: sent ATS0=2, read ATS0=0")) << Slurp(logs[0]);
}

// The lines ta-sim received, as its log shows them ("t=... < ..."): what the adapter was sent.
std::vector<std::string> ReceivedLines(const std::string& simLog) {
    std::vector<std::string> out;
    std::stringstream ss(simLog);
    for (std::string line; std::getline(ss, line);)
        if (line.rfind("t=", 0) == 0 && line.find(" < ") != std::string::npos) out.push_back(line);
    return out;
}

// The adapter's two ISDN numbers, "AT%B1=" and "AT%B2=", are two settings: one of them clamped or
// not kept ends the update with status 10 naming it, and ta-sim's verdict says the settings
// differ; the new firmware's "AT%B9=1" beside them is reported new and the update ends 0. A page
// header in the listing is never sent, is reported as not replayed, and the backup that holds it
// is restored by restore-settings, while the same file edited by hand is refused. Each case runs
// on its own simulator and data folder, all at once.
TEST_F(Cli, IndexedSettingsAndPageHeadersAgainstTheSimulator) {
    const std::vector<std::string> isdn = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2", "AT%B1=0312345678",
                                           "AT%B2=0398765432", "ATS7=45"};
    const fs::path isdnFile = dir.path() / "isdn.txt";
    std::ofstream(isdnFile) << ListingOf(isdn);
    const std::string header = "*** RV230 SETTINGS ***";
    const std::string image = Image("RV230_211.bin", 2000);
    struct Case {
        const char* name;
        std::vector<std::string> simArgs;
        int status;
        std::string check;      // the settings-check event
        std::string shown;      // in the output ("" for none)
        std::string simDiffer;  // ta-sim's "settings differ:" line ("" when it has none)
    };
    const std::string fromBefore = "the adapter's settings differ from the settings it held before the update: ";
    const std::vector<Case> cases = {
        {"the first number clamped", {"--clamp-setting", "AT%B1==0000000000"}, 10,
         R"({"confirmed":5,"differs":[{"read":"AT%B1=0000000000","sent":"AT%B1=0312345678"}],"event":"settings-check","missing":[],"new":[]})",
         "AT%B1=0312345678 → AT%B1=0000000000", fromBefore + "not held AT%B1=0312345678; held instead AT%B1=0000000000"},
        {"the second number not kept", {"--ignore-setting", "AT%B2="}, 10,
         R"({"confirmed":5,"differs":[],"event":"settings-check","missing":["AT%B2=0398765432"],"new":[]})",
         std::string("AT%B2=0398765432 → ") + text::kSettingsDiffMissing, fromBefore + "not held AT%B2=0398765432"},
        {"a new number beside them", {"--new-setting", "AT%B9=1"}, 0,
         R"({"confirmed":6,"differs":[],"event":"settings-check","missing":[],"new":["AT%B9=1"]})", "\"verified\":6", ""},
        {"a page header behind every third line", {"--page-header", "3:" + header}, 0,
         R"({"confirmed":6,"differs":[],"event":"settings-check","missing":[],"new":[],"not_replayed":[")" + header + R"("]})",
         "\"not_replayed\":[\"" + header + "\"],\"outcome\":\"done\"", ""},
    };
    struct Running {
        std::unique_ptr<Sim> sim;
        fs::path data;
        Child cli;
    };
    std::vector<Running> running;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> args = {"--settings", isdnFile.string(), "--expect-payload", image};
        args.insert(args.end(), cases[i].simArgs.begin(), cases[i].simArgs.end());
        Running r;
        r.sim = std::make_unique<Sim>(dir.path(), "indexed" + std::to_string(i), args);
        ASSERT_FALSE(r.sim->Device().empty());
        r.data = dir.path() / ("data" + std::to_string(i));
        r.cli = SpawnWith(CLI_PATH, {"--json", "update", image, "--port", r.sim->Device(), "--yes"},
                          SpawnOptions{{"XDG_DATA_HOME=" + r.data.string()}, true});
        running.push_back(std::move(r));
    }
    fs::path headerBackup, headerData;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Finished r = ReadToEnd(running[i].cli, 120000);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(Contains(r.output, c.check)) << r.output;
        EXPECT_TRUE(Contains(r.output, c.shown)) << r.output;
        EXPECT_EQ(running[i].sim->Wait(10000), c.simDiffer.empty() ? 0 : 1);
        const std::string simLog = running[i].sim->Log();
        if (c.simDiffer.empty()) {
            EXPECT_EQ(running[i].sim->Verdict(), "update complete") << simLog;
            EXPECT_FALSE(Contains(simLog, "settings differ:")) << simLog;
        } else {
            EXPECT_TRUE(Contains(simLog, "settings differ: " + c.simDiffer + "\n")) << simLog;
            EXPECT_TRUE(InOrder(simLog, {"verdict: update NOT complete", "  - " + c.simDiffer + "\n"})) << simLog;
        }
        // The adapter received every command line of its listing, and nothing that is not one.
        for (const auto& line : ReceivedLines(simLog)) EXPECT_FALSE(Contains(line, "***")) << line;
        EXPECT_TRUE(InOrder(simLog, {"< (replay) ATE0M1Q0V1X4<CR>", "< (replay) <LF>ATS0=2<CR>",
                                     "< (replay) <LF>AT&D2<CR>", "< (replay) <LF>AT%B1=0312345678<CR>",
                                     "< (replay) <LF>AT%B2=0398765432<CR>", "< (replay) <LF>ATS7=45<CR>",
                                     "< (replay) <LF>AT&W<CR>"}))
            << simLog;
        const auto backups = FilesIn(running[i].data / "ta-verup" / "settings");
        ASSERT_EQ(backups.size(), 1u);
        const auto logs = FilesIn(running[i].data / "ta-verup" / "logs");
        ASSERT_EQ(logs.size(), 1u);
        if (c.simArgs[0] == "--page-header") {
            // The backup holds the adapter's listing as it sent it, the header too.
            std::vector<std::string> listed = isdn;
            listed.insert(listed.begin() + 3, header);
            EXPECT_EQ(Slurp(backups[0]), ListingOf(listed));
            EXPECT_TRUE(Contains(Slurp(logs[0]), "- not replayed (not a command): " + header)) << Slurp(logs[0]);
            EXPECT_EQ(FilesIn(running[i].data / "ta-verup" / "digests").size(), 1u);
            headerBackup = backups[0];
            headerData = running[i].data;
        } else {
            EXPECT_FALSE(fs::exists(running[i].data / "ta-verup" / "digests"));
        }
    }
    ASSERT_FALSE(headerBackup.empty());

    // restore-settings: the same rule, the same report.
    const fs::path isdnBackup = dir.path() / "RV230_2.10_20261215-142530.txt";
    std::ofstream(isdnBackup) << ListingOf(isdn);
    {
        SCOPED_TRACE("restore, the first number clamped");
        Sim sim(dir.path(), "restore-clamp", {"--settings", isdnFile.string(), "--clamp-setting", "AT%B1==0000000000"});
        ASSERT_FALSE(sim.Device().empty());
        Finished r = Run({"--json", "restore-settings", isdnBackup.string(), "--port", sim.Device()}, 60000);
        EXPECT_EQ(r.status, 10) << r.output;
        EXPECT_TRUE(Contains(r.output, R"("differs":[{"read":"AT%B1=0000000000","sent":"AT%B1=0312345678"}])")) << r.output;
        EXPECT_TRUE(Contains(r.output, "AT%B1=0312345678 → AT%B1=0000000000")) << r.output;
        EXPECT_FALSE(Contains(r.output, text::kSettingsVerified1)) << r.output;
        const std::string simLog = sim.Stop();
        EXPECT_TRUE(Contains(simLog, "settings differ: the adapter's settings differ from the settings stored with AT&W "
                                     "as they were sent: not held AT%B1=0312345678; held instead AT%B1=0000000000\n"))
            << simLog;
    }
    {
        SCOPED_TRACE("restore, a new number of the firmware the adapter runs");
        Sim sim(dir.path(), "restore-new", {"--settings", isdnFile.string(), "--version", "2.11", "--new-setting", "AT%B9=1"});
        ASSERT_FALSE(sim.Device().empty());
        Finished r = Run({"restore-settings", isdnBackup.string(), "--port", sim.Device()}, 60000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(InOrder(r.output, {std::string(text::kSettingsNewLine) + "AT%B9=1\n",
                                       std::string(text::kSettingsVerified1) + "6" + text::kSettingsVerified2 + "\n"}))
            << r.output;
        const std::string simLog = sim.Stop();
        EXPECT_FALSE(Contains(simLog, "settings differ:")) << simLog;
        EXPECT_TRUE(Contains(simLog, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | AT%B2=0398765432 | ATS7=45\n"))
            << simLog;
    }
    {
        SCOPED_TRACE("restore of the backup with the page header, and of the same file edited by hand");
        Sim sim(dir.path(), "restore-header", {"--settings", isdnFile.string(), "--page-header", "3:" + header});
        ASSERT_FALSE(sim.Device().empty());
        const std::vector<std::string> own = {"XDG_DATA_HOME=" + headerData.string()};
        Child c = SpawnWith(CLI_PATH, {"--json", "restore-settings", headerBackup.string(), "--port", sim.Device()},
                            SpawnOptions{own, true});
        Finished r = ReadToEnd(c, 60000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(InOrder(r.output, {std::string(text::kOwnBackupLinesSkipped1) + "1" + text::kOwnBackupLinesSkipped2,
                                       "\"not_replayed\":[\"" + header + "\"]}",
                                       "\"not_replayed\":[\"" + header + "\"],\"outcome\":\"done\""}))
            << r.output;
        // Edited by hand (its name kept): not this program's backup, refused as before.
        std::string edited = Slurp(headerBackup);
        edited.replace(edited.find("ATS7=45"), 7, "ATS7=46");
        const fs::path editedFile = dir.path() / headerBackup.filename();
        std::ofstream(editedFile, std::ios::binary) << edited;
        Child e = SpawnWith(CLI_PATH, {"restore-settings", editedFile.string(), "--port", sim.Device()},
                            SpawnOptions{own, true});
        Finished refused = ReadToEnd(e, 20000);
        EXPECT_EQ(refused.status, 3) << refused.output;
        EXPECT_TRUE(Contains(refused.output, std::string("4") + text::kLineNumber + text::kLineNotACommand)) << refused.output;
        const std::string simLog = sim.Stop();
        for (const auto& line : ReceivedLines(simLog)) EXPECT_FALSE(Contains(line, "***")) << line;
        EXPECT_FALSE(Contains(simLog, "ATS7=46")) << simLog;
        EXPECT_FALSE(Contains(simLog, "settings differ:")) << simLog;
        EXPECT_TRUE(Contains(simLog, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | AT%B2=0398765432 | ATS7=45\n"))
            << simLog;
    }
}

// Every setting held: the line that says so, without --json.
TEST_F(Cli, SettingsReadBackAndHeldAreCountedInTheOutput) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "held", {"--settings", settingsFile.string(), "--new-setting", "ATS45=0"});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"update", image, "--port", sim.Device(), "--yes"}, 90000);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(InOrder(r.output, {std::string(text::kSettingsVerified1) + "5" + text::kSettingsVerified2 + "\n",
                                   "本機のバージョンアップが完了しました。"}))
        << r.output;
    sim.Stop();
}

// Ctrl-C during the transfer acts as "中止": the run ends, the message names the backup.
TEST_F(Cli, CtrlCDuringTheTransferStopsAndNamesTheBackup) {
    const std::string image = Image("RV230_211.bin", 20000);
    Sim sim(dir.path(), "cancel", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    Child c = Start({"update", image, "--port", sim.Device(), "--yes"});
    ASSERT_GT(c.pid, 0);
    std::string seen = ReadUntil(c.out, "[バージョンアップ中]", 20000);
    ASSERT_TRUE(Contains(seen, "[バージョンアップ中]")) << seen;
    seen += ReadUntil(c.out, "20%", 5000);
    kill(c.pid, SIGINT);
    Finished rest = ReadToEnd(c, 10000);
    seen += rest.output;
    EXPECT_EQ(rest.status, 130) << seen;
    const auto files = FilesIn(Backups());
    ASSERT_EQ(files.size(), 1u);
    // After the erase: the adapter must be updated again before use.
    EXPECT_TRUE(Contains(seen, std::string(text::kCancelled) + "\n" + Shown(text::kCancelledNoFirmware) + "\n" +
                                   text::kBackupLine + files[0].string() + "\n"))
        << seen;
    const std::string log = sim.Stop();
    EXPECT_TRUE(Contains(log, "verdict: update NOT complete")) << log;
}

// Ctrl-C before the erase ends the run cleanly: nothing erased.
TEST_F(Cli, CtrlCBeforeTheEraseEndsCleanly) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "early", {"--fault", "silence-from=version"});
    ASSERT_FALSE(sim.Device().empty());
    Child c = Start({"update", image, "--port", sim.Device(), "--yes"});
    ASSERT_GT(c.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // waiting for the version
    kill(c.pid, SIGINT);
    Finished r = ReadToEnd(c, 10000);
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_TRUE(Contains(r.output, text::kCancelledBeforeErase)) << r.output;
    // The port was closed: it opens again (the adapter is still silent).
    Finished again = Run({"identify", "--port", sim.Device()});
    EXPECT_EQ(again.status, 5) << again.output;
    const std::string log = sim.Stop();
    EXPECT_FALSE(Contains(log, "AT&Vset"));
    EXPECT_FALSE(Contains(log, "AT&Vlup"));
}

// --- the line and the port belong to the run ----------------------------------------------------

// An adapter that answered an interrupted run too late leaves its reply in the line: the next
// run must not take it for this adapter's answers.
TEST_F(Cli, LateReplyOfAnEarlierRunIsNotTakenForTheAdapters) {
    const std::string image = Image("RV230_211.bin", 2000);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{"identify"}, 0, "製品ID: RV230\nファームウェアバージョン: 2.10\nファームウェア領域: 1\n"},
        // Declined at the version question (no terminal): the versions are the adapter's.
        {{"update", image}, 7, "現在のバージョン: 2.10\n新しいバージョン: 2.11\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // An adapter slower than the phase tick: the late reply is read before its own answer.
        Sim sim(dir.path(), "stale-" + c.args[0], {"--fault", "stale-reply", "--reply-delay", "300"});
        ASSERT_FALSE(sim.Device().empty());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", sim.Device()});
        Finished r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(Contains(r.output, c.shown)) << r.output;
        EXPECT_FALSE(Contains(r.output, "RV999")) << r.output;
        const std::string log = sim.Stop();
        // The other adapter's identification was in the line before the port was opened.
        EXPECT_TRUE(Contains(log, "stale reply waiting in the line: <CR><LF>ISDN TERMINAL ADAPTER<CR><LF><CR><LF>"
                                  "Product RV999"))
            << log;
        // Each identification command went out once: none was sent again because a reply did
        // not fit.
        EXPECT_TRUE(Contains(log, "received: 3 commands")) << log;
        EXPECT_FALSE(Contains(log, "< AT\\I1<CR>")) << log;
    }
}

// The port is the run's for the whole run: while the adapter restarts (the port closed and
// reopened every few seconds) a second program is refused, with the busy port's message, and
// the run goes on to its end.
TEST_F(Cli, SecondProgramIsRefusedWhileTheAdapterRestarts) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "held", {"--firm-area", "--settings", settingsFile.string(), "--expect-payload", image});
    ASSERT_FALSE(sim.Device().empty());
    Child c = Start({"update", image, "--port", sim.Device(), "--yes", "--json"}, false);
    ASSERT_GT(c.pid, 0);
    const std::string busy = std::string(text::kPortUnusable) + "\n" + hint::BusySaid(sim.Device()) + " (open " + sim.Device() +
                             ": Device or resource busy)\n" + hint::kPortBusy + "\n";
    std::string seen;
    // After "AT%MLR" (phase 6) and after "LOADCOMP" (phase 13).
    for (const char* wait : {"restart into the second area", "restart after the transfer"}) {
        SCOPED_TRACE(wait);
        const std::string part = ReadUntil(c.out, "\"caption\":\"再起動中\"", 40000);
        seen += part;
        ASSERT_TRUE(Contains(part, "\"caption\":\"再起動中\"")) << seen;
        Finished second = Run({"identify", "--port", sim.Device()}, 5000);
        EXPECT_EQ(second.status, 4) << second.output;
        EXPECT_TRUE(Contains(second.output, busy)) << second.output;
    }
    // Trying ports finds it held too.
    env.push_back("VERUP_TEST_PORTS=" + sim.Device());
    Finished probe = Run({"identify", "--port", "auto"}, 5000);
    EXPECT_EQ(probe.status, 4) << probe.output;
    EXPECT_TRUE(Contains(probe.output, sim.Device() + ": " + text::kProbeCannotOpen + " (" + hint::BusySaid(sim.Device()) +
                                           " (open " + sim.Device() + ": Device or resource busy)"))
        << probe.output;

    Finished rest = ReadToEnd(c, 90000);
    seen += rest.output;
    EXPECT_EQ(rest.status, 0) << seen;
    EXPECT_TRUE(InOrder(seen, {"\"caption\":\"設定中\"", "\"caption\":\"完了\"", "\"outcome\":\"done\""})) << seen;
    EXPECT_EQ(sim.Wait(10000), 0);  // the simulator judged the update complete and correct
    const std::string simLog = sim.Log();
    // Nothing of the refused programs reached the adapter: one start command, the run's own.
    EXPECT_EQ(simLog.find("< ATE0Q0V1\\Q3<CR>"), simLog.rfind("< ATE0Q0V1\\Q3<CR>")) << simLog;
    EXPECT_TRUE(Contains(simLog, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | ATS7=45")) << simLog;
}

// A program that opened the port before us (here "sleep" with the device as its standard input,
// as a shell's redirect gives it) is named, and every command that talks to the adapter is
// refused before its first byte; the simulator received nothing.
TEST_F(Cli, PortThatAnotherProgramOpenedFirstIsRefusedWithTheProgramNamed) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "heldfirst", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(sim.Device().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // The holder as the system names it once it runs sleep.
    for (int i = 0; i < 200 && Slurp("/proc/" + std::to_string(holder) + "/comm") != "sleep\n"; ++i)
        ::usleep(10000);
    const std::string refused = std::string(text::kPortUnusable) + "\n" + hint::BusySaid(sim.Device()) + " (open " +
                                sim.Device() + ": Device or resource busy)\n" +
                                hint::HeldBy("sleep (PID " + std::to_string(holder) + ")") + "\n";
    const std::vector<std::vector<std::string>> commands = {
        {"identify", "--port", sim.Device()},
        {"update", image, "--port", sim.Device(), "--yes"},
        {"backup-settings", "--port", sim.Device()},
        {"restore-settings", settingsFile.string(), "--port", sim.Device(), "--force"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        Finished r = Run(args, 10000);
        EXPECT_EQ(r.status, 4) << r.output;
        EXPECT_TRUE(Contains(r.output, refused)) << r.output;
    }
    Finished j = Run({"identify", "--port", sim.Device(), "--json"}, 10000);
    EXPECT_EQ(j.status, 4) << j.output;
    EXPECT_TRUE(Contains(j.output, "sleep (PID " + std::to_string(holder) + ")")) << j.output;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Nothing reached the adapter, and no backup was made.
    const std::string log = sim.Stop();
    EXPECT_TRUE(Contains(log, "received: 0 commands")) << log;
    EXPECT_FALSE(Contains(log, "< ")) << log;
    EXPECT_TRUE(FilesIn(Backups()).empty());
}

// --- a port by its by-id name -----------------------------------------------------------------

// A link such as udev makes in /dev/serial/by-id: the update goes through it, and the port it
// leads to is held for the run, whichever of its names a second program is given.
TEST_F(Cli, PortByItsByIdNameIsTheDeviceItLeadsTo) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "byid", {"--firm-area", "--settings", settingsFile.string(), "--expect-payload", image});
    ASSERT_FALSE(sim.Device().empty());
    const fs::path byId = dir.path() / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    fs::create_directories(byId.parent_path());
    fs::create_symlink(sim.Device(), byId);

    Finished ident = Run({"identify", "--port", byId.string()});
    EXPECT_EQ(ident.status, 0) << ident.output;
    EXPECT_TRUE(Contains(ident.output, "製品ID: RV230\n")) << ident.output;

    Child c = Start({"update", image, "--port", byId.string(), "--yes", "--json"}, false);
    ASSERT_GT(c.pid, 0);
    std::string seen;
    // While the adapter restarts: refused by the device's own name, and by the link.
    for (const std::string& other : {sim.Device(), byId.string()}) {
        SCOPED_TRACE(other);
        const std::string part = ReadUntil(c.out, "\"caption\":\"再起動中\"", 40000);
        seen += part;
        ASSERT_TRUE(Contains(part, "\"caption\":\"再起動中\"")) << seen;
        Finished second = Run({"identify", "--port", other}, 5000);
        EXPECT_EQ(second.status, 4) << second.output;
        EXPECT_TRUE(Contains(second.output, std::string(text::kPortUnusable) + "\n" + hint::BusySaid(other) + " (open " +
                                                other + ": Device or resource busy)\n" + hint::kPortBusy))
            << second.output;
    }
    Finished rest = ReadToEnd(c, 90000);
    seen += rest.output;
    EXPECT_EQ(rest.status, 0) << seen;
    EXPECT_TRUE(InOrder(seen, {"\"caption\":\"設定中\"", "\"caption\":\"完了\"", "\"outcome\":\"done\""})) << seen;
    EXPECT_EQ(sim.Wait(10000), 0);  // the simulator judged the update complete and correct
    const std::string simLog = sim.Log();
    // The identify run's start command and the update's: nothing of the refused ones.
    std::size_t starts = 0;
    for (std::size_t at = simLog.find("< ATE0Q0V1\\Q3<CR>"); at != std::string::npos;
         at = simLog.find("< ATE0Q0V1\\Q3<CR>", at + 1)) {
        ++starts;
    }
    EXPECT_EQ(starts, 2u) << simLog;
    EXPECT_TRUE(Contains(simLog, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | ATS7=45")) << simLog;
}

// --- --port auto -----------------------------------------------------------------------------------

TEST_F(Cli, PortAutoTakesTheOnePortWhereAnAdapterAnswers) {
    Sim a(dir.path(), "auto-a", {});
    Sim b(dir.path(), "auto-b", {"--product-id", "RV450"});
    Sim quiet(dir.path(), "auto-quiet", {"--fault", "silence-from=start"});
    ASSERT_FALSE(a.Device().empty());
    ASSERT_FALSE(b.Device().empty());
    ASSERT_FALSE(quiet.Device().empty());
    const std::string missing = (dir.path() / "ttyUSB9").string();

    env.push_back("VERUP_TEST_PORTS=" + missing + ":" + quiet.Device() + ":" + a.Device());
    Finished one = Run({"identify", "--port", "auto"});
    EXPECT_EQ(one.status, 0) << one.output;
    EXPECT_TRUE(Contains(one.output, std::string(text::kPortFound) + a.Device() + "\n")) << one.output;
    EXPECT_TRUE(Contains(one.output, "製品ID: RV230")) << one.output;

    env.back() = "VERUP_TEST_PORTS=" + a.Device() + ":" + b.Device();
    Finished two = Run({"identify", "--port", "auto"});
    EXPECT_EQ(two.status, 4) << two.output;
    EXPECT_TRUE(Contains(two.output, text::kSeveralAdapters)) << two.output;
    EXPECT_TRUE(Contains(two.output, a.Device() + ": RV230 2.10")) << two.output;
    EXPECT_TRUE(Contains(two.output, b.Device() + ": RV450 2.10")) << two.output;

    env.back() = "VERUP_TEST_PORTS=" + missing + ":" + quiet.Device();
    Finished none = Run({"identify", "--port", "auto"});
    EXPECT_EQ(none.status, 4) << none.output;
    EXPECT_TRUE(Contains(none.output, text::kNoAdapterFound)) << none.output;
    EXPECT_TRUE(Contains(none.output, quiet.Device() + ": " + text::kProbeNoAnswer)) << none.output;
    // With --json the refusal ends as every run does: its message, then the result.
    Finished noneJson = Run({"--json", "identify", "--port", "auto"}, 20000, false);
    EXPECT_EQ(noneJson.status, 4);
    EXPECT_TRUE(InOrder(noneJson.output, {"\"event\":\"ports-tried\"", "\"event\":\"message\"",
                                          "{\"event\":\"result\",\"exit_code\":4,\"outcome\":\"port-unusable\"}\n"}))
        << noneJson.output;
    // Trying ports sends the identification only, and leaves no log.
    const std::string log = a.Stop();
    EXPECT_FALSE(Contains(log, "AT&Vset"));
    EXPECT_EQ(FilesIn(Logs()).size(), 1u);  // the identify run's own
}

// --- several adapters at once ---------------------------------------------------------------------

// The JSON events of a run, one per line.
std::vector<nlohmann::json> Events(const std::string& output) {
    std::vector<nlohmann::json> events;
    std::stringstream ss(output);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty() && line.front() == '{') events.push_back(nlohmann::json::parse(line));
    return events;
}

// The summary's entry of each port, by port.
std::map<std::string, nlohmann::json> SummaryByPort(const std::vector<nlohmann::json>& events) {
    std::map<std::string, nlohmann::json> byPort;
    for (const auto& e : events)
        if (e.value("event", "") == "summary")
            for (const auto& p : e["ports"]) byPort[p["port"].get<std::string>()] = p;
    return byPort;
}

// Four adapters updated together, one of them answering LOADERR: the three others are updated
// completely and correctly, each with a backup and a log of its own (all started in the same
// second), every event names its port, and the summary and the exit status tell the failure.
TEST_F(Cli, SeveralPortsAtOnceOneFailingLeavesTheOthersComplete) {
    const std::string image = Image("RV230_211.bin", 4000);
    std::vector<std::unique_ptr<Sim>> sims;
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> args = {"--settings", settingsFile.string(), "--expect-payload", image};
        if (i == 2) args.insert(args.end(), {"--fault", "loaderr"});
        sims.push_back(std::make_unique<Sim>(dir.path(), "gang" + std::to_string(i), args));
        ASSERT_FALSE(sims.back()->Device().empty());
    }
    std::vector<std::string> args = {"--json", "update", image, "--yes"};
    for (const auto& sim : sims) args.insert(args.end(), {"--port", sim->Device()});
    const auto t0 = std::chrono::steady_clock::now();
    Finished r = Run(args, 120000, false);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.status, 12) << r.output;
    const std::vector<nlohmann::json> events = Events(r.output);
    ASSERT_GE(events.size(), 2u) << r.output;
    // Every event of a port's run names the port; the summary and the result close the run.
    for (std::size_t i = 0; i + 2 < events.size(); ++i) EXPECT_TRUE(events[i].contains("port")) << events[i].dump();
    EXPECT_EQ(events[events.size() - 2].value("event", ""), "summary");
    EXPECT_EQ(events.back(), nlohmann::json::parse(
                                 R"({"event":"result","exit_code":12,"outcome":"some-adapters-failed"})"));
    const auto byPort = SummaryByPort(events);
    ASSERT_EQ(byPort.size(), 4u) << r.output;
    std::set<std::string> backups;
    for (std::size_t i = 0; i < sims.size(); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& p = byPort.at(sims[i]->Device());
        EXPECT_EQ(p["product"], "RV230");
        EXPECT_EQ(p["old_version"], "2.10");
        EXPECT_EQ(p["new_version"], "2.11");
        EXPECT_EQ(p["outcome"], i == 2 ? "update-failed" : "done");
        EXPECT_EQ(p["exit_code"], i == 2 ? 8 : 0);
        ASSERT_TRUE(p.contains("backup") && p.contains("log")) << p.dump();
        EXPECT_EQ(Slurp(p["backup"].get<std::string>()), ListingOf(kSettings));
        backups.insert(p["backup"].get<std::string>());
        const std::string runLog = Slurp(p["log"].get<std::string>());
        EXPECT_TRUE(Contains(runLog, i == 2 ? "end of run: update-failed" : "end of run: done")) << runLog;
        const std::string simLog = sims[i]->Stop();
        EXPECT_EQ(sims[i]->Verdict(), i == 2 ? "update NOT complete" : "update complete") << simLog;
        if (i != 2) {
            EXPECT_TRUE(Contains(simLog, "payload 4000 bytes")) << simLog;
            EXPECT_TRUE(Contains(simLog, "settings now: ATE0M1Q0V1X4 | ATS0=2 | AT&D2 | AT%B1=0312345678 | ATS7=45"))
                << simLog;
        }
    }
    EXPECT_EQ(backups.size(), 4u);
    EXPECT_EQ(FilesIn(Backups()).size(), 4u);
    EXPECT_EQ(FilesIn(Logs()).size(), 4u);
    // Side by side: the four cost about one update's time.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 60) << r.output;
}

// Plain lines, not a terminal: each behind its port's name, then the table; every port done is
// exit status 0.
TEST_F(Cli, SeveralPortsAtOnceInPlainLinesEndWithTheTable) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim a(dir.path(), "plain-a", {"--expect-payload", image});
    Sim b(dir.path(), "plain-b", {"--expect-payload", image});
    ASSERT_FALSE(a.Device().empty());
    ASSERT_FALSE(b.Device().empty());
    Finished r = Run({"update", image, "--port", a.Device(), "--port", b.Device(), "--yes"}, 90000);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const Sim* sim : {&a, &b}) {
        EXPECT_TRUE(InOrder(r.output, {sim->Device() + ": " + text::kCurrentVersion + "2.10",
                                       sim->Device() + ": [消去中]", sim->Device() + ": [バージョンアップ中]",
                                       sim->Device() + ":   100% 2000/2000 バイト", sim->Device() + ": [再起動中]",
                                       sim->Device() + ": " + text::kLogAt}))
            << r.output;
    }
    const auto files = FilesIn(Backups());
    ASSERT_EQ(files.size(), 2u);
    // The table: a line per port with its product, versions, result and backup.
    const std::regex row("\\n(/dev/pts/[0-9]+) +RV230 +2\\.10 → 2\\.11 +完了 \\(0\\) +[0-9]+:[0-9]{2} +(/\\S+)");
    std::map<std::string, std::string> rows;
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), row), end; it != end; ++it)
        rows[(*it)[1]] = (*it)[2];
    ASSERT_EQ(rows.size(), 2u) << r.output;
    EXPECT_NE(rows[a.Device()], rows[b.Device()]);
    for (const auto& f : files) EXPECT_TRUE(rows[a.Device()] == f.string() || rows[b.Device()] == f.string()) << f;
    EXPECT_TRUE(EndsWith(r.output, std::string(text::kAllDone) + "\n")) << r.output;
    EXPECT_EQ(a.Wait(10000), 0);
    EXPECT_EQ(b.Wait(10000), 0);
}

// --port all takes the ports whose adapter is the image's product; without a terminal or --yes
// each of them is declined before anything changes, and the summary shows each port's status.
// Ports named twice, or "all" beside another port, are usage errors.
TEST_F(Cli, PortAllTakesTheAdaptersOfTheImagesProduct) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim a(dir.path(), "all-a", {});
    Sim b(dir.path(), "all-b", {"--product-id", "RV450"});
    Sim c(dir.path(), "all-c", {});
    ASSERT_FALSE(a.Device().empty());
    ASSERT_FALSE(b.Device().empty());
    ASSERT_FALSE(c.Device().empty());
    const std::string missing = (dir.path() / "ttyUSB9").string();
    env.push_back("VERUP_TEST_PORTS=" + a.Device() + ":" + missing + ":" + b.Device() + ":" + c.Device());
    Finished r = Run({"--json", "update", image, "--port", "all"}, 30000, false);
    EXPECT_EQ(r.status, 12) << r.output;
    const std::vector<nlohmann::json> events = Events(r.output);
    ASSERT_FALSE(events.empty()) << r.output;
    EXPECT_EQ(events.front()["event"], "ports-tried");
    EXPECT_EQ(events.front()["found"], nlohmann::json::array({a.Device(), c.Device()}));
    std::set<std::string> asked;
    for (const auto& e : events)
        if (e.value("event", "") == "question") {
            EXPECT_EQ(e["answer"], "no");
            asked.insert(e["port"].get<std::string>());
        }
    EXPECT_EQ(asked, (std::set<std::string>{a.Device(), c.Device()}));
    const auto byPort = SummaryByPort(events);
    ASSERT_EQ(byPort.size(), 2u);
    for (const auto& [port, p] : byPort) {
        EXPECT_EQ(p["outcome"], "declined") << port;
        EXPECT_EQ(p["exit_code"], 7) << port;
    }
    EXPECT_EQ(events.back()["exit_code"], 12);
    for (Sim* sim : {&a, &b, &c}) EXPECT_FALSE(Contains(sim->Stop(), "AT&Vset"));
    EXPECT_TRUE(FilesIn(Backups()).empty());

    const std::vector<std::vector<std::string>> usage = {
        {"update", image, "--port", a.Device(), "--port", a.Device()},
        {"update", image, "--port", a.Device(), "--port", "all"},
        {"update", image, "--port", "auto", "--port", c.Device()},
    };
    for (const auto& args : usage) EXPECT_EQ(Run(args).status, 2) << args[3] << " " << args[5];
}

// Ctrl-C while one adapter restarts and the other holds the line at the transfer's start: the
// second stops, the first cannot and is waited for, said so, and ends updated.
TEST_F(Cli, CtrlCWithSeveralPortsStopsWhatCanStopAndWaitsForTheRest) {
    const std::string image = Image("RV230_211.bin", 4000);
    Sim fast(dir.path(), "int-fast", {"--expect-payload", image});
    Sim slow(dir.path(), "int-slow", {"--fault", "cts-off-ms=20000"});
    ASSERT_FALSE(fast.Device().empty());
    ASSERT_FALSE(slow.Device().empty());
    Child c = Start({"--json", "update", image, "--port", fast.Device(), "--port", slow.Device(), "--yes"}, false);
    ASSERT_GT(c.pid, 0);
    std::string seen = ReadUntil(c.out, "\"caption\":\"再起動中\"", 40000);
    ASSERT_TRUE(Contains(seen, "\"caption\":\"再起動中\"")) << seen;
    kill(c.pid, SIGINT);
    Finished rest = ReadToEnd(c, 90000);
    seen += rest.output;
    EXPECT_EQ(rest.status, 130) << seen;
    const std::vector<nlohmann::json> events = Events(seen);
    bool waiting = false;
    for (const auto& e : events) {
        if (e.value("event", "") == "waiting") {
            waiting = true;
            EXPECT_EQ(e["ports"], nlohmann::json::array({fast.Device()}));
        }
        if (e.value("event", "") == "interrupt-refused") {
            EXPECT_EQ(e["port"], fast.Device());
        }
    }
    EXPECT_TRUE(waiting) << seen;
    const auto byPort = SummaryByPort(events);
    ASSERT_EQ(byPort.size(), 2u) << seen;
    EXPECT_EQ(byPort.at(fast.Device())["outcome"], "done");
    EXPECT_EQ(byPort.at(slow.Device())["outcome"], "cancelled");
    EXPECT_EQ(byPort.at(slow.Device())["exit_code"], 130);
    EXPECT_EQ(fast.Wait(10000), 0);
    EXPECT_TRUE(Contains(slow.Stop(), "verdict: update NOT complete"));
}

// --- several adapters in stages (--canary, --jobs, --max-failures) -------------------------------

// The opens of a device from the moment it is made on (inotify): a port the program never opened
// shows none, one it used shows some.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) wd_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Watching() const { return wd_ >= 0; }
    int Opens() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if ((e->mask & IN_OPEN) != 0) ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return opens_;
    }

private:
    int fd_ = -1;
    int wd_ = -1;
    int opens_ = 0;
};

// Simulated adapters, each with the watch of its device; args(i) gives the i-th one's options.
struct Adapters {
    std::vector<std::unique_ptr<Sim>> sims;
    std::vector<std::unique_ptr<OpenWatch>> watches;
    Adapters(const fs::path& dir, const std::string& name, int n,
             const std::function<std::vector<std::string>(int)>& args) {
        for (int i = 0; i < n; ++i) {
            sims.push_back(std::make_unique<Sim>(dir, name + std::to_string(i), args(i)));
            watches.push_back(std::make_unique<OpenWatch>(sims.back()->Device()));
        }
    }
    bool Ready() const {
        for (std::size_t i = 0; i < sims.size(); ++i)
            if (sims[i]->Device().empty() || !watches[i]->Watching()) return false;
        return true;
    }
    std::string Device(std::size_t i) const { return sims[i]->Device(); }
    // "--port" and each device, in order.
    std::vector<std::string> PortArgs() const {
        std::vector<std::string> out;
        for (const auto& sim : sims) out.insert(out.end(), {"--port", sim->Device()});
        return out;
    }
};

// The index of the first event that satisfies `is`, or events.size().
std::size_t FirstEvent(const std::vector<nlohmann::json>& events,
                       const std::function<bool(const nlohmann::json&)>& is) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (is(events[i])) return i;
    return events.size();
}
std::size_t LastEvent(const std::vector<nlohmann::json>& events, const std::function<bool(const nlohmann::json&)>& is) {
    std::size_t last = events.size();
    for (std::size_t i = 0; i < events.size(); ++i)
        if (is(events[i])) last = i;
    return last;
}
std::function<bool(const nlohmann::json&)> OfPort(const std::string& port) {
    return [port](const nlohmann::json& e) { return e.value("port", "") == port; };
}
std::function<bool(const nlohmann::json&)> Named(const std::string& name) {
    return [name](const nlohmann::json& e) { return e.value("event", "") == name; };
}

// --canary 1 with a first adapter that answers LOADERR: the two other ports are never opened
// (their devices see no open, their adapters received nothing), and the table, the JSON summary
// and the not-started event name them, with JSON and without.
TEST_F(Cli, ACanaryThatFailsLeavesEveryOtherPortUnopened) {
    const std::string image = Image("RV230_211.bin", 2000);
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "text");
        Adapters adapters(dir.path(), json ? "canary-fail-json" : "canary-fail-text", 3, [&](int i) {
            std::vector<std::string> a = {"--expect-payload", image};
            if (i == 0) a.insert(a.end(), {"--fault", "loaderr"});
            return a;
        });
        ASSERT_TRUE(adapters.Ready());
        std::vector<std::string> args = {"update", image, "--yes", "--canary", "1"};
        if (json) args.insert(args.begin(), "--json");
        const std::vector<std::string> ports = adapters.PortArgs();
        args.insert(args.end(), ports.begin(), ports.end());
        const Finished r = Run(args, 90000, !json);
        EXPECT_EQ(r.status, 12) << r.output;
        const std::string canary = adapters.Device(0);
        const std::vector<std::string> held = {adapters.Device(1), adapters.Device(2)};
        if (json) {
            const std::vector<nlohmann::json> events = Events(r.output);
            ASSERT_GE(events.size(), 3u) << r.output;
            // The held ports' runs said nothing: no event of theirs.
            for (const std::string& port : held)
                EXPECT_EQ(FirstEvent(events, OfPort(port)), events.size()) << port << "\n" << r.output;
            const std::size_t said = FirstEvent(events, Named("not-started"));
            ASSERT_LT(said, events.size()) << r.output;
            EXPECT_EQ(events[said]["reason"], "canary-failed");
            EXPECT_EQ(events[said]["ports"], nlohmann::json(held));
            EXPECT_EQ(events[said]["text"], text::kNotStartedCanary + held[0] + ", " + held[1]);
            // Said once the canary had ended.
            EXPECT_LT(LastEvent(events, OfPort(canary)), said);
            const nlohmann::json& summary = events[events.size() - 2];
            ASSERT_EQ(summary.value("event", ""), "summary") << r.output;
            EXPECT_EQ(summary["canary"], 1);
            EXPECT_EQ(summary["not_started"], (nlohmann::json{{"reason", "canary-failed"}, {"ports", held}}));
            EXPECT_FALSE(summary.contains("max_failures"));
            const auto byPort = SummaryByPort(events);
            ASSERT_EQ(byPort.size(), 3u) << r.output;
            EXPECT_EQ(byPort.at(canary)["outcome"], "update-failed");
            EXPECT_EQ(byPort.at(canary)["exit_code"], 8);
            for (const std::string& port : held)
                EXPECT_EQ(byPort.at(port), (nlohmann::json{{"port", port}, {"outcome", "not-started"},
                                                          {"reason", "canary-failed"}}));
            EXPECT_EQ(events.back(), nlohmann::json::parse(
                                         R"({"event":"result","exit_code":12,"outcome":"some-adapters-failed"})"));
        } else {
            // A row for each held port with nothing known, and the lines under the table.
            for (const std::string& port : held) {
                EXPECT_TRUE(std::regex_search(r.output, std::regex("\n" + port + " +- +- +" +
                                                                   text::kResultNotStarted + " +- +-\n")))
                    << r.output;
                EXPECT_FALSE(Contains(r.output, port + ": ")) << r.output;
            }
            EXPECT_TRUE(std::regex_search(r.output, std::regex("\n" + canary + " +RV230 +2\\.10 → 2\\.11 +" +
                                                               std::string("更新失敗 \\(8\\)"))))
                << r.output;
            EXPECT_TRUE(EndsWith(r.output, text::kSomeFailed + canary + "\n" + text::kNotStartedCanary + held[0] +
                                               ", " + held[1] + "\n"))
                << r.output;
        }
        // The canary's port was opened and loaded; the others were never opened and received nothing.
        EXPECT_GT(adapters.watches[0]->Opens(), 0);
        const std::string canaryLog = adapters.sims[0]->Stop();
        EXPECT_TRUE(Contains(canaryLog, "payload 2000 bytes")) << canaryLog;
        EXPECT_TRUE(Contains(canaryLog, "verdict: update NOT complete")) << canaryLog;
        for (std::size_t i = 1; i < 3; ++i) {
            SCOPED_TRACE(adapters.Device(i));
            EXPECT_EQ(adapters.watches[i]->Opens(), 0);
            const std::string log = adapters.sims[i]->Stop();
            EXPECT_TRUE(Contains(log, "received: 0 commands, start record , payload 0 bytes")) << log;
        }
        // A backup and a log for the canary alone.
        EXPECT_EQ(FilesIn(Backups()).size(), 1u);
        EXPECT_EQ(FilesIn(Logs()).size(), 1u);
        // The failed canary's record of its unfinished update goes with the data folder.
        fs::remove_all(data);
    }
}

// A canary declined (no terminal, no --yes) did not end done either: the rest is held back before
// anything changed on any adapter.
TEST_F(Cli, ADeclinedCanaryHoldsTheRestBack) {
    const std::string image = Image("RV230_211.bin", 2000);
    Adapters adapters(dir.path(), "canary-declined", 2, [](int) { return std::vector<std::string>{}; });
    ASSERT_TRUE(adapters.Ready());
    std::vector<std::string> args = {"--json", "update", image, "--canary", "1"};
    const std::vector<std::string> ports = adapters.PortArgs();
    args.insert(args.end(), ports.begin(), ports.end());
    const Finished r = Run(args, 30000, false);
    EXPECT_EQ(r.status, 12) << r.output;
    const std::vector<nlohmann::json> events = Events(r.output);
    const auto byPort = SummaryByPort(events);
    ASSERT_EQ(byPort.size(), 2u) << r.output;
    EXPECT_EQ(byPort.at(adapters.Device(0))["outcome"], "declined");
    EXPECT_EQ(byPort.at(adapters.Device(0))["exit_code"], 7);
    EXPECT_EQ(byPort.at(adapters.Device(1))["reason"], "canary-failed");
    EXPECT_EQ(adapters.watches[1]->Opens(), 0);
    EXPECT_FALSE(Contains(adapters.sims[0]->Stop(), "AT&Vset"));
    EXPECT_TRUE(Contains(adapters.sims[1]->Stop(), "received: 0 commands"));
    EXPECT_TRUE(FilesIn(Backups()).empty());
}

// A good canary, then the rest: the other ports start once it has ended (their first event after
// the canary-done event, which comes after the canary's last one) and are updated. A canary whose
// adapter already runs the image's version is a good one too: nothing failed.
TEST_F(Cli, AGoodCanaryThenTheRestAreUpdated) {
    const std::string image = Image("RV230_211.bin", 2000);
    struct Case {
        const char* name;
        const char* canaryVersion;
        const char* canaryOutcome;
        const char* canaryVerdict;
    };
    const std::vector<Case> cases = {
        {"canary updated", "2.10", "done", "verdict: update complete"},
        {"canary already current", "2.11", "already-current", "payload 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapters adapters(dir.path(), std::string("canary-good-") + c.canaryVersion, 3, [&](int i) {
            std::vector<std::string> a = {"--expect-payload", image};
            if (i == 0) a.insert(a.end(), {"--version", c.canaryVersion});
            return a;
        });
        ASSERT_TRUE(adapters.Ready());
        std::vector<std::string> args = {"--json", "update", image, "--yes", "--canary", "1"};
        const std::vector<std::string> ports = adapters.PortArgs();
        args.insert(args.end(), ports.begin(), ports.end());
        const Finished r = Run(args, 90000, false);
        EXPECT_EQ(r.status, 0) << r.output;
        const std::vector<nlohmann::json> events = Events(r.output);
        const std::size_t go = FirstEvent(events, Named("canary-done"));
        ASSERT_LT(go, events.size()) << r.output;
        EXPECT_EQ(events[go]["canary"], nlohmann::json::array({adapters.Device(0)}));
        EXPECT_EQ(events[go]["next"], nlohmann::json::array({adapters.Device(1), adapters.Device(2)}));
        EXPECT_LT(LastEvent(events, OfPort(adapters.Device(0))), go) << r.output;
        for (std::size_t i = 1; i < 3; ++i) {
            const std::size_t first = FirstEvent(events, OfPort(adapters.Device(i)));
            EXPECT_LT(first, events.size()) << r.output;
            EXPECT_GT(first, go) << r.output;
        }
        EXPECT_EQ(FirstEvent(events, Named("not-started")), events.size()) << r.output;
        const auto byPort = SummaryByPort(events);
        ASSERT_EQ(byPort.size(), 3u) << r.output;
        EXPECT_EQ(byPort.at(adapters.Device(0))["outcome"], c.canaryOutcome);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(byPort.at(adapters.Device(i))["exit_code"], 0);
        for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(byPort.at(adapters.Device(i))["outcome"], "done");
        EXPECT_FALSE(events[events.size() - 2].contains("not_started"));
        EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"result","exit_code":0,"outcome":"done"})"));
        EXPECT_TRUE(Contains(adapters.sims[0]->Stop(), c.canaryVerdict));
        for (std::size_t i = 1; i < 3; ++i) {
            const std::string log = adapters.sims[i]->Stop();
            EXPECT_TRUE(Contains(log, "verdict: update complete")) << log;
            EXPECT_TRUE(Contains(log, "payload 2000 bytes")) << log;
        }
        fs::remove_all(data);
    }
}

// --jobs 2 --max-failures 1 over four ports, the first failing: the second, running beside it,
// is updated to its end; the last two are never opened, named with the reason; status 12.
TEST_F(Cli, MaxFailuresWithABoundStopsStartingPorts) {
    const std::string image = Image("RV230_211.bin", 2000);
    Adapters adapters(dir.path(), "maxfail", 4, [&](int i) {
        std::vector<std::string> a = {"--expect-payload", image};
        if (i == 0) a.insert(a.end(), {"--fault", "loaderr"});
        return a;
    });
    ASSERT_TRUE(adapters.Ready());
    std::vector<std::string> args = {"--json", "update", image, "--yes", "--jobs", "2", "--max-failures", "1"};
    const std::vector<std::string> ports = adapters.PortArgs();
    args.insert(args.end(), ports.begin(), ports.end());
    const Finished r = Run(args, 90000, false);
    EXPECT_EQ(r.status, 12) << r.output;
    const std::vector<nlohmann::json> events = Events(r.output);
    const std::vector<std::string> held = {adapters.Device(2), adapters.Device(3)};
    const std::size_t said = FirstEvent(events, Named("not-started"));
    ASSERT_LT(said, events.size()) << r.output;
    EXPECT_EQ(events[said]["reason"], "max-failures");
    EXPECT_EQ(events[said]["ports"], nlohmann::json(held));
    EXPECT_EQ(events[said]["text"], std::string(text::kNotStartedMaxFailures) + "1" +
                                        text::kNotStartedMaxFailuresTail + held[0] + ", " + held[1]);
    // The bound: the first two ran side by side, both started before the stop; the second went on
    // after it.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_LT(FirstEvent(events, OfPort(adapters.Device(i))), said);
    EXPECT_GT(LastEvent(events, OfPort(adapters.Device(1))), said) << r.output;
    for (const std::string& port : held) EXPECT_EQ(FirstEvent(events, OfPort(port)), events.size()) << port;
    const nlohmann::json& summary = events[events.size() - 2];
    ASSERT_EQ(summary.value("event", ""), "summary") << r.output;
    EXPECT_EQ(summary["jobs"], 2);
    EXPECT_EQ(summary["max_failures"], 1);
    EXPECT_FALSE(summary.contains("canary"));
    EXPECT_EQ(summary["not_started"], (nlohmann::json{{"reason", "max-failures"}, {"ports", held}}));
    const auto byPort = SummaryByPort(events);
    ASSERT_EQ(byPort.size(), 4u) << r.output;
    EXPECT_EQ(byPort.at(adapters.Device(0))["outcome"], "update-failed");
    EXPECT_EQ(byPort.at(adapters.Device(1))["outcome"], "done");
    for (const std::string& port : held) EXPECT_EQ(byPort.at(port)["reason"], "max-failures");
    EXPECT_EQ(events.back()["exit_code"], 12);
    EXPECT_TRUE(Contains(adapters.sims[1]->Stop(), "verdict: update complete"));
    for (std::size_t i = 0; i < 2; ++i) EXPECT_GT(adapters.watches[i]->Opens(), 0) << i;
    for (std::size_t i = 2; i < 4; ++i) {
        SCOPED_TRACE(adapters.Device(i));
        EXPECT_EQ(adapters.watches[i]->Opens(), 0);
        EXPECT_TRUE(Contains(adapters.sims[i]->Stop(), "received: 0 commands, start record , payload 0 bytes"));
    }
    EXPECT_EQ(FilesIn(Backups()).size(), 2u);
}

// Ctrl-C while the first port's transfer is held, with --jobs 1 and with --canary 1 (a canary
// cancelled): it stops, the second port is never opened (reason "interrupted"), and the status is
// 130 as for Ctrl-C alone.
TEST_F(Cli, CtrlCLeavesThePortsNotStartedUnopened) {
    const std::string image = Image("RV230_211.bin", 2000);
    for (const char* staging : {"--jobs", "--canary"}) {
        SCOPED_TRACE(staging);
        Adapters adapters(dir.path(), std::string("int") + staging, 2, [&](int i) {
            return i == 0 ? std::vector<std::string>{"--fault", "cts-off-ms=20000"}
                          : std::vector<std::string>{"--expect-payload", image};
        });
        ASSERT_TRUE(adapters.Ready());
        std::vector<std::string> args = {"--json", "update", image, "--yes", staging, "1"};
        const std::vector<std::string> ports = adapters.PortArgs();
        args.insert(args.end(), ports.begin(), ports.end());
        Child c = Start(args, false);
        ASSERT_GT(c.pid, 0);
        std::string seen = ReadUntil(c.out, "\"caption\":\"バージョンアップ中\"", 40000);
        ASSERT_TRUE(Contains(seen, "\"caption\":\"バージョンアップ中\"")) << seen;
        kill(c.pid, SIGINT);
        const Finished rest = ReadToEnd(c, 60000);
        seen += rest.output;
        EXPECT_EQ(rest.status, 130) << seen;
        const std::vector<nlohmann::json> events = Events(seen);
        const std::size_t said = FirstEvent(events, Named("not-started"));
        ASSERT_LT(said, events.size()) << seen;
        EXPECT_EQ(events[said]["reason"], "interrupted");
        EXPECT_EQ(events[said]["ports"], nlohmann::json::array({adapters.Device(1)}));
        EXPECT_EQ(FirstEvent(events, OfPort(adapters.Device(1))), events.size()) << seen;
        const auto byPort = SummaryByPort(events);
        ASSERT_EQ(byPort.size(), 2u) << seen;
        EXPECT_EQ(byPort.at(adapters.Device(0))["outcome"], "cancelled");
        EXPECT_EQ(byPort.at(adapters.Device(1))["reason"], "interrupted");
        EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"result","exit_code":130,"outcome":"cancelled"})"));
        EXPECT_GT(adapters.watches[0]->Opens(), 0);
        EXPECT_EQ(adapters.watches[1]->Opens(), 0);
        EXPECT_TRUE(Contains(adapters.sims[1]->Stop(), "received: 0 commands"));
        fs::remove_all(data);
    }
}

// Counts that cannot be used are refused before any port is opened, in the program's words:
// against the ports (with a second port to stage nothing is left), --max-failures without a
// bound or a canary, the staging of one port, and what is not a count at all.
TEST_F(Cli, StagingCountsThatCannotBeUsedAreUsageErrors) {
    const std::string image = Image("RV230_211.bin", 2000);
    Adapters adapters(dir.path(), "staging-usage", 2, [](int) { return std::vector<std::string>{}; });
    ASSERT_TRUE(adapters.Ready());
    const std::vector<std::string> two = adapters.PortArgs();
    const std::vector<std::string> one = {"--port", adapters.Device(0)};
    struct Case {
        std::vector<std::string> staging;
        const std::vector<std::string>* ports;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--canary", "2"}, &two, std::string(text::kCanaryAllPorts) + "2"},
        {{"--canary", "3"}, &two, std::string(text::kCanaryAllPorts) + "2"},
        {{"--jobs", "3"}, &two, "--jobs" + std::string(text::kCountAbovePorts) + "2"},
        {{"--max-failures", "3", "--jobs", "1"}, &two, "--max-failures" + std::string(text::kCountAbovePorts) + "2"},
        {{"--max-failures", "1"}, &two, text::kMaxFailuresAlone},
        {{"--canary", "1"}, &one, text::kGangOptionsOnePort},
        {{"--canary", "0"}, &two, "--canary: " + std::string(text::kCountNotANumber) + "0"},
        {{"--jobs", "-1"}, &two, "--jobs: " + std::string(text::kCountNotANumber) + "-1"},
        {{"--max-failures", "two", "--canary", "1"}, &two, "--max-failures: " + std::string(text::kCountNotANumber) + "two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"--json", "update", image, "--yes"};
        args.insert(args.end(), c.ports->begin(), c.ports->end());
        args.insert(args.end(), c.staging.begin(), c.staging.end());
        const Finished r = Run(args, 10000, false);
        EXPECT_EQ(r.status, 2) << r.output;
        const std::vector<nlohmann::json> events = Events(r.output);
        ASSERT_EQ(events.size(), 2u) << r.output;
        EXPECT_TRUE(Contains(events[0].value("text", ""), c.said)) << r.output;
        EXPECT_EQ(events[1], nlohmann::json::parse(R"({"event":"result","exit_code":2,"outcome":"usage"})"));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(adapters.watches[i]->Opens(), 0) << i;
        EXPECT_TRUE(Contains(adapters.sims[i]->Stop(), "received: 0 commands"));
    }
    EXPECT_FALSE(fs::exists(Backups()));
}

// --- the command line's own faults ---------------------------------------------------------------

// A name for the image that leads to no regular file (a FIFO, a device, a link to one, a folder)
// is refused at once saying what it is, as a settings file is: nothing waits on the FIFO, and
// update refuses it before the port is opened.
TEST_F(Cli, CheckImageSaysWhatANameThatIsNoFileIs) {
    const fs::path fifo = dir.path() / "RV230_fifo.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "RV230_zero.bin";
    fs::create_symlink("/dev/zero", zero);
    const fs::path folder = dir.path() / "RV230_folder.bin";
    fs::create_directory(folder);
    struct Case {
        fs::path path;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {fifo, text::kIsFifo},
        {"/dev/zero", text::kIsDevice},
        {zero, text::kIsDevice},
        {folder, text::kIsFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::string said = std::string(text::kImageReadFailed) + "\n" + c.path.string() + ": " + c.kind;
        const auto t0 = std::chrono::steady_clock::now();
        Finished r = Run({"check-image", c.path.string()}, 5000);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_EQ(r.output, said + "\n");
        Finished j = Run({"--json", "check-image", c.path.string()}, 5000, false);
        EXPECT_EQ(j.status, 3);
        const std::vector<nlohmann::json> events = Events(j.output);
        ASSERT_EQ(events.size(), 2u) << j.output;
        EXPECT_EQ(events[0], (nlohmann::json{{"event", "image-refused"}, {"path", c.path.string()}, {"text", said}}));
        EXPECT_EQ(events[1], nlohmann::json::parse(R"({"event":"result","exit_code":3,"outcome":"image-refused"})"));
    }
    Sim sim(dir.path(), "fifoimage", {});
    ASSERT_FALSE(sim.Device().empty());
    Finished u = Run({"update", fifo.string(), "--port", sim.Device(), "--yes"}, 5000);
    EXPECT_EQ(u.status, 3) << u.output;
    EXPECT_TRUE(Contains(u.output, std::string(text::kImageReadFailed) + "\n" + fifo.string() + ": " + text::kIsFifo))
        << u.output;
    EXPECT_FALSE(Contains(sim.Stop(), "\n< "));  // the adapter received nothing at all
}

// The header's fields are whatever bytes the file holds: a NUL, an escape sequence, a line break,
// DEL or a C1 control byte is printed as \xHH, the line whole and the lines after it too. A version
// or product ID holding such a byte can never match what an adapter reports: refused, as the update
// refuses it before it opens a port, the fields shown escaped in the message.
TEST_F(Cli, CheckImagePrintsTheHeadersControlBytesEscaped) {
    struct Case {
        std::string name;
        std::string text16;   // version, separator, product ID
        std::string address;  // the 8 address characters
        std::string version, product, shownAddress;  // as printed
        bool refused;
    };
    const std::vector<Case> cases = {
        {"nul-address", "2.11 RV230", std::string(8, '\0'), "2.11", "RV230",
         "D0D0D0D0 (\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00)", false},
        {"escape-version", "\x1b[2J RV230", "0000A000", "\\x1B[2J", "RV230", "", true},
        {"line-break-product", "2.11 RV\r\n230", "0000a00\t", "2.11", "RV\\x0D\\x0A230", "", true},
        {"del-and-c1-product", "2.11 RV\x9b" "2\x7f" "0", "0000A000", "2.11", "RV\\x9B2\\x7F0", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = WriteImageAt(dir.path() / (c.name + ".bin"), c.text16, c.address, MakePayload(100));
        Finished r = Run({"check-image", image});
        Finished j = Run({"--json", "check-image", image}, 20000, false);
        const std::vector<nlohmann::json> events = Events(j.output);
        ASSERT_EQ(events.size(), 2u) << j.output;
        if (c.refused) {
            EXPECT_EQ(r.status, 3) << r.output;
            EXPECT_EQ(r.output, Shown(text::kImageHeaderUnprintable) + "\nバージョン: " + c.version + "\n製品ID: " + c.product + "\n");
            EXPECT_EQ(events[0]["event"], "image-refused");
            EXPECT_EQ(events[1]["exit_code"], 3);
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output.rfind("バージョン: " + c.version + "\n製品ID: " + c.product + "\n開始アドレス: " + c.shownAddress +
                                         "\nペイロード: 100 バイト\nローダーに通知する長さ: 96 (00000060)\n", 0),
                      0u)
                << r.output;
            EXPECT_EQ(events[0]["version"], c.version);
            EXPECT_EQ(events[0]["product"], c.product);
            EXPECT_EQ(events[1]["exit_code"], 0);
        }
    }
}

// status prints what the journals hold escaped: an image's name with an escape sequence and a
// line break, a backup's with a bell, and the name of a journal that cannot be read. Nothing of
// it reaches the terminal raw; --json gives the journal's values as they are.
TEST_F(Cli, StatusPrintsControlBytesOfTheJournalsEscaped) {
    const fs::path journals = data / "ta-verup" / "journal";
    fs::create_directories(journals);
    const fs::path journal = journals / "RV230_20261215-142530.journal";
    std::ofstream(journal, std::ios::binary)
        << "ta-verup journal 1\nstate=open\nproduct=RV230\nversion_before=2.10\n"
           "image_path=/home/u/RV230\\x1B[31m\\x0Aevil.bin\nimage_version=2.11\nimage_size=20024\n"
           "image_sha256=-\nbackup=/home/u/RV230\\x07.txt\nstarted=2026-12-15 14:25:30\nstage=transfer\n";
    const fs::path unreadable = journals / "RV230\x1b[2J.journal";
    std::ofstream(unreadable) << "not a journal\n";

    Finished r = Run({"status"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x07'), std::string::npos) << r.output;
    EXPECT_TRUE(Contains(r.output, std::string(text::kJournalUnreadable) + journals.string() +
                                       "/RV230\\x1B[2J.journal: not a journal (first line)\n"))
        << r.output;
    // A journal of the first format names no port; its backup is not there, which is said too.
    EXPECT_TRUE(Contains(r.output, std::string(text::kUnfinishedRun) + "2026-12-15 14:25:30  RV230 2.10 → 2.11\n" +
                                       text::kUnfinishedPort + text::kPortUnknownStatus + "\n" +
                                       text::kUnfinishedStage + "transfer\n" + text::kUnfinishedImage +
                                       "/home/u/RV230\\x1B[31m\\x0Aevil.bin\n" + text::kUnfinishedBackup +
                                       "/home/u/RV230\\x07.txt\n" + text::kUnfinishedJournal + journal.string() +
                                       "\n" + text::kUnfinishedNotOffered + verup::text::kJournalBackupMissing + "\n"))
        << r.output;

    Finished j = Run({"--json", "status"}, 20000, false);
    EXPECT_EQ(j.status, 0);
    const std::vector<nlohmann::json> events = Events(j.output);
    ASSERT_EQ(events.size(), 3u) << j.output;
    EXPECT_EQ(events[0]["event"], "warning");
    EXPECT_EQ(events[1]["event"], "unfinished");
    EXPECT_EQ(events[1]["image"], "/home/u/RV230\x1b[31m\nevil.bin");
    EXPECT_EQ(events[1]["backup"], "/home/u/RV230\x07.txt");
    EXPECT_EQ(events[2], nlohmann::json::parse(R"({"event":"result","exit_code":0,"outcome":"done","unfinished":1})"));
}

// A setting that never holds: the run ends 10 and its message names the way out; before it is
// taken, the next run on the port stops to ask (no terminal: 13). `status --close` with the file
// name the message gives closes the record: `status` no longer lists it, the backup stays where
// the command says, and the next run on the port asks nothing and completes. What is not a record
// of the journal folder is refused (status 3) and left as it is.
TEST_F(Cli, StatusCloseIsTheWayOutOfASettingThatNeverHolds) {
    const std::string image = Image("RV230_211.bin", 2000);
    // One name for the port while the simulator behind it changes, as a by-id link stays.
    const fs::path port = dir.path() / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    fs::create_directories(port.parent_path());
    auto simOnThePort = [&](const std::string& name, std::vector<std::string> args) {
        auto sim = std::make_unique<Sim>(dir.path(), name, std::move(args));
        std::error_code ec;
        fs::remove(port, ec);
        fs::create_symlink(sim->Device(), port);
        return sim;
    };
    auto sim = simOnThePort("never-holds", {"--settings", settingsFile.string(), "--ignore-setting", "ATS0="});
    ASSERT_FALSE(sim->Device().empty());
    Finished r = Run({"update", image, "--port", port.string(), "--yes"}, 90000);
    EXPECT_EQ(r.status, 10) << r.output;
    const fs::path journals = data / "ta-verup" / "journal";
    const auto records = FilesIn(journals);
    ASSERT_EQ(records.size(), 1u);
    const std::string name = records[0].filename().string();
    const std::string wayOut =
        Shown(std::string(text::kSettingsDifferWayOut) + "\r\n" + text::kCloseJournalCommand + name + "\n");
    EXPECT_TRUE(InOrder(r.output, {text::kSettingsDiffer, "ATS0=2 → ATS0=0", wayOut})) << r.output;
    sim->Stop();
    const auto backups = FilesIn(Backups());
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = Slurp(backups[0]);
    EXPECT_EQ(backup, ListingOf(kSettings));

    // The adapter as the run left it: the new firmware, and the setting it cannot hold at its
    // factory value. Left as it is, the record stops the next run on the port.
    const fs::path leftWith = dir.path() / "left-with.txt";
    std::ofstream(leftWith) << ListingOf({"ATE1M1Q1V0X4", "ATS0=0", "AT&D2", "AT%B1=0312345678", "ATS7=45"});
    const std::vector<std::string> asLeft = {"--version", "2.11", "--settings", leftWith.string(), "--ignore-setting",
                                             "ATS0="};
    sim = simOnThePort("asks", asLeft);
    Finished asks = Run({"update", image, "--port", port.string(), "--yes"}, 90000);
    EXPECT_EQ(asks.status, 13) << asks.output;
    sim->Stop();

    // Not records of the journal folder: refused, nothing removed.
    const fs::path copy = dir.path() / name;
    fs::copy_file(records[0], copy);
    const fs::path garbage = journals / "RV230_19991231-235959.journal";
    std::ofstream(garbage) << "not a journal\n";
    const fs::path folderNamedAsOne = journals / "RV230_20000101-000000.journal";
    fs::create_directories(folderNamedAsOne);
    struct Refused {
        std::string named;
        std::string said;
    };
    for (const Refused& c : {Refused{"RV230_19990101-000000.journal",
                                     std::string(text::kCloseNoSuchJournal) + "\n" +
                                         (journals / "RV230_19990101-000000.journal").string() + "\n"},
                             Refused{(dir.path() / "none.journal").string(),
                                     std::string(text::kCloseNoSuchJournal) + "\n" + (dir.path() / "none.journal").string()},
                             Refused{copy.string(), std::string(text::kCloseNotInFolder) + "\n" + copy.string() + "\n"},
                             Refused{garbage.string(), std::string(text::kCloseNotAJournal) + "\n" + garbage.string() +
                                                           " (not a journal (first line))\n"},
                             Refused{folderNamedAsOne.string(), std::string(text::kCloseNotAJournal) + "\n" +
                                                                    folderNamedAsOne.string() + " (not a regular file)\n"},
                             Refused{(Backups() / backups[0].filename()).string(),
                                     std::string(text::kCloseNotInFolder) + "\n"}}) {
        SCOPED_TRACE(c.named);
        Finished f = Run({"status", "--close", c.named});
        EXPECT_EQ(f.status, 3) << f.output;
        EXPECT_TRUE(Contains(f.output, c.said)) << f.output;
    }
    Finished fj = Run({"--json", "status", "--close", garbage.string()}, 20000, false);
    EXPECT_EQ(fj.status, 3);
    ASSERT_FALSE(Events(fj.output).empty()) << fj.output;
    EXPECT_EQ(Events(fj.output).back(),
              nlohmann::json::parse(R"({"event":"result","outcome":"journal-refused","exit_code":3})"));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(garbage));
    EXPECT_TRUE(fs::exists(backups[0]));
    EXPECT_TRUE(fs::exists(records[0]));
    fs::remove(garbage);
    fs::remove(folderNamedAsOne);

    // Closed by the name the message gave: the backup stays and is named.
    Finished closed = Run({"--json", "status", "--close", name}, 20000, false);
    EXPECT_EQ(closed.status, 0) << closed.output;
    const std::vector<nlohmann::json> events = Events(closed.output);
    ASSERT_EQ(events.size(), 2u) << closed.output;
    EXPECT_EQ(events[0]["event"], "closed");
    EXPECT_EQ(events[0]["journal"], records[0].string());
    EXPECT_EQ(events[0]["backup"], backups[0].string());
    EXPECT_EQ(events[0]["backup_exists"], true);
    EXPECT_EQ(events[1]["exit_code"], 0);
    EXPECT_FALSE(fs::exists(records[0]));
    EXPECT_EQ(Slurp(backups[0]), backup);
    Finished again = Run({"status", "--close", records[0].string()});
    EXPECT_EQ(again.status, 3) << again.output;
    EXPECT_TRUE(Contains(again.output, text::kCloseNoSuchJournal)) << again.output;
    Finished st = Run({"status"});
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(st.output, std::string(text::kNoUnfinishedRuns) + "\n" + text::kHistoryHint + "\n");

    // The next run on the port asks nothing: the adapter's own settings go back and hold. (The
    // adapter already runs the image's version: without --reinstall it would be left alone.)
    sim = simOnThePort("after-close", asLeft);
    Finished next = Run({"update", image, "--port", port.string(), "--yes", "--reinstall"}, 90000);
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_FALSE(Contains(next.output, text::kPreviousNotFinished)) << next.output;
    EXPECT_FALSE(Contains(next.output, Shown(text::kDecisionNeeded))) << next.output;
    EXPECT_EQ(sim->Wait(10000), 0) << sim->Log();  // ta-sim's verdict: complete and correct
    EXPECT_TRUE(FilesIn(journals).empty());
    EXPECT_EQ(Slurp(backups[0]), backup);
}

// status names the stage an unfinished run had entered by the stage's id, as the --json events
// of a run do, whatever word the journal keeps for it.
TEST_F(Cli, StatusNamesTheStageByItsId) {
    const fs::path journals = data / "ta-verup" / "journal";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"loader", "enter-loader"}, {"erase", "erase"},    {"transfer", "transfer"},
        {"transfer-complete", "restart"}, {"restart-confirmed", "verify"}, {"replay", "replay"},
    };
    for (const auto& [word, id] : cases) {
        SCOPED_TRACE(word);
        fs::remove_all(journals);
        fs::create_directories(journals);
        std::ofstream(journals / "RV230_20261215-142530.journal", std::ios::binary)
            << "ta-verup journal 1\nstate=open\nproduct=RV230\nversion_before=2.10\n"
               "image_path=/home/u/RV230.bin\nimage_version=2.11\nimage_size=20024\n"
               "image_sha256=-\nbackup=/home/u/RV230.txt\nstarted=2026-12-15 14:25:30\nstage="
            << word << "\n";
        Finished r = Run({"status"}, 20000, false);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Contains(r.output, std::string("\n") + text::kUnfinishedStage + id + "\n")) << r.output;
        Finished j = Run({"--json", "status"}, 20000, false);
        const std::vector<nlohmann::json> events = Events(j.output);
        ASSERT_EQ(events.size(), 2u) << j.output;
        EXPECT_EQ(events[0]["event"], "unfinished");
        EXPECT_EQ(events[0]["stage"], id);
    }
}

// One device named twice, by the same name or by two (a link, a path through ".."), is a usage
// error naming both, decided before any port is opened: the adapter receives nothing. A command
// for one adapter takes one --port.
TEST_F(Cli, OneDeviceNamedTwiceIsAUsageError) {
    const std::string image = Image("RV230_211.bin", 2000);
    Sim sim(dir.path(), "twice", {});
    ASSERT_FALSE(sim.Device().empty());
    const std::string link = (dir.path() / "ttyLINK").string();
    fs::create_symlink(sim.Device(), link);
    const std::string dotted = "/dev/../" + sim.Device().substr(1);  // /dev/../dev/pts/N
    struct Case {
        std::vector<std::string> command;
        std::string first, second;
    };
    const std::vector<Case> cases = {
        {{"update", image, "--yes"}, sim.Device(), sim.Device()},
        {{"update", image, "--yes"}, sim.Device(), link},
        {{"update", image, "--yes"}, link, dotted},
        {{"identify"}, link, sim.Device()},
        {{"backup-settings"}, dotted, dotted},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {"--port", c.first, "--port", c.second});
        SCOPED_TRACE(c.command[0] + " " + c.first + " " + c.second);
        std::string said = std::string(text::kPortTwice) + c.first + text::kPortAnd + c.second;
        if (c.first != c.second) said += "\n" + std::string(text::kPortSameDevice) + sim.Device();
        Finished r = Run(args, 5000);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(r.output, said + "\n");
        args.insert(args.begin(), "--json");
        Finished j = Run(args, 5000, false);
        EXPECT_EQ(j.status, 2) << j.output;
        const std::vector<nlohmann::json> events = Events(j.output);
        ASSERT_EQ(events.size(), 2u) << j.output;
        EXPECT_EQ(events[0]["event"], "message");
        EXPECT_EQ(events[0]["text"], said);
        EXPECT_EQ(events[1], nlohmann::json::parse(R"({"event":"result","exit_code":2,"outcome":"usage"})"));
    }
    const std::string other = (dir.path() / "ttyOTHER").string();
    Finished two = Run({"identify", "--port", sim.Device(), "--port", other}, 5000);
    EXPECT_EQ(two.status, 2) << two.output;
    EXPECT_EQ(two.output, std::string(text::kOnePortOnly) + sim.Device() + ", " + other + "\n");
    EXPECT_FALSE(Contains(sim.Stop(), "\n< "));  // the adapter received nothing at all
}

// Every usage error ends as every command does: the program's words on standard error (with the
// parser's and the help to look at, where the parser refused it), and with --json nothing but
// JSON on standard output, the message and the result event with the outcome "usage".
TEST_F(Cli, UsageErrorsEndWithTheResultEvent) {
    struct Case {
        std::vector<std::string> args;
        std::string said;  // in the message
        std::string help;  // the command whose help is named; empty: a refusal of the program's own
    };
    const std::vector<Case> cases = {
        {{"bogus"}, "bogus", "ta-verup-cli"},
        {{"identify", "--bogus", "--port", "x"}, "--bogus", "ta-verup-cli identify"},
        {{"identify"}, "--port is required", "ta-verup-cli identify"},
        {{"identify", "--port"}, "--port", "ta-verup-cli identify"},  // the option's argument missing
        {{"update", "x.bin"}, "--port is required", "ta-verup-cli update"},
        {{"update", "--port", "x"}, "IMAGE is required", "ta-verup-cli update"},
        {{"identify", "--port", "x", "--speed", "9600"}, "9600", "ta-verup-cli identify"},
        {{"check-image", "a", "b"}, "not expected: b", "ta-verup-cli check-image"},
        {{"identify", "--port", "x", "--port", "x"}, std::string(text::kPortTwice) + "x" + text::kPortAnd + "x", ""},
        {{"update", "x.bin", "--port", "x", "--port", "all"}, text::kPortAloneOnly, ""},
        {{}, text::kNoCommand, ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Finished r = Run(c.args, 5000);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_TRUE(Contains(r.output, c.said)) << r.output;
        if (!c.help.empty()) {
            // The program's words, one line of the parser's, and the help to look at.
            const std::string head = std::string(text::kUsageWrong) + "\n";
            const std::string tail = std::string(text::kUsageHelp) + c.help + " --help\n";
            ASSERT_TRUE(r.output.rfind(head, 0) == 0 && EndsWith(r.output, tail)) << r.output;
            const std::string parser = r.output.substr(head.size(), r.output.size() - head.size() - tail.size());
            EXPECT_EQ(std::count(parser.begin(), parser.end(), '\n'), 1) << parser;
            EXPECT_TRUE(Contains(parser, c.said)) << parser;
        } else {
            EXPECT_TRUE(EndsWith(r.output, c.said + "\n")) << r.output;
        }
        // --json before the command and after it.
        for (const bool last : {false, true}) {
            std::vector<std::string> args = c.args;
            args.insert(last ? args.end() : args.begin(), "--json");
            if (last && c.args.size() == 2 && c.args[1] == "--port") continue;  // "--json" would be the port
            Finished j = Run(args, 5000, false);
            EXPECT_EQ(j.status, 2) << j.output;
            std::istringstream lines(j.output);
            std::vector<nlohmann::json> events;
            for (std::string line; std::getline(lines, line);) {
                ASSERT_TRUE(nlohmann::json::accept(line)) << line;
                events.push_back(nlohmann::json::parse(line));
            }
            ASSERT_EQ(events.size(), 2u) << j.output;
            EXPECT_EQ(events[0]["event"], "message");
            EXPECT_TRUE(Contains(events[0]["text"].get<std::string>(), c.said)) << j.output;
            EXPECT_EQ(events[1], nlohmann::json::parse(R"({"event":"result","exit_code":2,"outcome":"usage"})"));
        }
    }
}

// --help follows the user's language: Japanese when the first of LC_ALL, LC_MESSAGES and LANG
// that is set starts with "ja", English otherwise; the program's help and a command's alike.
TEST_F(Cli, HelpFollowsTheUsersLanguage) {
    const std::vector<std::string> japanese = {"使い方: ta-verup-cli", "このヘルプを表示して終了します",
                                               "(--settings previous か --settings adapter を指定)"};
    const std::vector<std::string> english = {"Usage: ta-verup-cli", "Print this help message and exit",
                                              "(--settings previous or --settings adapter)"};
    struct Case {
        std::vector<std::string> env;  // an empty value: not set
        std::vector<std::string> args;
        bool inJapanese;
        std::string own;  // the command's own description
    };
    const std::vector<Case> cases = {
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, {"--help"}, true, "バージョンアップのすべて"},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, {"update", "--help"}, true, "バージョンアップのすべて"},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=C"}, {"--help"}, false, "The whole update"},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=C"}, {"identify", "--help"}, false, "Print the adapter's product ID"},
        {{"LC_ALL=C", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, {"update", "--help"}, false, "The whole update"},
        {{"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=", "LANG=C"}, {"identify", "--help"}, true, "本機の製品IDと"},
        {{"LC_ALL=", "LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, {"identify", "--help"}, true, "本機の製品IDと"},
    };
    for (const auto& c : cases) {
        std::string said;
        for (const auto& e : c.env) said += e + " ";
        for (const auto& a : c.args) said += a + " ";
        SCOPED_TRACE(said);
        const auto kept = env;
        env.insert(env.end(), c.env.begin(), c.env.end());
        Finished r = Run(c.args, 5000, false);
        env = kept;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Contains(r.output, c.own)) << r.output;
        for (const auto& s : c.inJapanese ? japanese : english) EXPECT_TRUE(Contains(r.output, s)) << s << "\n" << r.output;
        for (const auto& s : c.inJapanese ? english : japanese) EXPECT_FALSE(Contains(r.output, s)) << s << "\n" << r.output;
    }
}


// --- doctor -------------------------------------------------------------------------------------

// The checks of doctor by id, from its --json output.
std::map<std::string, nlohmann::json> ChecksById(const std::string& output) {
    std::map<std::string, nlohmann::json> checks;
    for (const auto& e : Events(output))
        if (e.value("event", "") == "check") checks[e["id"].get<std::string>()] = e;
    return checks;
}

// doctor --port on ta-sim: every check is there, the line names the product and version, and the
// adapter got the run's first command and the identification and nothing that changes it. With
// a second program holding the port, that program is named, the line is left alone and the exit
// status tells a problem; a silent adapter is "no answer" at both speeds.
TEST_F(Cli, DoctorNamesTheAdapterOrTheProgramHoldingThePort) {
    Sim sim(dir.path(), "doctor", {"--version", "2.10"});
    ASSERT_FALSE(sim.Device().empty());
    Finished r = Run({"doctor", "--json", "--port", sim.Device()});
    EXPECT_EQ(r.status, 0) << r.output;
    auto checks = ChecksById(r.output);
    for (const char* id : {"device", "by-id", "access", "held", "modemmanager", "brltty", "line"}) {
        ASSERT_TRUE(checks.count(id)) << id << "\n" << r.output;
        EXPECT_EQ(checks[id]["port"], sim.Device());
        EXPECT_TRUE(checks[id]["text"].is_string());
    }
    EXPECT_EQ(checks["held"]["status"], "ok");
    EXPECT_EQ(checks["access"]["status"], "ok");
    EXPECT_EQ(checks["line"]["status"], "ok") << r.output;
    EXPECT_TRUE(Contains(checks["line"]["text"], "RV230 2.10")) << r.output;
    EXPECT_EQ(Events(r.output).back()["exit_code"], 0);

    // A second program with the device open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_NAME, "minicom");
        if (::open(sim.Device().c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    Finished h = Run({"doctor", "--json", "--port", sim.Device()});
    Finished t = Run({"doctor", "--port", sim.Device()});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(h.status, 14) << h.output;
    checks = ChecksById(h.output);
    const std::string named = "使用中: minicom (PID " + std::to_string(holder) + ")";
    EXPECT_EQ(checks["held"]["status"], "problem");
    EXPECT_EQ(checks["held"]["text"], named);
    EXPECT_TRUE(checks["held"]["fix"].is_string());
    EXPECT_EQ(checks["line"]["status"], "skipped");
    EXPECT_EQ(Events(h.output).back()["outcome"], "problem-found");
    EXPECT_EQ(t.status, 14);
    EXPECT_TRUE(Contains(t.output, "[問題] " + named)) << t.output;
    const std::string log = sim.Stop();
    // The first doctor's identification alone: the first command and the two that name the adapter.
    EXPECT_TRUE(InOrder(log, {"< ATE0Q0V1\\Q3<CR>", "< ATI3\\I1<CR>", "< AT\\I<CR>"})) << log;
    EXPECT_FALSE(Contains(log, "AT&W"));
    EXPECT_TRUE(Contains(log, "received: 3 commands")) << log;

    Sim silent(dir.path(), "doctor-silent", {"--fault", "silence-from=start"});
    ASSERT_FALSE(silent.Device().empty());
    Finished s = Run({"doctor", "--json", "--port", silent.Device()});
    EXPECT_EQ(s.status, 14) << s.output;
    checks = ChecksById(s.output);
    EXPECT_EQ(checks["line"]["status"], "problem");
    EXPECT_TRUE(Contains(checks["line"]["text"], "応答がありません (115200 bit/s と 38400 bit/s")) << s.output;
}

// --- the update history and the support report ------------------------------------------------

// The history records of the data folder, one JSON object per line as the file holds them.
std::vector<nlohmann::json> HistoryLines(const fs::path& file) {
    std::vector<nlohmann::json> out;
    std::stringstream ss(Slurp(file));
    for (std::string line; std::getline(ss, line);) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

// A done, a cancelled (Ctrl-C during the transfer) and a failed (LOADERR) update, each on its own
// adapter, started a second apart: each leaves its record, and history lists them newest first,
// as a table and as one event each, with the outcome, the exit status, the versions, the image's
// size and digest, the stages and the settings verified. --port keeps one port's runs.
TEST_F(Cli, HistoryAfterADoneACancelledAndAFailedUpdate) {
    const std::string image = Image("RV230_211.bin", 20000);
    const std::string sha = Sha256Hex(Slurp(image));
    const auto imageSize = static_cast<std::int64_t>(fs::file_size(image));
    Sim doneSim(dir.path(), "h-done", {"--settings", settingsFile.string(), "--expect-payload", image});
    Sim failSim(dir.path(), "h-fail", {"--settings", settingsFile.string(), "--fault", "loaderr"});
    Sim stopSim(dir.path(), "h-stop", {"--settings", settingsFile.string()});
    ASSERT_FALSE(doneSim.Device().empty());
    ASSERT_FALSE(failSim.Device().empty());
    ASSERT_FALSE(stopSim.Device().empty());
    // Before any run: no history, said so.
    Finished none = Run({"history"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, std::string(text::kNoHistory) + "\n");

    Child done = Start({"update", image, "--port", doneSim.Device(), "--yes"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Child failed = Start({"update", image, "--port", failSim.Device(), "--yes"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Child stopped = Start({"update", image, "--port", stopSim.Device(), "--yes"});
    std::string seen = ReadUntil(stopped.out, "[バージョンアップ中]", 20000);
    ASSERT_TRUE(Contains(seen, "[バージョンアップ中]")) << seen;
    kill(stopped.pid, SIGINT);
    EXPECT_EQ(ReadToEnd(stopped, 10000).status, 130);
    EXPECT_EQ(ReadToEnd(failed, 60000).status, 8);
    Finished d = ReadToEnd(done, 90000);
    EXPECT_EQ(d.status, 0) << d.output;

    // The file: one whole line per run.
    const fs::path file = data / "ta-verup" / "history.jsonl";
    const std::vector<nlohmann::json> lines = HistoryLines(file);
    ASSERT_EQ(lines.size(), 3u) << Slurp(file);
    for (const auto& l : lines) EXPECT_TRUE(l.is_object()) << Slurp(file);

    Finished j = Run({"history", "--json"});
    EXPECT_EQ(j.status, 0) << j.output;
    const std::vector<nlohmann::json> events = Events(j.output);
    ASSERT_EQ(events.size(), 4u) << j.output;
    EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"result","exit_code":0,"outcome":"done","records":3})"));
    struct Expected {
        const Sim* sim;
        const char* outcome;
        int status;
        nlohmann::json versionAfter;
        bool checked;
        const char* lastStage;
    };
    // Newest first: the run started last comes first.
    const std::vector<Expected> expected = {
        {&stopSim, "cancelled", 130, nullptr, false, "transfer"},
        {&failSim, "update-failed", 8, nullptr, false, "finish-transfer"},
        {&doneSim, "done", 0, "2.11", true, "check"},
    };
    const auto backups = FilesIn(Backups());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const nlohmann::json& e = events[i];
        SCOPED_TRACE(e.dump());
        EXPECT_EQ(e["event"], "history");
        EXPECT_EQ(e["mode"], "update");
        EXPECT_EQ(e["port"], expected[i].sim->Device());
        EXPECT_EQ(e["product"], "RV230");
        EXPECT_EQ(e["version_before"], "2.10");
        EXPECT_EQ(e["version_after"], expected[i].versionAfter);
        EXPECT_EQ(e["image"], image);
        EXPECT_EQ(e["image_size"], imageSize);
        EXPECT_EQ(e["image_version"], "2.11");
        EXPECT_EQ(e["image_sha256"], sha);
        EXPECT_EQ(e["outcome"], expected[i].outcome);
        EXPECT_EQ(e["exit_code"], expected[i].status);
        // The settings backup of this run, and how many settings held (never their values).
        ASSERT_TRUE(e["backup"].is_string());
        EXPECT_TRUE(fs::is_regular_file(e["backup"].get<std::string>()));
        EXPECT_EQ(e["settings_checked"], expected[i].checked);
        if (expected[i].checked) {
            EXPECT_EQ(e["settings_confirmed"], 5);
            EXPECT_EQ(e["settings_held"], true);
        } else {
            EXPECT_TRUE(e["settings_confirmed"].is_null());
        }
        EXPECT_EQ(e.dump().find("0312345678"), std::string::npos);
        // Each stage as it began, in order and in time.
        const nlohmann::json& stages = e["stages"];
        ASSERT_TRUE(stages.is_array());
        ASSERT_GE(stages.size(), 5u);
        EXPECT_EQ(stages.front()["stage"], "connect");
        EXPECT_EQ(stages.back()["stage"], expected[i].lastStage);
        std::vector<std::string> ids;
        for (std::size_t k = 0; k < stages.size(); ++k) {
            ids.push_back(stages[k]["stage"]);
            if (k > 0) {
                EXPECT_GE(stages[k]["ms"].get<long long>(), stages[k - 1]["ms"].get<long long>());
            }
        }
        EXPECT_NE(std::find(ids.begin(), ids.end(), "erase"), ids.end());
        EXPECT_LE(stages.back()["ms"].get<long long>(), e["duration_ms"].get<long long>());
        ASSERT_TRUE(e["log"].is_string());
        EXPECT_TRUE(fs::is_regular_file(e["log"].get<std::string>()));
    }
    EXPECT_EQ(backups.size(), 3u);

    // The table: a heading and one row per run, newest first, each with its result and status.
    Finished t = Run({"history"});
    EXPECT_EQ(t.status, 0) << t.output;
    std::vector<std::string> rows;
    std::stringstream ss(t.output);
    for (std::string line; std::getline(ss, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << t.output;
    EXPECT_TRUE(InOrder(rows[0], {text::kColTimeStarted, text::kColRun, text::kColPort, text::kColProduct,
                                  text::kColVersion, text::kColImage, text::kColResult, text::kColTime}))
        << rows[0];
    const std::vector<std::vector<std::string>> cells = {
        {stopSim.Device(), "RV230", "2.10 → ?", "RV230_211.bin", std::string("中止") + " (130)"},
        {failSim.Device(), "RV230", "2.10 → ?", "RV230_211.bin", std::string("更新失敗") + " (8)"},
        {doneSim.Device(), "RV230", "2.10 → 2.11", "RV230_211.bin", std::string("完了") + " (0)"},
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::vector<std::string> row = {lines[0]["time"].get<std::string>().substr(0, 10), text::kModeUpdate};
        row.insert(row.end(), cells[i].begin(), cells[i].end());
        EXPECT_TRUE(InOrder(rows[i + 1], row)) << rows[i + 1];
    }
    // One port's runs.
    Finished p = Run({"history", "--port", failSim.Device(), "--json"});
    EXPECT_EQ(p.status, 0);
    const std::vector<nlohmann::json> pe = Events(p.output);
    ASSERT_EQ(pe.size(), 2u) << p.output;
    EXPECT_EQ(pe[0]["port"], failSim.Device());
    EXPECT_EQ(pe[0]["outcome"], "update-failed");
    Finished other = Run({"history", "--port", "/dev/ttyUSB9"});
    EXPECT_EQ(other.output, std::string(text::kNoHistoryForPort) + "/dev/ttyUSB9\n");
    // status points to it.
    Finished st = Run({"status"});
    EXPECT_TRUE(Contains(st.output, text::kHistoryHint)) << st.output;
}

// A run that never reached an adapter (its port cannot be opened) leaves no record; a record torn
// by a crash (the last line without its end) is skipped and said, never fatal, and the next run's
// record starts on a line of its own.
TEST_F(Cli, HistorySkipsALineTornByACrashAndRecordsOnlyRunsThatReachedTheAdapter) {
    Finished unusable = Run({"identify", "--port", (dir.path() / "no-such-port").string()});
    EXPECT_EQ(unusable.status, 4) << unusable.output;
    const fs::path file = data / "ta-verup" / "history.jsonl";
    EXPECT_FALSE(fs::exists(file));

    Sim sim(dir.path(), "h-ident", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    EXPECT_EQ(Run({"identify", "--port", sim.Device()}).status, 0);
    ASSERT_EQ(HistoryLines(file).size(), 1u);
    {
        std::ofstream f(file, std::ios::binary | std::ios::app);
        f << R"({"time":"2027-01-01 10:00:00","time_utc":"2027-01-01T01:00:00Z","mode":"upd)";
    }
    Finished t = Run({"history"}, 20000, false);
    EXPECT_EQ(t.status, 0) << t.output;
    EXPECT_TRUE(InOrder(t.output, {text::kModeIdentify, sim.Device(), "RV230", "2.10", "完了"})) << t.output;
    Finished j = Run({"history", "--json"}, 20000, false);
    EXPECT_EQ(j.status, 0);
    const std::vector<nlohmann::json> events = Events(j.output);
    ASSERT_EQ(events.size(), 3u) << j.output;
    EXPECT_EQ(events[0]["event"], "warning");
    EXPECT_TRUE(Contains(events[0]["text"], std::string(text::kHistoryLinesSkipped1) + "1")) << events[0];
    EXPECT_EQ(events[1]["mode"], "identify");
    EXPECT_EQ(events[1]["version_after"], "2.10");
    EXPECT_TRUE(events[1]["image"].is_null());
    EXPECT_EQ(events[2]["records"], 1);
    // The next record after the torn line.
    EXPECT_EQ(Run({"backup-settings", "--port", sim.Device()}).status, 0);
    const std::vector<nlohmann::json> after = HistoryLines(file);
    ASSERT_EQ(after.size(), 3u) << Slurp(file);
    EXPECT_TRUE(after[1].is_discarded());
    EXPECT_EQ(after[2]["mode"], "backup-settings");
    EXPECT_EQ(after[2]["port"], sim.Device());
    // A history that cannot be written is said; the run itself ends as it did.
    fs::rename(file, dir.path() / "history-kept.jsonl");
    fs::create_directories(file);
    Finished unsaved = Run({"--json", "identify", "--port", sim.Device()});
    EXPECT_EQ(unsaved.status, 0) << unsaved.output;
    EXPECT_TRUE(InOrder(unsaved.output, {std::string("{\"event\":\"warning\",\"text\":\"") + text::kHistoryNotSaved +
                                             file.string(),
                                         "\"event\":\"identified\"", "\"outcome\":\"done\""}))
        << unsaved.output;
}

// The support report of a data folder whose backup and run log hold the ISDN number
// "AT%B1=0312345678": the number is nowhere in the file, the setting is there as its name and a
// mask, and the file says at its top what it holds and which settings it masked. Written where
// -o says (never over a file), or as a new file on the desktop.
TEST_F(Cli, ReportMasksEverySettingsValueAndSaysWhatItMasked) {
    Sim sim(dir.path(), "report", {"--settings", settingsFile.string()});
    ASSERT_FALSE(sim.Device().empty());
    Finished b = Run({"backup-settings", "--port", sim.Device()});
    ASSERT_EQ(b.status, 0) << b.output;
    const auto backups = FilesIn(Backups());
    ASSERT_EQ(backups.size(), 1u);
    ASSERT_TRUE(Contains(Slurp(backups[0]), "AT%B1=0312345678"));
    const auto logs = FilesIn(Logs());
    ASSERT_EQ(logs.size(), 1u);
    ASSERT_TRUE(Contains(Slurp(logs[0]), "0312345678"));

    const fs::path out = dir.path() / "support.txt";
    Finished r = Run({"report", "-o", out.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, std::string(text::kReportSaved) + out.string() + "\n" + text::kReportSendHint + "\n");
    const std::string report = Slurp(out);
    EXPECT_EQ(report.find("0312345678"), std::string::npos) << report;
    EXPECT_EQ(report.find("12345678"), std::string::npos) << report;
    EXPECT_TRUE(Contains(report, "AT%B1=**********")) << report;
    EXPECT_TRUE(Contains(report, "ATS0=*<CR>")) << report;
    // Its top: what it holds, and the names masked.
    EXPECT_EQ(report.rfind(std::string(text::kReportTitle) + "\n", 0), 0u) << report;
    EXPECT_TRUE(InOrder(report, {text::kReportMade, text::kReportHolds,
                                 std::string(text::kReportMasked) + "%B1, &D, E, M, Q, S0, S7, V, X\n",
                                 text::kReportNotIncluded}))
        << report;
    // Then each part, the program's own commands as they were sent.
    EXPECT_TRUE(InOrder(report, {std::string("==== ") + text::kReportProgram + " ====\nta-verup-cli " VERUP_VERSION "\n",
                                 std::string("==== ") + text::kReportSystem + " ====",
                                 text::kReportDataFolder + (data / "ta-verup").string(), "==== list-ports ====",
                                 "==== doctor ====", "==== status ====", text::kNoUnfinishedRuns,
                                 std::string("==== ") + text::kReportHistory + " ====", text::kModeBackup, sim.Device(),
                                 std::string("==== ") + text::kReportLogs + ": " + logs[0].filename().string(),
                                 "> AT&Vset<CR>", "< ATE*M*Q*V*X*<CR><LF>ATS0=*<CR><LF>AT&D*<CR><LF>AT%B1=**********"}))
        << report;
    // Never over an existing file.
    Finished again = Run({"report", "-o", out.string()});
    EXPECT_NE(again.status, 0);
    EXPECT_TRUE(Contains(again.output, text::kReportNotSaved)) << again.output;
    EXPECT_EQ(Slurp(out), report);

    // On the desktop: a new file there, its path said.
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Desktop");
    env.push_back("HOME=" + home.string());
    Finished desk = Run({"report", "--desktop", "--json"});
    EXPECT_EQ(desk.status, 0) << desk.output;
    const auto onDesktop = FilesIn(home / "Desktop");
    ASSERT_EQ(onDesktop.size(), 1u);
    EXPECT_EQ(onDesktop[0].filename().string().rfind("ta-verup-report-", 0), 0u) << onDesktop[0];
    const std::vector<nlohmann::json> events = Events(desk.output);
    ASSERT_EQ(events.size(), 2u) << desk.output;
    EXPECT_EQ(events[0]["event"], "report");
    EXPECT_EQ(events[0]["file"], onDesktop[0].string());
    EXPECT_EQ(events[0]["masked"], nlohmann::json::parse(R"(["%B1","&D","E","M","Q","S0","S7","V","X"])"));
    EXPECT_EQ(Slurp(onDesktop[0]).find("0312345678"), std::string::npos);
    sim.Stop();
}

}  // namespace
}  // namespace verup::test
