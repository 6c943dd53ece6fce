// The checks of doctor against a fake machine (sysfs, /dev, /proc, the group database, udev's
// rules and database, systemd's units) and against real pseudo-terminals that another process
// holds: the open device, a UUCP lock file of a live process, this program's own lock.

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnose/Diagnose.h"
#include "serial/Port.h"
#include "serial/PortLock.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;
using diagnose::Finding;
using diagnose::Status;

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

Finding Find(const std::vector<Finding>& all, const std::string& id) {
    for (const Finding& f : all)
        if (f.id == id) return f;
    ADD_FAILURE() << "no finding " << id;
    return {};
}

constexpr unsigned kDialout = 20;
constexpr unsigned kAlice = 4242;

// A machine: the standard ports of the port tests plus a CH340 adapter (ttyUSB1), the FTDI
// adapter's node owned by root:dialout 0660, and user alice (4242).
struct FakeHost : ::testing::Test {
    TempDir dir{"verup_diagnose"};
    fs::path root = dir.path();
    FakeSysfs tree{root};

    FakeHost() {
        tree.StandardPorts();
        tree.UsbDevice(tree.Usb() / "1-4", {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}});
        tree.Driver(tree.Usb() / "1-4/1-4:1.0", "usb", "ch341");
        tree.Driver(tree.Usb() / "1-4/1-4:1.0/ttyUSB1", "usb-serial", "ch341");
        tree.Tty("ttyUSB1", tree.Usb() / "1-4/1-4:1.0/ttyUSB1");
        std::ofstream(root / "sys/class/tty/ttyUSB0/dev") << "188:0\n";
        std::ofstream(root / "sys/class/tty/ttyUSB1/dev") << "188:1\n";
        for (const char* d : {"proc", "etc/udev/rules.d", "usr/lib/udev/rules.d", "run/udev/data", "run/lock",
                              "etc/systemd/system/multi-user.target.wants"})
            fs::create_directories(root / d);
        // The nodes as /dev has them: character devices of the numbers sysfs gives.
        const struct {
            const char* tty;
            unsigned major, minor;
        } nodes[] = {{"ttyUSB0", 188, 0}, {"ttyUSB1", 188, 1}, {"ttyACM0", 166, 0}, {"ttyS0", 4, 64}, {"ttyS1", 4, 65}};
        for (const auto& n : nodes) {
            const fs::path node = root / "dev" / n.tty;
            fs::remove(node);
            EXPECT_EQ(::mknod(node.c_str(), S_IFCHR | 0660, makedev(n.major, n.minor)), 0) << node;
            EXPECT_EQ(::chown(node.c_str(), 0, kDialout), 0);
            EXPECT_EQ(::chmod(node.c_str(), 0660), 0);
        }
        Groups("dialout:x:20:");
        std::ofstream(root / "etc/passwd") << "root:x:0:0::/root:/bin/sh\nalice:x:4242:4242::/home/alice:/bin/sh\n";
    }
    void Groups(const std::string& dialoutLine) {
        std::ofstream(root / "etc/group") << "root:x:0:\n" << dialoutLine << "\nalice:x:4242:\n";
    }
    void Process(int pid, const std::string& comm) {
        fs::create_directories(root / "proc" / std::to_string(pid) / "fd");
        std::ofstream(root / "proc" / std::to_string(pid) / "comm") << comm << "\n";
    }
    std::vector<Finding> Check(const std::string& tty, std::vector<unsigned> processGroups = {kAlice}) {
        diagnose::Identity who{kAlice, kAlice, "alice", std::move(processGroups)};
        return diagnose::CheckPort((root / "dev" / tty).string(), diagnose::Host::Under(root, who, 1));
    }
};

