/*
 * Finds reasons why a serial port may not work by reading device nodes, sysfs, procfs, udev data
 * and rules, lock files and systemd units, and gives each question a finding with a status, a text
 * and possibly a fix. CheckPort resolves the port name once, describes and classifies the node,
 * and hands these results to the single checks in a fixed order. MostLikely then picks one finding
 * by its id, and HintLine turns it into one line. The checks take their system paths from a Host,
 * so the same code reads the running system or a tree under another root. They are compiled only
 * where the platform is not Windows.
 */
#include "diagnose/Diagnose.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "serial/PortList.h"
#include "serial/PortListDetail.h"
#include "update/Texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "serial/PortHolders.h"
#include "serial/PortLock.h"
#endif

namespace fs = std::filesystem;

namespace verup::diagnose {

// The switch has no default, so a compiler that checks enum switches can point out a Status added
// later; the return after it covers a value outside the enum.
const char* StatusName(Status status) {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::Warning: return "warning";
        case Status::Problem: return "problem";
        case Status::Skipped: return "skipped";
    }
    return "skipped";
}

// Status outranks cause: all ids are tried for a Problem before any Warning counts. With brltty at
// Warning and access at Problem, access is returned; with brltty and modemmanager both at Warning,
// brltty is. An id that is not in the list, such as "device" or "by-id", is never picked, whatever
// its status. With no match the finding has an empty id.
Finding MostLikely(const std::vector<Finding>& findings) {
    static const char* const order[] = {"held", "access", "brltty", "driver", "modemmanager", "line"};
    for (const Status wanted : {Status::Problem, Status::Warning}) {
        for (const char* id : order) {
            for (const Finding& f : findings)
                if (f.id == id && f.status == wanted) return f;
        }
    }
    return {};
}

std::string HintLine(const Finding& finding) {
    // An empty id is how MostLikely says that it found nothing, so there is no line to show.
    if (finding.id.empty()) return {};
    std::string line = finding.text;
    // The findings' texts carry no closing full stop, so it is added here only when a fix follows.
    if (!finding.fix.empty()) line += "。" + finding.fix;
    return line;
}

Host Host::ForThisProgram() {
    Host host = System();
#ifndef _WIN32
    // An empty variable counts as unset. Only the file tree is replaced: the identity and the
    // process number stay those of the real process, so access is judged for the real user against
    // the other tree's group files.
    if (const char* root = std::getenv("VERUP_TEST_HOST_ROOT"); root != nullptr && *root != '\0') {
        Host fake = Under(root, host.who, host.selfPid);
        // Under leaves ownLocks empty, which would make CheckHeld leave out its probe for another
        // run of this program.
        fake.ownLocks = host.ownLocks;
        return fake;
    }
#endif
    return host;
}

std::string FindingHint(const std::string& port, const Host& host) {
    if (port.empty()) return {};
    // Runs the full set of checks on each call and keeps only the top finding; the result is empty
    // when nothing listed is a Problem or Warning.
    return HintLine(MostLikely(CheckPort(port, host)));
}

namespace {

#ifndef _WIN32

// A file that is missing or cannot be read gives an empty string, not an error. Callers rely on
// this: proc entries without a comm file simply match no process name.
std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n')) line.pop_back();
    return line;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The id is what MostLikely selects by, so a new check takes part in the hint only if its id is
// also in the list there. An empty fix leaves HintLine with the text alone.
Finding Make(const char* id, Status status, std::string text, std::string fix = {}) {
    return Finding{id, status, std::move(text), std::move(fix)};
}

// Group database: name and members of a gid; primary gids of a user from passwd.
struct GroupEntry {
    std::string name;
    std::vector<std::string> members;
    // Tells a group without members from a gid that the file does not list.
    bool found = false;
};

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream ss(s);
    for (std::string p; std::getline(ss, p, sep);) parts.push_back(p);
    // getline gives no last part after a closing separator, so it is added by hand:
    // "dialout:x:20:" becomes four fields, the fourth empty. An empty string gives no parts at
    // all.
    if (!s.empty() && s.back() == sep) parts.emplace_back();
    return parts;
}

GroupEntry GroupOf(const fs::path& etc, unsigned gid) {
    std::ifstream in(etc / "group");
    for (std::string line; std::getline(in, line);) {
        const auto f = Split(line, ':');
        // Lines too short to hold a gid are passed over. The gid is compared as text, so a
        // malformed number cannot throw; the first matching line wins.
        if (f.size() < 3 || f[2] != std::to_string(gid)) continue;
        GroupEntry g;
        g.found = true;
        g.name = f[0];
        // The fourth field lists supplementary members only. Users who have the group as their
        // primary one are usually not in it, which is why PrimaryGroupIs reads passwd as well.
        if (f.size() > 3 && !f[3].empty()) g.members = Split(f[3], ',');
        return g;
    }
    return {};
}