TEST_F(FakeHost, EveryCheckIsThereInOrderWithTheDeviceAndItsByIdName) {
    const auto all = Check("ttyUSB0", {kAlice, kDialout});
    std::vector<std::string> ids;
    for (const Finding& f : all) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"device", "by-id", "access", "held", "modemmanager", "brltty"}));
    for (const Finding& f : all) EXPECT_NE(f.status, Status::Problem) << f.id << ": " << f.text;
    EXPECT_TRUE(Contains(Find(all, "device").text, "FTDI FT232R USB UART (A1B2C3)"));
    EXPECT_TRUE(Contains(Find(all, "by-id").fix, "--port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    const Finding missing = Find(Check("ttyUSB7"), "device");
    EXPECT_EQ(missing.status, Status::Problem);
    EXPECT_TRUE(Contains(missing.text, "がありません"));
}

TEST_F(FakeHost, AccessNamesTheGroupAndWhetherALoginIsStillNeeded) {
    struct Case {
        const char* groupLine;
        std::vector<unsigned> processGroups;
        Status status;
        const char* text;
        const char* fix;
    };
    const Case cases[] = {
        // Not in the group at all.
        {"dialout:x:20:bob", {kAlice}, Status::Problem, "グループ dialout に入っていないため", "sudo usermod -aG dialout alice"},
        // Added to the group, the login still has the old groups.
        {"dialout:x:20:bob,alice", {kAlice}, Status::Problem, "ログインし直すまで有効になりません", "ログインし直して"},
        // Added and logged in again.
        {"dialout:x:20:alice", {kAlice, kDialout}, Status::Ok, "読み書きできます", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groupLine);
        Groups(c.groupLine);
        const Finding f = Find(Check("ttyUSB0", c.processGroups), "access");
        EXPECT_EQ(f.status, c.status) << f.text;
        EXPECT_TRUE(Contains(f.text, c.text)) << f.text;
        EXPECT_TRUE(Contains(f.fix, c.fix)) << f.fix;
    }
}

TEST_F(FakeHost, ModemManagerRunningAndNotIgnoredGivesTheRuleForThisDevice) {
    EXPECT_EQ(Find(Check("ttyUSB0"), "modemmanager").status, Status::Ok);  // not running
    Process(321, "ModemManager");
    const std::string rule =
        "ACTION==\"add|change|move|bind\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
        "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    Finding f = Find(Check("ttyUSB0"), "modemmanager");
    EXPECT_EQ(f.status, Status::Warning);
    EXPECT_TRUE(Contains(f.text, "ModemManager が動いていて"));
    EXPECT_TRUE(Contains(f.fix, "/etc/udev/rules.d/70-ta-verup-mm-ignore.rules"));
    EXPECT_TRUE(Contains(f.fix, ": " + rule)) << f.fix;

    // A second adapter with the same IDs: the rule names this one's serial number.
    tree.UsbDevice(tree.Usb() / "1-5", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "Z9"}});
    tree.Driver(tree.Usb() / "1-5/1-5:1.0/ttyUSB2", "usb-serial", "ftdi_sio");
    tree.Tty("ttyUSB2", tree.Usb() / "1-5/1-5:1.0/ttyUSB2");
    f = Find(Check("ttyUSB0"), "modemmanager");
    EXPECT_TRUE(Contains(f.fix, "ATTRS{idProduct}==\"6001\", ATTRS{serial}==\"A1B2C3\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""))
        << f.fix;

    // udev marks the device: ModemManager leaves it alone.
    std::ofstream(root / "run/udev/data/c188:0") << "S:serial/by-id/x\nE:ID_MM_DEVICE_IGNORE=1\n";
    EXPECT_EQ(Find(Check("ttyUSB0"), "modemmanager").status, Status::Ok);
    // Not running but enabled to start at boot: still a warning for the other adapter.
    fs::remove_all(root / "proc/321");
    fs::create_symlink("/lib/systemd/system/ModemManager.service",
                       root / "etc/systemd/system/multi-user.target.wants/ModemManager.service");
    f = Find(Check("ttyUSB1"), "modemmanager");
    EXPECT_EQ(f.status, Status::Warning);
    EXPECT_TRUE(Contains(f.text, "起動時に動く設定"));
    EXPECT_TRUE(Contains(f.fix, "ATTRS{idVendor}==\"1a86\", ATTRS{idProduct}==\"7523\""));
}

TEST_F(FakeHost, BrlttyRulesThatTakeTheAdapterAreAProblem) {
    struct Case {
        const char* rules;  // the brltty rules file's lines
        Status ch340;
    };
    const Case cases[] = {
        {"", Status::Ok},  // no brltty rules
        // As brltty's own file writes them, by the USB product.
        {"# Device: 1A86:7523\nENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n",
         Status::Problem},
        // By the attributes, the IDs in capitals.
        {"SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"1A86\", ATTRS{idProduct}==\"7523\", RUN+=\"brltty\"\n", Status::Problem},
        // A CP210x rule does not take the CH340; a commented rule takes nothing.
        {"ENV{PRODUCT}==\"10c4/ea60/*\", GOTO=\"brltty_usb_run\"\n# ENV{PRODUCT}==\"1a86/7523/*\"\n", Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        std::ofstream(root / "usr/lib/udev/rules.d/85-brltty.rules") << c.rules;
        const Finding f = Find(Check("ttyUSB1"), "brltty");
        EXPECT_EQ(f.status, c.ch340) << f.text;
        if (c.ch340 == Status::Problem) {
            EXPECT_TRUE(Contains(f.text, "1a86:7523")) << f.text;
            EXPECT_TRUE(Contains(f.fix, "sudo apt remove brltty")) << f.fix;
        }
        // The FTDI adapter is no braille display in any of them.
        EXPECT_EQ(Find(Check("ttyUSB0"), "brltty").status, Status::Ok);
    }
    EXPECT_EQ(Find(Check("ttyS0"), "brltty").status, Status::Skipped);  // not USB
}

TEST_F(FakeHost, AProcessWithTheDeviceOpenIsNamedFromProc) {
    Process(1234, "minicom");
    fs::create_symlink(root / "dev/ttyUSB0", root / "proc/1234/fd/3");
    Process(1300, "bash");
    fs::create_symlink(root / "dev/ttyS0", root / "proc/1300/fd/0");
    Finding f = Find(Check("ttyUSB0"), "held");
    EXPECT_EQ(f.status, Status::Problem);
    EXPECT_EQ(f.text, "使用中: minicom (PID 1234)");
    EXPECT_FALSE(f.fix.empty());
    // Through its by-id name it is the same device.
    const diagnose::Identity who{kAlice, kAlice, "alice", {kAlice}};
    const auto byId = diagnose::CheckPort(
        (root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string(), diagnose::Host::Under(root, who, 1));
    EXPECT_EQ(Find(byId, "held").text, "使用中: minicom (PID 1234)");
    EXPECT_EQ(Find(byId, "by-id").status, Status::Ok);
    // The most likely finding for a window's hint, with its fix.
    EXPECT_EQ(diagnose::MostLikely(byId).id, "held");
    EXPECT_TRUE(Contains(diagnose::HintLine(diagnose::MostLikely(byId)), "使用中: minicom (PID 1234)。そのプログラムを終了"));
    EXPECT_EQ(Find(Check("ttyACM0"), "held").status, Status::Ok);
}

// What a name is: only a character device that is a terminal is a serial port. A FIFO, a
// folder, a regular file and the character devices that are no terminal (/dev/zero, /dev/null)
// are not, and nobody is searched for as their holder (/dev/null is open in half the system).
TEST_F(FakeHost, TheDeviceCheckNamesWhatTheNameIs) {
    ASSERT_EQ(::mkfifo((root / "dev/fifo").c_str(), 0666), 0);
    fs::create_directories(root / "dev/folder");
    std::ofstream(root / "dev/file") << "not a port\n";
    // A process with /dev/null open: it must not be named a holder of /dev/null.
    Process(1400, "sleep");
    fs::create_symlink("/dev/null", root / "proc/1400/fd/0");
    fs::create_symlink(root / "dev/fifo", root / "proc/1400/fd/1");
    struct Case {
        std::string port;
        Status device;
        const char* says;   // in the device finding's text
        bool searched;      // access and holders looked at
    };
    const Case cases[] = {
        {(root / "dev/ttyUSB0").string(), Status::Ok, "があります (端末のキャラクターデバイス: システムの端末 (tty) の一覧にあります)", true},
        {(root / "dev/fifo").string(), Status::Problem, "は FIFO (名前付きパイプ) です。シリアルポートではありません", false},
        {(root / "dev/folder").string(), Status::Problem, "はフォルダーです。シリアルポートではありません", false},
        {(root / "dev/file").string(), Status::Problem, "は通常のファイルです。シリアルポートではありません", false},
        {"/dev/zero", Status::Problem, "はキャラクターデバイスですが、端末 (tty) ではないため、シリアルポートではありません", false},
        {"/dev/null", Status::Problem, "はキャラクターデバイスですが、端末 (tty) ではないため、シリアルポートではありません", false},
        {(root / "dev/ttyUSB7").string(), Status::Problem, "がありません", false},
    };
    const diagnose::Identity who{kAlice, kAlice, "alice", {kAlice, kDialout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const auto all = diagnose::CheckPort(c.port, diagnose::Host::Under(root, who, 1));
        const Finding device = Find(all, "device");
        EXPECT_EQ(device.status, c.device) << device.text;
        EXPECT_EQ(device.text.rfind("ポート " + c.port + " ", 0), 0u) << device.text;
        EXPECT_TRUE(Contains(device.text, c.says)) << device.text;
        if (c.device == Status::Problem) {
            EXPECT_TRUE(Contains(device.fix, "list-ports")) << device.fix;
        }
        const Finding held = Find(all, "held");
        const Finding access = Find(all, "access");
        EXPECT_EQ(held.status == Status::Skipped, !c.searched) << held.text;
        EXPECT_EQ(access.status == Status::Skipped, !c.searched) << access.text;
        EXPECT_FALSE(Contains(held.text, "使用中:")) << held.text;
    }
    // With the kernel's list of tty drivers (proc/tty/drivers) a device not in the tty class is
    // judged by its numbers, without being opened: a pseudo-terminal's slave is a terminal; the
    // system's /dev/ptmx and /dev/null are not.
    fs::create_directories(root / "proc/tty");
    std::ofstream(root / "proc/tty/drivers") << "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                                                "/dev/ptmx            /dev/ptmx       5       2 system\n"
                                                "usbserial            /dev/ttyUSB   188 0-511 serial\n"
                                                "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
                                                "pty_master           /dev/ptm      128 0-1048575 pty:master\n";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const struct {
        std::string port;
        Status device;
        const char* says;
    } byNumbers[] = {
        {slave, Status::Ok, "があります (端末のキャラクターデバイス: 番号がシステムの端末 (tty) のドライバーのものです)"},
        {"/dev/null", Status::Problem, "(番号がシステムの端末 (tty) のドライバーのものではありません)"},
        {"/dev/ptmx", Status::Problem, "(番号がシステムの端末 (tty) のドライバーのものではありません)"},
    };
    for (const auto& c : byNumbers) {
        SCOPED_TRACE(c.port);
        const Finding device = Find(diagnose::CheckPort(c.port, diagnose::Host::Under(root, who, 1)), "device");
        EXPECT_EQ(device.status, c.device) << device.text;
        EXPECT_TRUE(Contains(device.text, c.says)) << device.text;
    }
    ::close(master);
    // On this machine as it is (its own /sys and /proc), /dev/null is no port either and has no
    // holders, though many processes have it open.
    const auto real = diagnose::CheckPort("/dev/null", diagnose::Host::System());
    EXPECT_EQ(Find(real, "device").status, Status::Problem);
    EXPECT_EQ(Find(real, "held").status, Status::Skipped) << Find(real, "held").text;
}

// ModemManager's words say what is so: running, only enabled to start at boot, or neither.
TEST_F(FakeHost, ModemManagerIsSaidRunningOrEnabledAsItIs) {
    struct Case {
        bool running, enabled, ignored;
        Status status;
        const char* says;
        const char* never;  // a word that would not be true
    };
    const Case cases[] = {
        {false, false, false, Status::Ok, "ModemManager は動いておらず、起動時に動く設定でもありません", "動いています"},
        {false, true, true, Status::Ok, "ModemManager は起動時に動く設定ですが、このポートは無視する設定です", "動いています"},
        {true, false, true, Status::Ok, "ModemManager は動いていますが、このポートは無視する設定です", "起動時"},
        {false, true, false, Status::Warning, "ModemManager は動いていませんが、起動時に動く設定で、", "動いていて"},
        {true, true, false, Status::Warning, "ModemManager が動いていて (起動時にも動く設定です)、", "動いていません"},
    };
    const fs::path link = root / "etc/systemd/system/multi-user.target.wants/ModemManager.service";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.says));
        fs::remove_all(root / "proc/321");
        fs::remove(link);
        fs::remove(root / "run/udev/data/c188:0");
        if (c.running) Process(321, "ModemManager");
        if (c.enabled) fs::create_symlink("/lib/systemd/system/ModemManager.service", link);
        if (c.ignored) std::ofstream(root / "run/udev/data/c188:0") << "E:ID_MM_DEVICE_IGNORE=1\n";
        const Finding f = Find(Check("ttyUSB0"), "modemmanager");
        EXPECT_EQ(f.status, c.status) << f.text;
        EXPECT_TRUE(Contains(f.text, c.says)) << f.text;
        EXPECT_FALSE(Contains(f.text, c.never)) << f.text;
    }
}

// brltty without udev rules of its own (Debian 12): its service, enabled or running, with a
// device list that takes USB devices opens a USB serial adapter it takes for a braille display.
TEST_F(FakeHost, BrlttysServiceThatTakesUsbDevicesIsAWarning) {
    // The unit as the package installs it: no device on its command line.
    const std::string unit =
        "[Unit]\nDescription=Braille Console Driver\nDefaultDependencies=no\n\n[Service]\nType=notify\n"
        "PIDFile=/run/brltty.pid\nExecStart=/usr/bin/brltty --pid-file=/run/brltty.pid\nRestart=always\n\n"
        "[Install]\nWantedBy=sysinit.target\n";
    const std::string conf = "# braille-device serial:ttyS0\n# braille-device usb:\n";
    struct Case {
        const char* what;
        bool enabled, running;
        std::string unitText, confText;
        Status status;
        const char* says;
    };
    const Case cases[] = {
        {"installed, neither enabled nor running", false, false, unit, conf + "braille-device usb:\n", Status::Ok,
         "brltty は動いておらず、起動時に動く設定でもありません"},
        {"enabled, brltty.conf names usb:", true, false, unit, conf + "braille-device usb:\n", Status::Warning,
         "起動時に動く設定 (brltty.service) で、USB の機器を点字ディスプレイとして探します (点字ディスプレイの機器の指定: usb:、"},
        {"enabled, brltty.conf says nothing: brltty's default", true, false, unit, conf, Status::Warning,
         "(点字ディスプレイの機器の指定: usb:、brltty の既定)"},
        {"running, the unit's environment names usb: among others", false, true,
         unit + "Environment=\"BRLTTY_BRAILLE_DEVICE=bluetooth:,usb:\"\n", conf, Status::Warning,
         "brltty (点字ディスプレイの支援) が動いていて、USB の機器を点字ディスプレイとして探します (点字ディスプレイの機器の指定: bluetooth:,usb:"},
        {"enabled, a serial display on the command line", true, true,
         "[Service]\nExecStart=/usr/bin/brltty -d serial:ttyS0 --pid-file=/run/brltty.pid\n", conf + "braille-device usb:\n",
         Status::Ok, "USB の機器は探しません (点字ディスプレイの機器の指定: serial:ttyS0、"},
        {"enabled, a serial display in brltty.conf", true, false, unit, "braille-device serial:ttyS0\n", Status::Ok,
         "USB の機器は探しません"},
    };
    const fs::path wants = root / "etc/systemd/system/sysinit.target.wants";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(wants);
        fs::remove_all(root / "proc/555");
        fs::create_directories(root / "lib/systemd/system");
        std::ofstream(root / "lib/systemd/system/brltty.service") << c.unitText;
        std::ofstream(root / "etc/brltty.conf") << c.confText;
        if (c.enabled) {
            fs::create_directories(wants);
            fs::create_symlink("/lib/systemd/system/brltty.service", wants / "brltty.service");
        }
        if (c.running) Process(555, "brltty");
        const Finding f = Find(Check("ttyUSB1"), "brltty");
        EXPECT_EQ(f.status, c.status) << f.text;
        EXPECT_TRUE(Contains(f.text, c.says)) << f.text;
        if (c.status == Status::Warning) {
            EXPECT_TRUE(Contains(f.text, "(1a86:7523)")) << f.text;
            EXPECT_EQ(f.fix, "点字ディスプレイを使わないなら sudo systemctl disable --now brltty.service を実行し "
                             "(または sudo apt remove brltty)、ケーブルを挿し直してください");
        }
        // A port that is no USB device is none of brltty's business.
        EXPECT_EQ(Find(Check("ttyS0"), "brltty").status, Status::Skipped);
    }
}

TEST(MostLikely, ProblemsBeforeWarningsInTheOrderOfLikelihood) {
    const std::vector<Finding> all = {{"device", Status::Ok, "a", ""},
                                      {"modemmanager", Status::Warning, "mm", "rule"},
                                      {"access", Status::Problem, "group", "usermod"},
                                      {"brltty", Status::Problem, "brltty", "remove"}};
    EXPECT_EQ(diagnose::MostLikely(all).id, "access");
    EXPECT_EQ(diagnose::MostLikely({all[0], all[1]}).id, "modemmanager");
    EXPECT_TRUE(diagnose::MostLikely({all[0]}).id.empty());
    EXPECT_EQ(diagnose::HintLine(diagnose::MostLikely({all[0]})), "");
}

// --- real pseudo-terminals ----------------------------------------------------------------------

// A pty of this test; another process may hold its slave.
struct RealPty : ::testing::Test {
    TempDir dir{"verup_diagnose_pty"};
    int master = -1;
    std::string slave;
    std::vector<pid_t> children;

    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::ptsname(master);
        fs::create_directories(dir.path() / "lock");
        fs::create_directories(dir.path() / "own");
    }
    void TearDown() override {
        for (pid_t p : children) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        ::close(master);
    }
    // A process named `name` that opens the slave (or not) and waits to be killed.
    pid_t Holder(const char* name, bool open) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(master);
            ::close(ready[0]);
            ::prctl(PR_SET_NAME, name);
            if (open && ::open(slave.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        children.push_back(pid);
        return pid;
    }
    diagnose::Host Host() const {
        diagnose::Host h = diagnose::Host::System();
        h.uucpLocks = dir.path() / "lock";
        h.ownLocks = dir.path() / "own";
        return h;
    }
    void UucpLock(long pid) {
        char line[16];
        std::snprintf(line, sizeof line, "%10ld\n", pid);
        std::ofstream(dir.path() / "lock" / ("LCK.." + fs::path(slave).filename().string())) << line;
    }
};