bool PrimaryGroupIs(const fs::path& etc, const std::string& user, unsigned gid) {
    std::ifstream in(etc / "passwd");
    for (std::string line; std::getline(in, line);) {
        const auto f = Split(line, ':');
        // The first entry of the user decides, whether or not its gid matches; later entries of
        // the same name are not looked at.
        if (f.size() >= 4 && f[0] == user) return f[3] == std::to_string(gid);
    }
    return false;
}

// ttyUSB0 for /dev/ttyUSB0 and for a link to it (by-id).
std::string TtyName(const fs::path& real) { return real.filename().string(); }

// What a name in the file system is, as the device check says it.
enum class NodeKind { Missing, Serial, CharUnknown, CharNotTty, Folder, Fifo, Regular, Block, Socket, Other };

struct Node {
    NodeKind kind = NodeKind::Missing;
    std::string how;  // how a character device was judged
};

// Whether the system's tty class lists the device (sys/class/tty/<name>, its "dev" the node's
// numbers where it has one).
bool InTtyClass(const fs::path& real, const struct stat& st, const Host& host) {
    std::error_code ec;
    const fs::path entry = host.sys / "class" / "tty" / real.filename();
    // Without the test for an empty name, the entry would be the tty class folder itself, which
    // exists.
    if (real.filename().empty() || !fs::exists(entry, ec)) return false;
    // The dev file holds "major:minor", for example "188:0". Comparing it with the node's own
    // numbers keeps a node that merely has a tty's name from passing as that tty. Without a dev
    // file the name alone decides.
    const std::string numbers = ReadFirstLine(entry / "dev");
    return numbers.empty() ||
           numbers == std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

// What the kernel's list of tty drivers (proc/tty/drivers: name, node, major, minors, type) says
// of a character device's numbers: 1 a terminal (a serial port, a console, a pseudo-terminal's
// slave), 0 none (or the system's own /dev/tty, /dev/console, /dev/ptmx, a pseudo-terminal's
// master), -1 when the list cannot be read.
int InTtyDrivers(const struct stat& st, const Host& host) {
    std::ifstream in(host.proc / "tty" / "drivers");
    if (!in) return -1;
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    for (std::string line; std::getline(in, line);) {
        std::stringstream words(line);
        std::string name, node, majorText, minors, type;
        // Lines with fewer than five words are skipped, since the type in the fifth word is needed
        // for the verdict.
        if (!(words >> name >> node >> majorText >> minors >> type)) continue;
        unsigned long from = 0, to = 0;
        try {
            if (std::stoul(majorText) != maj) continue;
            const auto dash = minors.find('-');
            // Minors are a range or a single number: "64-111" gives 64 to 111, and "2" gives from
            // and to both 2. With no dash, substr takes the whole text because its count is npos.
            from = std::stoul(minors.substr(0, dash));
            to = dash == std::string::npos ? from : std::stoul(minors.substr(dash + 1));
        } catch (...) {
            // stoul throws on text that is no number or too large; such a line is skipped and the
            // search goes on.
            continue;
        }
        if (min < from || min > to) continue;
        // The first line whose major and minor range match decides. A type that starts with
        // "system" or is "pty:master" gives 0; another type, such as "serial" or "pty:slave",
        // gives 1.
        return type.rfind("system", 0) == 0 || type == "pty:master" ? 0 : 1;
    }
    // The list could be read and does not have these numbers, which is a definite no, unlike the
    // -1 above.
    return 0;
}

// Goes from the cheapest and least intrusive evidence to the strongest: the file type, then the
// tty class, then the driver list, and opening the device last. For character devices the reason
// for the verdict is kept in how, and CheckDevice shows it in its message.
Node WhatIs(const fs::path& real, const Host& host) {
    struct stat st {};
    if (real.empty() || ::stat(real.c_str(), &st) != 0) return {NodeKind::Missing, {}};
    if (S_ISDIR(st.st_mode)) return {NodeKind::Folder, {}};
    if (S_ISFIFO(st.st_mode)) return {NodeKind::Fifo, {}};
    if (S_ISREG(st.st_mode)) return {NodeKind::Regular, {}};
    if (S_ISBLK(st.st_mode)) return {NodeKind::Block, {}};
    if (S_ISSOCK(st.st_mode)) return {NodeKind::Socket, {}};
    if (!S_ISCHR(st.st_mode)) return {NodeKind::Other, {}};
    // /dev/null and /dev/zero are character devices too: a serial port is one that is a
    // terminal. The tty class lists serial ports and consoles; the kernel's tty drivers list the
    // numbers of every terminal, a pseudo-terminal's too. Only where neither can be read is the
    // device asked (opened without waiting for a carrier and without becoming our terminal):
    // opening an unknown device may start something (a watchdog, say).
    if (InTtyClass(real, st, host)) return {NodeKind::Serial, "システムの端末 (tty) の一覧にあります"};
    // Only -1 goes on to the open below; both 0 and 1 are final answers.
    if (const int driver = InTtyDrivers(st, host); driver >= 0) {
        if (driver == 1) return {NodeKind::Serial, "番号がシステムの端末 (tty) のドライバーのものです"};
        return {NodeKind::CharNotTty, "番号がシステムの端末 (tty) のドライバーのものではありません"};
    }
    const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A failed open proves nothing about the kind of device, so it is reported as unknown and not
    // as a non-terminal.
    if (fd < 0) return {NodeKind::CharUnknown, "システムの端末 (tty) の一覧になく、開けないため確かめられません"};
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    if (tty) return {NodeKind::Serial, "開くと端末 (tty) として応えます"};
    return {NodeKind::CharNotTty, "システムの端末 (tty) の一覧になく、開いても端末として応えません"};
}

// An undecided character device counts as serial here so that the access and holder checks still
// run on it; they may explain why it could not be opened.
bool IsSerial(const Node& node) { return node.kind == NodeKind::Serial || node.kind == NodeKind::CharUnknown; }

// Every kind except Serial returns inside the switch; only Serial breaks out and reaches the Ok
// finding at the end. A CharUnknown node is a Warning without a fix, because it may still be a
// working port.
Finding CheckDevice(const std::string& port, const Node& node, const PortDescription& d) {
    const std::string name = "ポート " + port;
    const std::string notPort = "シリアルポートの名前 (/dev/ttyUSB0、/dev/serial/by-id/… など) を指定してください。"
                                "ta-verup-cli list-ports でポートの一覧を確かめられます";
    auto notSerial = [&](const std::string& what) {
        // A space before a word in Latin letters ("は FIFO"), as the program's texts write it.
        const bool latin = !what.empty() && static_cast<unsigned char>(what[0]) < 0x80;
        return Make("device", Status::Problem, name + " は" + (latin ? " " : "") + what + "。シリアルポートではありません",
                    notPort);
    };
    switch (node.kind) {
        case NodeKind::Missing:
            return Make("device", Status::Problem, name + " がありません",
                        "ケーブルをつなぎ直し、ta-verup-cli list-ports でポートの名前を確かめてください");
        case NodeKind::Folder: return notSerial(text::kIsFolder);
        case NodeKind::Fifo: return notSerial(text::kIsFifo);
        case NodeKind::Regular: return notSerial("通常のファイルです");
        case NodeKind::Block: return notSerial("ブロックデバイス (ディスクなど) です");
        case NodeKind::Socket: return notSerial(text::kIsSocket);
        case NodeKind::Other: return notSerial("デバイスでもファイルでもありません");
        case NodeKind::CharNotTty:
            return Make("device", Status::Problem,
                        name + " はキャラクターデバイスですが、端末 (tty) ではないため、シリアルポートではありません (" +
                            node.how + ")",
                        notPort);
        case NodeKind::CharUnknown:
            return Make("device", Status::Warning,
                        name + " はキャラクターデバイスですが、シリアルポートかどうかわかりません (" + node.how + ")");
        case NodeKind::Serial: break;
    }
    const std::string what = PortSummary(d);
    return Make("device", Status::Ok,
                name + " があります (端末のキャラクターデバイス: " + node.how + ")" + (what.empty() ? "" : ": " + what));
}

Finding CheckById(const std::string& port, const PortDescription& d, const Host& host) {
    const fs::path byIdDir = host.dev / "serial" / "by-id";
    // Looks at the name as the user gave it, not at the resolved one, since only the given name
    // shows whether a lasting name is already in use. The added "/" keeps a folder whose name
    // merely begins with "by-id" from matching.
    if (port.rfind(byIdDir.string() + "/", 0) == 0)
        return Make("by-id", Status::Ok, "変わらない名前で指定しています: " + port);
    if (d.byId.empty()) {
        return Make("by-id", Status::Skipped, "/dev/serial/by-id にこのポートの名前がありません (USB の機器ではありません)");
    }
    // The by-id name as the user types it: under /dev whatever tree it was read from.
    const std::string name = "/dev/serial/by-id/" + fs::path(d.byId).filename().string();
    return Make("by-id", Status::Ok, "挿し直しても変わらない名前: " + name,
                "ttyUSB などの番号は挿し直すと変わることがあります。--port " + name + " を使うと確実です");
}

// Whether this identity may read and write a file of this owner, group and mode.
bool MayReadWrite(const struct stat& st, const Identity& who, bool useProcessGroups, const std::string& userInDb,
                  const Host& host) {
    // As in the kernel's mode check, exactly one class counts: the owner's bits for the owner,
    // else the group's for a member, else those of the others. With mode 0660, owner root and
    // group 20, a user in group 20 passes on 0060, while one outside it fails on 0006. Both the
    // read and the write bit are required.
    if (who.uid == 0) return true;
    if (st.st_uid == who.uid) return (st.st_mode & 0600) == 0600;
    bool inGroup = false;
    // The two sources can differ: a process keeps the groups it got at login, while the group file
    // shows later changes. CheckAccess asks with both and draws its advice from the difference.
    if (useProcessGroups) {
        inGroup = std::find(who.processGroups.begin(), who.processGroups.end(), st.st_gid) != who.processGroups.end();
    } else {
        const GroupEntry g = GroupOf(host.etc, st.st_gid);
        inGroup = std::find(g.members.begin(), g.members.end(), userInDb) != g.members.end() ||
                  PrimaryGroupIs(host.etc, userInDb, st.st_gid) || who.gid == st.st_gid;
    }
    if (inGroup) return (st.st_mode & 0060) == 0060;
    return (st.st_mode & 0006) == 0006;
}

// Asks first with the groups the process really has. If that fails but the group bits would allow
// access, it asks again with the group files: success there means a new login is enough, failure
// that the user has to be added to the group. If the group bits do not allow access, joining the
// group would not help, so the advice points to the owner and mode instead.
Finding CheckAccess(const fs::path& real, const Node& node, const Host& host) {
    struct stat st {};
    if (real.empty() || ::stat(real.c_str(), &st) != 0)
        return Make("access", Status::Skipped, "ポートがないため、使えるかどうかを調べられません");
    if (!IsSerial(node)) return Make("access", Status::Skipped, "シリアルポートではないため、使えるかどうかは調べません");
    const Identity& who = host.who;
    if (MayReadWrite(st, who, true, who.user, host))
        return Make("access", Status::Ok, "このユーザー (" + who.user + ") はポートを読み書きできます");
    const GroupEntry g = GroupOf(host.etc, st.st_gid);
    // A gid without an entry in the group file is shown as its number.
    const std::string group = g.found ? g.name : std::to_string(st.st_gid);
    const bool groupAllows = (st.st_mode & 0060) == 0060;
    if (groupAllows && MayReadWrite(st, who, false, who.user, host)) {
        // The group database has the user in the group, the process (its login) does not yet.
        return Make("access", Status::Problem,
                    "このユーザー (" + who.user + ") はグループ " + group +
                        " に加えられましたが、ログインし直すまで有効になりません",
                    "ログアウトしてログインし直してください (または再起動してください)");
    }
    if (groupAllows) {
        return Make("access", Status::Problem,
                    "このユーザー (" + who.user + ") はグループ " + group + " に入っていないため、ポートを開けません",
                    "sudo usermod -aG " + group + " " + who.user + " を実行し、ログインし直してください");
    }
    return Make("access", Status::Problem, "このユーザー (" + who.user + ") にはポートを読み書きする権限がありません",
                "ポートの持ち主と権限 (ls -l " + real.string() + ") を確かめてください");
}

// Gathers the evidence first and then reports the strongest: processes or locks with a known
// holder, then a lock file without a process number, then another run of this program. Only when
// none of these applies is the port reported as free.
Finding CheckHeld(const fs::path& real, const Node& node, const Host& host) {
    if (real.empty()) return Make("held", Status::Skipped, "ポートがないため、使用中かどうかを調べられません");
    // Only a serial port's holders mean anything: /dev/null is open in half the system's processes.
    if (!IsSerial(node))
        return Make("held", Status::Skipped, "シリアルポートではないため、使用中かどうかは調べません");
    const std::string fix = "そのプログラムを終了してから、もう一度実行してください";
    // The same search the port's open makes before the run's first byte (serial/PortHolders.h).
    const PortHolders found = FindPortHolders(real.string(), host.proc.string(), host.uucpLocks.string(), host.selfPid);
    // Another run of this program (the window or the command line) of this user.
    bool ours = false;
    // An empty folder path means that there is nothing to probe. The lock file's name comes from
    // the resolved port, so a by-id link and its ttyUSB name lead to the same lock.
    if (!host.ownLocks.empty()) {
        const fs::path own = host.ownLocks / PortLockFileName(real.string());
        // Opened without O_CREAT, so the probe leaves no file behind; if there is no lock file, no
        // other run is reported.
        const int fd = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            // A non-blocking flock fails at once with EWOULDBLOCK while another open of the file
            // holds the lock. If it succeeds, the probe itself holds the lock and gives it back
            // straight away, so that a run starting now is not kept out.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ours = true;
            else ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    if (!found.holders.empty()) return Make("held", Status::Problem, "使用中: " + HoldersText(found.holders), fix);
    if (!found.namelessLock.empty()) {
        // As the run's lock judges it: held while it may still be being written.
        return Make("held", Status::Problem,
                    "使用中: ロックファイル " + found.namelessLock +
                        " があります (プロセス番号が書かれていません。書かれている途中かもしれません)",
                    "ほかのプログラムがポートを使っていないことを確かめてから、もう一度実行してください (" +
                        std::to_string(kNamelessLockHoldsS) +
                        " 秒たっても番号のないロックファイルは、バージョンアップが取り除いて進みます)");
    }
    if (ours) {
        return Make("held", Status::Problem, "使用中: このプログラムの別の実行 (ウィンドウかコマンドライン)",
                    "その実行が終わるのを待ってください");
    }
    // A lock file that holds nothing is taken over by the run; said so that nobody wonders.
    const std::string stale = found.staleLock.empty() ? std::string()
                                                      : " (ロックファイル " + found.staleLock +
                                                            " は使われていない古いものです。バージョンアップが取り除いて進みます)";
    // Still Ok, but the text says that other users' processes could not be seen, so a holder among
    // them may have been missed.
    if (found.unreadable)
        return Make("held", Status::Ok,
                    "ポートを開いているほかのプログラムは見つかりません (ほかのユーザーのプロセスは見えません)" + stale);
    return Make("held", Status::Ok, "ポートを開いているほかのプログラムはありません" + stale);
}

// Rules lines of the given folders, files whose name passes `want`.
template <typename Want>
std::vector<std::string> RuleLines(const Host& host, Want want) {
    std::vector<std::string> lines;
    for (const fs::path& dir : host.udevRules) {
        std::error_code ec;
        // With an error_code the iterator does not throw: a rules folder that is missing or cannot
        // be read ends its loop and the next folder is tried.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            // The length is tested first, because substr would throw if a name shorter than six
            // characters made the start position wrap round.
            if (file.size() < 6 || file.substr(file.size() - 6) != ".rules" || !want(file)) continue;
            std::ifstream in(it->path());
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line[0] != '#') lines.push_back(line);
        }
    }
    return lines;
}