TEST_F(RealPty, FreeWhileOnlyThePtysMakerHasItThenTheProcessThatOpenedIt) {
    // This process holds the master and opens the slave too: the line's other end, not in the way.
    const int own = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    EXPECT_EQ(Find(diagnose::CheckPort(slave, Host()), "held").status, Status::Ok);
    const pid_t pid = Holder("minicom", true);
    const Finding f = Find(diagnose::CheckPort(slave, Host()), "held");
    EXPECT_EQ(f.status, Status::Problem);
    EXPECT_EQ(f.text, "使用中: minicom (PID " + std::to_string(pid) + ")");
    ::close(own);
}

TEST_F(RealPty, UucpLockOfALiveProcessAndAStaleOne) {
    const pid_t pid = Holder("picocom", false);
    UucpLock(pid);
    Finding f = Find(diagnose::CheckPort(slave, Host()), "held");
    EXPECT_EQ(f.status, Status::Problem);
    EXPECT_EQ(f.text, "使用中: picocom (PID " + std::to_string(pid) + ")");
    // Its process has ended: the lock is stale and holds nothing.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    children.clear();
    f = Find(diagnose::CheckPort(slave, Host()), "held");
    EXPECT_EQ(f.status, Status::Ok) << f.text;
}

// A UUCP lock file is judged by doctor as the run's own lock judges it: whatever it holds (a
// living process's ID, an ended one's, text that names no process, fresh or old), doctor calls
// the port in use exactly when the run's lock is refused.
TEST_F(RealPty, ALockFileIsJudgedAsTheRunJudgesIt) {
    const pid_t living = Holder("cu", false);
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    char hdb[16];
    auto Hdb = [&hdb](long pid) {
        std::snprintf(hdb, sizeof hdb, "%10ld\n", pid);
        return std::string(hdb);
    };
    struct Case {
        const char* what;
        std::string content;
        int ageS;
        bool held;
        const char* says;
    };
    const Case cases[] = {
        {"a living process", Hdb(living), 0, true, "使用中: cu (PID "},
        {"a process that has ended", Hdb(ended), 0, false, "ロックファイル "},
        {"text, just written", "garbage\n", 0, true, "使用中: ロックファイル "},
        {"text, a minute old", "garbage\n", 60, false, "は使われていない古いものです"},
        {"empty, a minute old", "", 60, false, "は使われていない古いものです"},
    };
    const fs::path lck = dir.path() / "lock" / ("LCK.." + fs::path(slave).filename().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(lck) << c.content;
        if (c.ageS > 0) {
            const auto old = fs::last_write_time(lck) - std::chrono::seconds(c.ageS);
            fs::last_write_time(lck, old);
        }
        const Finding f = Find(diagnose::CheckPort(slave, Host()), "held");
        EXPECT_EQ(f.status, c.held ? Status::Problem : Status::Ok) << f.text;
        EXPECT_TRUE(Contains(f.text, c.says)) << f.text;
        // The run's lock on the same file: refused exactly when doctor said it was in use.
        PortLock lock(PortLock::Places{(dir.path() / "own").string(), (dir.path() / "lock").string()});
        bool refused = false;
        try {
            lock.Acquire(slave);
        } catch (const PortError& e) {
            refused = true;
            EXPECT_EQ(e.kind(), PortError::Kind::Busy);
        }
        EXPECT_EQ(refused, c.held);
        lock.Release();
    }
}