// Whether a rule line matches the vendor and product (hex, any case; a rule's own patterns
// as written, without globs).
bool RuleMatches(const std::string& line, const std::string& vid, const std::string& pid) {
    // The whole line is lowered, so the keys searched for below have to be written in lower case
    // too.
    const std::string l = Lower(line);
    // Looks for key, operator and quoted value as one piece of text, so a rule with spaces around
    // "==" or with a pattern in the value does not match.
    auto has = [&l](const std::string& key, const std::string& value) {
        return l.find(key + "==\"" + Lower(value) + "\"") != std::string::npos;
    };
    // ENV{PRODUCT}=="1a86/7523/*": the IDs in hex without leading zeros.
    auto bare = [](std::string h) {
        // "0403" becomes "403" and "0000" becomes "0"; the last digit is kept. The slash after the
        // product in the search below keeps 7523 from matching 75231.
        h = Lower(h);
        while (h.size() > 1 && h[0] == '0') h.erase(0, 1);
        return h;
    };
    if (l.find("env{product}==\"" + bare(vid) + "/" + bare(pid) + "/") != std::string::npos) return true;
    // Vendor and product must both stand on this same line, though each may use a different one of
    // the three key forms.
    return (has("attrs{idvendor}", vid) || has("env{id_vendor_id}", vid) || has("sysfs{idvendor}", vid)) &&
           (has("attrs{idproduct}", pid) || has("env{id_model_id}", pid) || has("sysfs{idproduct}", pid));
}