TEST_F(RealPty, AnotherRunOfThisProgramHoldsItsLock) {
    PortLock lock(PortLock::Places{(dir.path() / "own").string(), (dir.path() / "lock").string()});
    lock.Acquire(slave);
    ASSERT_TRUE(lock.Held());
    const Finding f = Find(diagnose::CheckPort(slave, Host()), "held");
    EXPECT_EQ(f.status, Status::Problem);
    EXPECT_TRUE(Contains(f.text, "このプログラムの別の実行")) << f.text;
    lock.Release();
    EXPECT_EQ(Find(diagnose::CheckPort(slave, Host()), "held").status, Status::Ok);
}

TEST_F(RealPty, ADeviceOfAGroupTheUserIsNotIn) {
    // The pty's node as a serial adapter's: root:dialout 0660.
    ASSERT_EQ(::chown(slave.c_str(), 0, kDialout), 0);
    ASSERT_EQ(::chmod(slave.c_str(), 0660), 0);
    diagnose::Host h = Host();
    h.who = diagnose::Identity{kAlice, kAlice, "alice", {kAlice}};
    const fs::path etc = dir.path() / "etc";
    fs::create_directories(etc);
    std::ofstream(etc / "group") << "dialout:x:20:\n";
    h.etc = etc;
    const Finding f = Find(diagnose::CheckPort(slave, h), "access");
    EXPECT_EQ(f.status, Status::Problem);
    EXPECT_EQ(f.fix, "sudo usermod -aG dialout alice を実行し、ログインし直してください");
}