// How many ttys of the system have these USB IDs.
int SameIds(const Host& host, const std::string& vid, const std::string& pid) {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(host.sys / "class" / "tty", ec), end; !ec && it != end; it.increment(ec)) {
        // Each tty is described under the Host's own sys and dev folders, so the count belongs to
        // the same tree as the port being checked.
        const PortDescription other = portlist::DescribeTty((host.dev / it->path().filename()).string(), host.sys, host.dev);
        if (other.vendorId == vid && other.productId == pid) ++n;
    }
    return n;
}

// Warns only if ModemManager runs or is set to start and udev's database does not already tell it
// to ignore this port. The fix is a udev rule built for this very device.
Finding CheckModemManager(const fs::path& real, const PortDescription& d, const Host& host) {
    bool running = false;
    std::error_code ec;
    for (fs::directory_iterator it(host.proc, ec), end; !ec && it != end && !running; it.increment(ec))
        if (ReadFirstLine(it->path() / "comm") == "ModemManager") running = true;
    bool enabled = false;
    for (fs::directory_iterator it(host.etc / "systemd" / "system", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // The link itself is tested as well as its target: exists follows the link and fails when
        // the target is not there, for instance in a tree under another root.
        if (fs::is_symlink(it->path() / "ModemManager.service", e2) || fs::exists(it->path() / "ModemManager.service", e2))
            enabled = true;
    }
    if (!running && !enabled)
        return Make("modemmanager", Status::Ok, "ModemManager は動いておらず、起動時に動く設定でもありません");
    const std::string tty = TtyName(real);
    // A port without USB IDs is still checked if the tty class lists it, as a built-in serial port
    // would be; a pseudo-terminal, which has no entry there, is skipped.
    if (d.vendorId.empty()) {
        if (!fs::exists(host.sys / "class" / "tty" / tty, ec))
            return Make("modemmanager", Status::Skipped, "システムのシリアル機器ではないため、ModemManager は調べません");
    }
    // udev's word on this device: ID_MM_DEVICE_IGNORE in its database entry.
    const std::string majorMinor = ReadFirstLine(host.sys / "class" / "tty" / tty / "dev");
    if (!majorMinor.empty()) {
        // The udev database names a character device's entry "c" plus its numbers: a dev file with
        // "188:0" leads to the file "c188:0".
        std::ifstream in(host.udevData / ("c" + majorMinor));
        for (std::string line; std::getline(in, line);) {
            if (line == "E:ID_MM_DEVICE_IGNORE=1")
                return Make("modemmanager", Status::Ok,
                            std::string(running ? "ModemManager は動いています" : "ModemManager は起動時に動く設定です") +
                                "が、このポートは無視する設定です");
        }
    }
    std::string rule;
    if (!d.vendorId.empty()) {
        rule = "ACTION==\"add|change|move|bind\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"" + d.vendorId +
               "\", ATTRS{idProduct}==\"" + d.productId + "\"";
        // The count takes in every tty with these IDs, normally this port too, so only more than
        // one means a twin. Then the serial number narrows the rule to this adapter; otherwise the
        // rule covers any adapter with the same IDs.
        if (!d.serial.empty() && SameIds(host, d.vendorId, d.productId) > 1) rule += ", ATTRS{serial}==\"" + d.serial + "\"";
        rule += ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    } else {
        // Without USB IDs the kernel's name for the port is the only thing left to match on.
        rule = "ACTION==\"add|change\", KERNEL==\"" + tty + "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    }
    // The last branch can only mean "enabled but not running", because the case of neither has
    // returned above.
    const std::string state = running && enabled ? "ModemManager が動いていて (起動時にも動く設定です)"
                              : running            ? "ModemManager が動いていて"
                                                   : "ModemManager は動いていませんが、起動時に動く設定で";
    return Make("modemmanager", Status::Warning,
                state + "、このポートに AT コマンドを送ることがあります (その応答が本機との通信に混ざります)",
                "/etc/udev/rules.d/70-ta-verup-mm-ignore.rules に次の 1 行を書き、sudo udevadm control --reload-rules "
                "を実行してケーブルを挿し直してください: " + rule);
}

// Whether a process of this name runs (proc's comm).
bool ProcessRuns(const Host& host, const std::string& comm) {
    // The kernel cuts comm to 15 characters, so a longer name passed in here would never match.
    std::error_code ec;
    for (fs::directory_iterator it(host.proc, ec), end; !ec && it != end; it.increment(ec))
        if (ReadFirstLine(it->path() / "comm") == comm) return true;
    return false;
}

// An enabled unit whose name starts with `prefix` and ends in ".service": its link in a
// *.wants folder of the first unit folder (etc/systemd/system). The unit's name, else empty.
std::string EnabledUnit(const Host& host, const std::string& prefix) {
    // front() on an empty list is undefined, hence this test. Only the first folder is searched,
    // so the order of Host's systemdUnits matters.
    if (host.systemdUnits.empty()) return {};
    std::error_code ec;
    for (fs::directory_iterator dir(host.systemdUnits.front(), ec), end; !ec && dir != end; dir.increment(ec)) {
        const std::string wants = dir->path().filename().string();
        if (wants.size() < 6 || wants.substr(wants.size() - 6) != ".wants") continue;
        std::error_code e2;
        for (fs::directory_iterator it(dir->path(), e2); !e2 && it != fs::directory_iterator(); it.increment(e2)) {
            const std::string unit = it->path().filename().string();
            if (unit.rfind(prefix, 0) == 0 && unit.size() > 8 && unit.substr(unit.size() - 8) == ".service") return unit;
        }
    }
    return {};
}

// Removes blanks and double quotes from both ends and a carriage return from the end; quotes
// inside the text stay. Text made up only of blanks and quotes becomes empty.
std::string Trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\"");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\"\r");
    return s.substr(first, last - first + 1);
}

// The braille device list brltty starts with, and where it was read: the service's command line
// (-d, --braille-device), the service's environment (BRLTTY_BRAILLE_DEVICE), /etc/brltty.conf
// (braille-device), in that order as brltty itself takes them; brltty's own default, "usb:",
// when none says.
struct BrailleDevices {
    std::string list;
    // Shown to the user beside the list, so that they know which file to change.
    std::string from;
};
// Reads the unit file once and remembers the command line's and the environment's value
// separately, because their rank does not depend on their order in the file. Within one source a
// later value replaces an earlier one.
BrailleDevices BrlttyDevices(const Host& host, const std::string& unitName) {
    std::string fromCommand, fromEnvironment, unitFile;
    for (const fs::path& dir : host.systemdUnits) {
        std::ifstream in(dir / unitName);
        if (!in) continue;
        unitFile = (dir / unitName).string();
        for (std::string line; std::getline(in, line);) {
            line = Trimmed(line);
            if (line.rfind("Environment=", 0) == 0) {
                const std::string key = "BRLTTY_BRAILLE_DEVICE=";
                // For the line Environment="BRLTTY_BRAILLE_DEVICE=serial:ttyS0" the value is
                // serial:ttyS0: it ends at the first blank or quote, so further variables on the
                // line are left out.
                if (const auto at = line.find(key); at != std::string::npos) {
                    std::string v = line.substr(at + key.size());
                    v = v.substr(0, v.find_first_of(" \t\""));
                    fromEnvironment = v;
                }
            } else if (line.rfind("ExecStart=", 0) == 0) {
                // 10 is the length of "ExecStart="; the rest is split at blanks only, with no
                // shell quoting.
                std::stringstream words(line.substr(10));
                for (std::string w; words >> w;) {
                    // Three spellings are read: the value as the next word, after
                    // "--braille-device=" (17 characters), or joined to the short option, so
                    // "-dusb:" gives "usb:".
                    if (w == "-d" || w == "--braille-device") {
                        words >> fromCommand;
                    } else if (w.rfind("--braille-device=", 0) == 0) {
                        fromCommand = w.substr(17);
                    } else if (w.rfind("-d", 0) == 0 && w.size() > 2 && w[2] != '-') {
                        fromCommand = w.substr(2);
                    }
                }
            }
        }
        break;  // the first unit folder that has the unit is the one systemd uses
    }
    if (!fromCommand.empty()) return {fromCommand, unitFile + " (ExecStart)"};
    if (!fromEnvironment.empty()) return {fromEnvironment, unitFile + " (BRLTTY_BRAILLE_DEVICE)"};
    std::ifstream conf(host.etc / "brltty.conf");
    std::string fromConf;
    for (std::string line; std::getline(conf, line);) {
        line = Trimmed(line);
        // A line that is commented out starts with "#" and so fails this test. The keyword has 14
        // characters, which is where the value is cut below; a line with the keyword alone gives
        // an empty value and changes nothing.
        if (line.rfind("braille-device", 0) != 0) continue;
        const std::string v = Trimmed(line.substr(14));
        if (!v.empty()) fromConf = v.substr(0, v.find_first_of(" \t"));
    }
    if (!fromConf.empty()) return {fromConf, (host.etc / "brltty.conf").string()};
    return {"usb:", "brltty の既定"};
}