// --- the program ---------------------------------------------------------------------------------

// Ctrl-C during doctor's line check: the adapter (a pty that hears the run's first command and
// never answers) was not heard out, so doctor says it was interrupted and ends with 130, never
// that no problem was found.
TEST_F(RealPty, CtrlCDuringTheLineCheckIsSaidInterruptedWithStatus130) {
    struct Case {
        std::vector<std::string> args;
        int firstCommands;  // Ctrl-C once this many of the run's first commands arrived (one a speed)
        const char* says;   // in the output
    };
    const Case cases[] = {
        {{"doctor", "--port", slave}, 1, "中断しました。回線を調べ終えていないため、問題があるかどうかはわかりません。"},
        {{"--json", "doctor", "--port", slave}, 1, "\"exit_code\":130"},
        // At the second speed (38,400 bit/s), after the first went unanswered.
        {{"doctor", "--port", slave}, 2, "中断しました。回線を調べ終えていないため、問題があるかどうかはわかりません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(master);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv{const_cast<char*>(CLI_PATH)};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
            ::execv(CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The line check has begun once the run's first command arrives (whole).
        const std::string first = "ATE0Q0V1\\Q3\r";
        auto Count = [&first](const std::string& s) {
            int n = 0;
            for (std::size_t at = s.find(first); at != std::string::npos; at = s.find(first, at + 1)) ++n;
            return n;
        };
        std::string heard;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Count(heard) < c.firstCommands && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) heard.append(buf, static_cast<std::size_t>(n));
            }
        }
        EXPECT_EQ(Count(heard), c.firstCommands) << heard;
        ::kill(pid, SIGINT);
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 130) << said;
        EXPECT_TRUE(Contains(said, c.says)) << said;
        EXPECT_FALSE(Contains(said, "問題は見つかりませんでした")) << said;
        EXPECT_TRUE(Contains(said, "中断したため、回線は調べ終えていません")) << said;
        // Nothing that changes the adapter was sent.
        EXPECT_EQ(heard.find("AT&W"), std::string::npos) << heard;
    }
}

}  // namespace
}  // namespace verup::test