// Whether a device list (comma-separated) takes USB devices.
bool TakesUsb(const std::string& list) {
    // "serial:ttyS0, USB:" counts as taking USB, since each entry is trimmed and lowered before
    // its start is compared.
    for (const std::string& entry : Split(list, ','))
        if (Lower(Trimmed(entry)).rfind("usb:", 0) == 0) return true;
    return false;
}

// A udev rule that names this device is a Problem, because it ties brltty to exactly these IDs. A
// service that merely searches USB devices is a Warning, as it may or may not open this adapter.
// The rules come first, so a match returns before the service is looked at.
Finding CheckBrltty(const PortDescription& d, const Host& host) {
    if (d.vendorId.empty())
        return Make("brltty", Status::Skipped, "USB の機器ではないため、brltty は調べません");
    const std::string device = " (" + d.vendorId + ":" + d.productId + ")";
    const auto lines = RuleLines(host, [](const std::string& file) { return Lower(file).find("brltty") != std::string::npos; });
    for (const std::string& line : lines) {
        if (RuleMatches(line, d.vendorId, d.productId)) {
            return Make("brltty", Status::Problem,
                        "brltty (点字ディスプレイの支援) の udev 規則がこの USB シリアル変換器" + device +
                            " を点字ディスプレイとして取り込み、ポートが使えなくなります",
                        "点字ディスプレイを使わないなら sudo apt remove brltty を実行し、ケーブルを挿し直してください");
        }
    }
    // No rule of its own, but its service: brltty started with a device list that takes USB
    // devices opens USB serial adapters it takes for braille displays.
    const bool running = ProcessRuns(host, "brltty");
    const std::string enabled = EnabledUnit(host, "brltty");
    if (!running && enabled.empty())
        return Make("brltty", Status::Ok, "brltty の規則はこの機器に当てはまらず、brltty は動いておらず、起動時に動く設定でもありません");
    // When brltty runs but no enabled unit was found, the usual unit name is tried; if no folder
    // has that file, BrlttyDevices goes on to the configuration file and the default.
    const BrailleDevices devices = BrlttyDevices(host, enabled.empty() ? std::string("brltty.service") : enabled);
    const std::string state = running && !enabled.empty() ? "brltty (点字ディスプレイの支援) が動いていて (起動時にも動く設定です)"
                              : running ? "brltty (点字ディスプレイの支援) が動いていて"
                                        : "brltty (点字ディスプレイの支援) は動いていませんが、起動時に動く設定 (" + enabled + ") で";
    const std::string list = "点字ディスプレイの機器の指定: " + devices.list + "、" + devices.from;
    if (!TakesUsb(devices.list))
        return Make("brltty", Status::Ok, state + "、USB の機器は探しません (" + list + ")");
    return Make("brltty", Status::Warning,
                state + "、USB の機器を点字ディスプレイとして探します (" + list +
                    ")。この USB シリアル変換器" + device + " を開いて、ポートが使えなくなることがあります",
                "点字ディスプレイを使わないなら sudo systemctl disable --now " +
                    (enabled.empty() ? std::string("brltty.service") : enabled) +
                    " を実行し (または sudo apt remove brltty)、ケーブルを挿し直してください");
}

#endif  // !_WIN32

}  // namespace

#ifndef _WIN32

// Fills in only the lock folder, the process number and the identity; the paths keep the values a
// new Host starts with.
Host Host::System() {
    Host h;
    h.ownLocks = PortLockFolder();
    h.selfPid = static_cast<long>(::getpid());
    h.who.uid = ::getuid();
    h.who.gid = ::getgid();
    // A uid without an entry in the user database is shown as its number, so the messages have a
    // name in any case.
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr) h.who.user = pw->pw_name;
    else h.who.user = std::to_string(::getuid());
    // A size of 0 asks only for the number of groups; the second call then fills a list of that
    // size. If its count differs, the list is not used.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups) h.who.processGroups.push_back(g);
    // POSIX leaves open whether getgroups includes the effective group, so it is added here; a
    // duplicate does no harm to the search in MayReadWrite.
    h.who.processGroups.push_back(::getegid());
    return h;
}

// Puts every system path under root and takes the identity from the caller. ownLocks stays empty,
// so CheckHeld does not probe this program's own locks unless the caller sets it.
Host Host::Under(const fs::path& root, Identity who, long selfPid) {
    Host h;
    h.sys = root / "sys";
    h.dev = root / "dev";
    h.proc = root / "proc";
    h.etc = root / "etc";
    h.udevData = root / "run/udev/data";
    h.udevRules = {root / "etc/udev/rules.d", root / "usr/lib/udev/rules.d"};
    h.systemdUnits = {root / "etc/systemd/system", root / "lib/systemd/system", root / "usr/lib/systemd/system"};
    h.uucpLocks = root / "run/lock";
    h.who = std::move(who);
    h.selfPid = selfPid;
    return h;
}

// Returns one finding per check, six in all, even for a port that does not exist; checks that
// cannot run say Skipped.
std::vector<Finding> CheckPort(const std::string& port, const Host& host) {
    std::error_code ec;
    // canonical follows links, so a by-id name becomes the real device node. It fails when the
    // target is missing, and the empty path then tells WhatIs, CheckAccess and CheckHeld that
    // there is no port.
    fs::path real = fs::canonical(port, ec);
    if (ec) real.clear();
    const PortDescription d = portlist::DescribeTty(port, host.sys, host.dev);
    const Node node = WhatIs(real, host);
    std::vector<Finding> out;
    out.push_back(CheckDevice(port, node, d));
    out.push_back(CheckById(port, d, host));
    out.push_back(CheckAccess(real, node, host));
    out.push_back(CheckHeld(real, node, host));
    // With no resolved path the given name is passed on, so the check still has a file name to
    // look up in the tty class.
    out.push_back(CheckModemManager(real.empty() ? fs::path(port) : real, d, host));
    out.push_back(CheckBrltty(d, host));
    return out;
}

#endif

}  // namespace verup::diagnose
