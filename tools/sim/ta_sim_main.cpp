// ta-sim: plays a terminal adapter on a pseudo-terminal, in real time, so that the utility can be
// tried and tested end to end without hardware. The first line on stdout is the device path the
// utility opens; then comes the log of the exchange, and at the end the verdict.

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TaSim.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

const char* kUsage =
    "Usage: ta-sim [OPTIONS]\n"
    "Plays an ISDN terminal adapter on a pseudo-terminal. Prints the device path to open on the\n"
    "first line of stdout, then logs the exchange and ends with a verdict.\n"
    "\n"
    "  --product-id ID         product ID in the identification (default RV230)\n"
    "  --version VER           firmware version before the update (default 2.10)\n"
    "  --new-version VER       version reported after the update (default: the version in the\n"
    "                          header of --expect-payload, else 2.11)\n"
    "  --firm-area             identification contains \"Firm area : 1\" (restart with AT%MLR)\n"
    "  --ident-fallback        answer ATI3\\I1 with a bare OK and give the ID to AT\\I1\n"
    "  --loader-name NAME      product the loader names when confirming (default: product ID)\n"
    "  --settings FILE         settings listing, one command line per line (default: 3 lines;\n"
    "                          an empty file gives an empty listing)\n"
    "  --factory-settings FILE settings after the update, before the replay\n"
    "  --restart-delay MS      silent time after LOADCOMP (default 8000)\n"
    "  --mlr-restart-delay MS  silent time after AT%MLR (default 4000)\n"
    "  --erase-ms MS           duration of the erase (default 2400)\n"
    "  --erase-stars N         asterisks sent during the erase (default 8)\n"
    "  --reply-delay MS        delay of every reply (default 20)\n"
    "  --fault FAULT           inject a fault (repeatable):\n"
    "                            silence-from=STEP   no reply from STEP on\n"
    "                            noise=STEP          noise bytes in front of STEP's first reply\n"
    "                            split=STEP          STEP's reply in two parts, 250 ms apart\n"
    "                            replay-error=N      answer ERROR to the N-th replayed line (from 1)\n"
    "                            replay-error-text=CMD  answer ERROR to that replayed command\n"
    "                            loaderr[=BYTES]     LOADERR instead of LOADCOMP (or after BYTES)\n"
    "                            mlr-error           answer AT%MLR with ERROR\n"
    "                            hangup-during-transfer[=BYTES]  close the line mid-transfer\n"
    "                                                (default: after half the payload)\n"
    "                            unplug-at=STEP      close the line when STEP is reached\n"
    "                            cts-off-ms=MS       hold the line for MS when the transfer starts\n"
    "                                                (a pty has no CTS: ta-sim stops reading)\n"
    "                            cts-busy=BYTES:MS   the same for MS after every BYTES payload bytes\n"
    "                            banner[=TEXT]       start-up banner after each restart\n"
    "                            stale-reply[=TEXT]  a late reply of an earlier run waiting in the\n"
    "                                                line before the utility opens it (default:\n"
    "                                                another adapter's identification; \\r and \\n\n"
    "                                                in TEXT are CR and LF)\n"
    "                            error-once=STEP     answer STEP's first command with ERROR\n"
    "                          STEP: start ident version listing mlr mlr-back prompt confirm erase\n"
    "                                com transfer loadcomp back new-version replay readback\n"
    "                                (readback: the listing asked for after the settings went\n"
    "                                back and were stored with AT&W)\n"
    "  --ignore-setting PATTERN  a setting line starting with PATTERN is answered OK but not\n"
    "                          kept: the adapter keeps the value it had (repeatable)\n"
    "  --clamp-setting PATTERN=VALUE  a setting line starting with PATTERN is kept as PATTERN\n"
    "                          followed by VALUE (split at the last \"=\": ATS0==3 keeps ATS0=3,\n"
    "                          AT&D=1 keeps AT&D1; repeatable)\n"
    "  --new-setting LINE      the new firmware lists LINE behind its settings (repeatable; from\n"
    "                          the start when --version is already the new version)\n"
    "  --page-header N:TEXT    the listing shows the line TEXT (not a command) behind every N\n"
    "                          lines, as a page header\n"
    "  --link PATH             make PATH a symbolic link to the device and print PATH instead (a\n"
    "                          port name that stays when ta-sim is started again; an existing\n"
    "                          link there is replaced, any other file is left and refused).\n"
    "                          The link goes before the line hangs up, however ta-sim ends\n"
    "                          (an unplug fault, the end, a signal, SIGKILL too: a helper\n"
    "                          process removes it then), as an unplugged USB adapter's name\n"
    "                          goes; one that a later ta-sim has replaced is left\n"
    "  --state FILE            keep there what the adapter keeps across a power cycle (firmware\n"
    "                          whole, erased, partly written or just loaded; its version; its\n"
    "                          settings), written anew at every change; started from when it\n"
    "                          exists (instead of --version and --settings), else created.\n"
    "                          A damaged file is refused (exit status 2)\n"
    "  --broken-flash WHAT     what runs at power-on after an erase without a whole new image:\n"
    "                            other-area  the other firmware area, with the version that\n"
    "                                        ran before the erase (default with --firm-area)\n"
    "                            loader      the loader alone, version 0.00 (default otherwise)\n"
    "  --log FILE              write the log there instead of stdout\n"
    "  --expect-payload FILE   image file: the payload must equal the file behind offset 24 and\n"
    "                          the start address its header's\n"
    "  --timeout SECONDS       give up after this long (default 600)\n"
    "  --help                  this text\n"
    "\n"
    "Ends about a second after the update has ended (settings replayed, or nothing to replay, or\n"
    "the loader failed), at the time-out, or on SIGINT/SIGTERM.\n"
    "Exit status: 0 the update was complete and correct, 1 otherwise, 2 usage error.\n";

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool ReadLines(const std::string& path, std::vector<std::string>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.clear();
    std::string line;
    while (std::getline(f, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return true;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseInt(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || *end || v < 0 || v > 100000000) return false;
    out = static_cast<int>(v);
    return true;
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "ta-sim: %s\nTry 'ta-sim --help'.\n", why.c_str());
    return 2;
}

// What the command line asks for.
struct Options {
    tasim::Config cfg;
    std::string logPath;
    std::string statePath;
    std::string linkPath;
    int timeoutSec = 600;
};

// --expect-payload: the payload and start address the utility must send, and the version the
// adapter reports after the update unless --new-version gave one. Empty, or why the file is unfit.
std::string ExpectImage(const std::string& path, bool newVersionGiven, tasim::Config& cfg) {
    std::vector<std::uint8_t> file;
    if (!ReadFile(path, file)) return "cannot read " + path;
    if (file.size() < 24) return path + " is shorter than an image header";
    cfg.expectedPayload.emplace(file.begin() + 24, file.end());
    std::vector<std::uint8_t> addr;
    for (int i = 0; i < 4; ++i) {
        const int hi = Hex(static_cast<char>(file[16 + 2 * i])), lo = Hex(static_cast<char>(file[17 + 2 * i]));
        if (hi < 0 || lo < 0) break;
        addr.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    if (addr.size() == 4) cfg.expectedAddress = addr;
    if (!newVersionGiven) {
        std::string ver;
        for (int i = 0; i < 4 && file[static_cast<std::size_t>(i)] != 0; ++i)
            ver.push_back(static_cast<char>(file[static_cast<std::size_t>(i)]));
        cfg.newVersion = ver;
    }
    return {};
}

constexpr int kGoOn = -1;

// Reads the command line into opt. kGoOn to serve, else the exit status: 0 after --help, 2 after
// a usage error (already reported).
int ParseCommandLine(int argc, char** argv, Options& opt) {
    tasim::Config& cfg = opt.cfg;
    std::string expectPath;
    bool newVersionGiven = false;

    enum {
        kProductId = 1000, kVersion, kNewVersion, kFirmArea, kIdentFallback, kLoaderName, kSettings,
        kFactory, kRestartDelay, kMlrDelay, kEraseMs, kEraseStars, kReplyDelay, kFault, kLog, kExpect,
        kTimeout, kState, kBrokenFlash, kLink, kIgnoreSetting, kClampSetting, kNewSetting, kPageHeader, kHelp,
    };
    static const option kOptions[] = {
        {"product-id", required_argument, nullptr, kProductId},
        {"version", required_argument, nullptr, kVersion},
        {"new-version", required_argument, nullptr, kNewVersion},
        {"firm-area", no_argument, nullptr, kFirmArea},
        {"ident-fallback", no_argument, nullptr, kIdentFallback},
        {"loader-name", required_argument, nullptr, kLoaderName},
        {"settings", required_argument, nullptr, kSettings},
        {"factory-settings", required_argument, nullptr, kFactory},
        {"restart-delay", required_argument, nullptr, kRestartDelay},
        {"mlr-restart-delay", required_argument, nullptr, kMlrDelay},
        {"erase-ms", required_argument, nullptr, kEraseMs},
        {"erase-stars", required_argument, nullptr, kEraseStars},
        {"reply-delay", required_argument, nullptr, kReplyDelay},
        {"fault", required_argument, nullptr, kFault},
        {"log", required_argument, nullptr, kLog},
        {"expect-payload", required_argument, nullptr, kExpect},
        {"timeout", required_argument, nullptr, kTimeout},
        {"state", required_argument, nullptr, kState},
        {"broken-flash", required_argument, nullptr, kBrokenFlash},
        {"link", required_argument, nullptr, kLink},
        {"ignore-setting", required_argument, nullptr, kIgnoreSetting},
        {"clamp-setting", required_argument, nullptr, kClampSetting},
        {"new-setting", required_argument, nullptr, kNewSetting},
        {"page-header", required_argument, nullptr, kPageHeader},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    int eraseMs = -1;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, "", kOptions, nullptr);
        if (c == -1) break;
        int n = 0;
        switch (c) {
            case kProductId: cfg.productId = optarg; break;
            case kVersion: cfg.version = optarg; break;
            case kNewVersion: cfg.newVersion = optarg; newVersionGiven = true; break;
            case kFirmArea: cfg.firmArea = true; break;
            case kIdentFallback: cfg.identBareFirst = true; break;
            case kLoaderName: cfg.loaderName = optarg; break;
            case kSettings:
                if (!ReadLines(optarg, cfg.settings)) return Usage(std::string("cannot read ") + optarg);
                break;
            case kFactory:
                if (!ReadLines(optarg, cfg.factorySettings)) return Usage(std::string("cannot read ") + optarg);
                break;
            case kRestartDelay:
                if (!ParseInt(optarg, cfg.restartMs)) return Usage("bad --restart-delay");
                break;
            case kMlrDelay:
                if (!ParseInt(optarg, cfg.mlrRestartMs)) return Usage("bad --mlr-restart-delay");
                break;
            case kEraseMs:
                if (!ParseInt(optarg, eraseMs)) return Usage("bad --erase-ms");
                break;
            case kEraseStars:
                if (!ParseInt(optarg, n) || n < 1) return Usage("bad --erase-stars");
                cfg.eraseStars = n;
                break;
            case kReplyDelay:
                if (!ParseInt(optarg, cfg.replyDelayMs)) return Usage("bad --reply-delay");
                break;
            case kFault:
                if (auto e = tasim::ApplyFault(cfg, optarg); !e.empty()) return Usage(e);
                break;
            case kLog: opt.logPath = optarg; break;
            case kExpect: expectPath = optarg; break;
            case kTimeout:
                if (!ParseInt(optarg, opt.timeoutSec) || opt.timeoutSec < 1) return Usage("bad --timeout");
                break;
            case kLink:
                if (!*optarg) return Usage("--link needs a file name");
                opt.linkPath = optarg;
                break;
            case kState:
                if (!*optarg) return Usage("--state needs a file name");
                opt.statePath = optarg;
                break;
            case kBrokenFlash:
                if (std::strcmp(optarg, "other-area") == 0) {
                    cfg.brokenFlash = tasim::Config::BrokenFlash::OtherArea;
                } else if (std::strcmp(optarg, "loader") == 0) {
                    cfg.brokenFlash = tasim::Config::BrokenFlash::LoaderOnly;
                } else {
                    return Usage(std::string("bad --broken-flash ") + optarg + " (other-area or loader)");
                }
                break;
            case kIgnoreSetting:
                if (!*optarg) return Usage("--ignore-setting needs a pattern");
                cfg.ignoreSettings.push_back(optarg);
                break;
            case kClampSetting: {
                const std::string arg = optarg;
                const auto eq = arg.rfind('=');
                if (eq == std::string::npos || eq == 0) return Usage("--clamp-setting needs PATTERN=VALUE");
                cfg.clampSettings.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
                break;
            }
            case kNewSetting:
                if (!*optarg) return Usage("--new-setting needs a line");
                cfg.newSettings.push_back(optarg);
                break;
            case kPageHeader: {
                const std::string arg = optarg;
                const auto colon = arg.find(':');
                int lines = 0;
                if (colon == std::string::npos || !ParseInt(arg.substr(0, colon).c_str(), lines) || lines < 1)
                    return Usage("--page-header needs N:TEXT");
                cfg.pageLines = lines;
                cfg.pageHeader = arg.substr(colon + 1);
                break;
            }
            case kHelp: std::fputs(kUsage, stdout); return 0;
            default: return Usage(std::string("unknown or incomplete option ") + argv[optind - 1]);
        }
    }
    if (optind < argc) return Usage(std::string("unexpected argument ") + argv[optind]);
    if (eraseMs >= 0) cfg.eraseStepMs = eraseMs / cfg.eraseStars;

    if (!expectPath.empty()) {
        if (auto e = ExpectImage(expectPath, newVersionGiven, cfg); !e.empty()) return Usage(e);
    }
    return kGoOn;
}

// --- --state: the adapter's memory in a file ------------------------------------------------------

// Reads the state file into m. True with found false when there is none (ENOENT only); false with
// the reason in why when it cannot be read or is not a state file. A damaged or half-written file
// is refused rather than replaced by the configuration's state: starting fresh would hide exactly
// what a test of an interrupted update wants to see.
bool LoadState(const std::string& path, tasim::Memory& m, bool& found, std::string& why) {
    found = false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    if (st.st_size > 1024 * 1024) {
        why = "too large for a state file";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
        why = std::strerror(errno);
        return false;
    }
    found = true;
    why = tasim::ParseMemory(std::string(bytes.begin(), bytes.end()), m);
    return why.empty();
}

// Writes the state file whole or not at all: into FILE.tmp beside it, flushed to the disk, then
// renamed over FILE, so that a reader, or a ta-sim started after a SIGKILL at any moment, finds
// either the old or the new state, never part of one. Empty, or why it failed.
std::string SaveState(const std::string& path, const tasim::Memory& m) {
    const std::string tmp = path + ".tmp";
    const std::string text = tasim::MemoryText(m);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const std::string e = std::strerror(errno);
            close(fd);
            unlink(tmp.c_str());
            return "cannot write " + tmp + ": " + e;
        }
        done += static_cast<std::size_t>(w);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        const std::string e = std::strerror(errno);
        unlink(tmp.c_str());
        return "cannot write " + tmp + ": " + e;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string e = std::strerror(errno);
        unlink(tmp.c_str());
        return "cannot replace " + path + ": " + e;
    }
    return {};
}

// Why the configuration holds something a state file cannot keep (every version and settings line
// the adapter may come to hold must be printable ASCII and not empty); empty when it does not.
std::string Unkeepable(const tasim::Config& cfg) {
    auto bad = [](const std::string& s) {
        if (s.empty()) return true;
        for (unsigned char c : s)
            if (c < 0x20 || c > 0x7E) return true;
        return false;
    };
    if (bad(cfg.version)) return "version '" + tasim::TaSim::Escape(cfg.version) + "'";
    if (bad(cfg.newVersion)) return "new version '" + tasim::TaSim::Escape(cfg.newVersion) + "'";
    if (bad(cfg.loaderVersion)) return "loader version '" + tasim::TaSim::Escape(cfg.loaderVersion) + "'";
    for (const auto& l : cfg.settings)
        if (bad(l)) return "settings line '" + tasim::TaSim::Escape(l) + "'";
    for (const auto& l : cfg.factorySettings)
        if (bad(l)) return "factory settings line '" + tasim::TaSim::Escape(l) + "'";
    return {};
}

std::string Describe(const tasim::Memory& m) {
    std::string s = std::string("firmware ") + tasim::FirmwareName(m.firmware) + ", version " + m.version + ", settings: ";
    for (std::size_t i = 0; i < m.settings.size(); ++i) s += (i ? " | " : "") + tasim::TaSim::Escape(m.settings[i]);
    return s;
}

// Keeps the state file equal to the adapter's memory. Save() after anything that may have changed
// it writes the file when it did; a failed write is logged and counted (the verdict says so).
struct StateKeeper {
    std::string path;  // empty: no --state
    tasim::Memory saved;
    bool everSaved = false;
    int failures = 0;
    std::FILE* log = stdout;

    bool Save(const tasim::TaSim& sim, std::int64_t t) {
        if (path.empty()) return true;
        const tasim::Memory now = sim.MemoryNow();
        if (everSaved && now == saved) return true;
        if (const std::string e = SaveState(path, now); !e.empty()) {
            ++failures;
            std::fprintf(log, "t=%lld state NOT saved: %s\n", static_cast<long long>(t), e.c_str());
            std::fprintf(stderr, "ta-sim: %s\n", e.c_str());
            return false;
        }
        saved = now;
        everSaved = true;
        std::fprintf(log, "t=%lld state saved: %s\n", static_cast<long long>(t), Describe(now).c_str());
        std::fflush(log);
        return true;
    }
};

struct Pty {
    int master = -1;
    int slave = -1;
    std::string slavePath;
    // --link: the port's name, which goes when the line goes, as a USB serial adapter's name in
    // /dev/serial/by-id goes when it is unplugged. Pseudo-terminal numbers are reused at once: a
    // name left behind would lead a program that reopens it to whatever pseudo-terminal comes
    // next, another simulator's.
    std::string link;
    int watchdogWake = -1;  // closed when ta-sim ends, however it ends
    pid_t watchdog = -1;
};

// Removes the link when it still leads to this simulator's pseudo-terminal: a later ta-sim given
// the same --link has put its own there, which is left alone. Only while this pseudo-terminal's
// master is open, so that no other one can have the same number.
void RemoveOwnLink(const Pty& pty) {
    if (pty.link.empty()) return;
    char target[PATH_MAX];
    const ssize_t n = readlink(pty.link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != pty.slavePath) return;
    unlink(pty.link.c_str());
}

// A process of its own that holds the pseudo-terminal's master beside ta-sim and waits for
// ta-sim to end, however it ends (SIGKILL too: its pipe's write end closes then). It removes the
// link first and then closes the master, so the line hangs up only once its name is gone. It
// keeps ta-sim's stdout until then: a reader that has seen the end of ta-sim's output knows the
// name is gone. False (reported) if it cannot be started.
bool StartLinkWatchdog(Pty& pty) {
    int wake[2];
    if (pipe(wake) != 0) {
        std::fprintf(stderr, "ta-sim: --link: pipe: %s\n", std::strerror(errno));
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "ta-sim: --link: fork: %s\n", std::strerror(errno));
        close(wake[0]);
        close(wake[1]);
        return false;
    }
    if (pid == 0) {
        close(wake[1]);
        close(pty.slave);
        // Ends with ta-sim, not before: a Ctrl-C to the terminal's process group ends ta-sim,
        // which then wakes this one.
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        char c;
        while (read(wake[0], &c, 1) < 0 && errno == EINTR) {
        }
        RemoveOwnLink(pty);
        close(pty.master);
        _exit(0);
    }
    close(wake[0]);
    pty.watchdogWake = wake[1];
    pty.watchdog = pid;
    return true;
}

// The line goes: the link first, then the pseudo-terminal (this process's ends and the
// watchdog's), so that whoever holds the device sees it hang up and nobody reaches it by its
// name any more. Waits (a bounded time) for the watchdog to have closed its end.
void CloseLine(Pty& pty) {
    RemoveOwnLink(pty);
    close(pty.master);
    close(pty.slave);
    pty.master = pty.slave = -1;
    if (pty.watchdog > 0) {
        close(pty.watchdogWake);
        pty.watchdogWake = -1;
        for (int i = 0; i < 400; ++i) {
            if (waitpid(pty.watchdog, nullptr, WNOHANG) == pty.watchdog) {
                pty.watchdog = -1;
                break;
            }
            usleep(5000);
        }
    }
}

// The pseudo-terminal. The slave side is what the utility opens; it goes raw at once so that
// nothing is echoed or cooked before the utility has set its own modes, and ta-sim keeps it
// open for good, so the line does not hang up while the utility closes and reopens the port
// during the adapter's restarts. False (reported) if it cannot be had.
bool OpenPty(Pty& pty) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        std::fprintf(stderr, "ta-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    const char* name = ptsname(pty.master);
    if (!name) {
        std::fprintf(stderr, "ta-sim: ptsname: %s\n", std::strerror(errno));
        return false;
    }
    pty.slavePath = name;
    pty.slave = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (pty.slave < 0) {
        std::fprintf(stderr, "ta-sim: cannot open %s: %s\n", pty.slavePath.c_str(), std::strerror(errno));
        return false;
    }
    termios tio{};
    if (tcgetattr(pty.slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(pty.slave, TCSANOW, &tio);
    }
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    return true;
}

// Plays the adapter on the pty in real time until the update has ended (and a second has
// passed), the line is unplugged, the time-out or a signal. Closes the line (CloseLine).
void Serve(tasim::TaSim& sim, Pty& pty, int timeoutSec, std::FILE* log, StateKeeper& state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto now = [&] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    };

    std::string pending;  // reply bytes not yet taken by the pty
    std::int64_t endAt = -1;
    bool hungUp = false;
    const std::int64_t deadline = static_cast<std::int64_t>(timeoutSec) * 1000;
    while (!g_stop) {
        const std::int64_t t = now();
        if (t >= deadline) {
            std::fprintf(log, "t=%lld time-out after %d s\n", static_cast<long long>(t), timeoutSec);
            break;
        }
        sim.Advance(t);
        // Saved before any reply that follows from the change goes out.
        state.Save(sim, t);
        if (sim.Unplugged(t)) {
            // The line drops: the utility sees its device go away.
            std::fprintf(log, "t=%lld hanging up the line\n", static_cast<long long>(t));
            CloseLine(pty);
            hungUp = true;
            break;
        }
        pending += sim.Take(t);
        if (!pending.empty()) {
            const ssize_t w = write(pty.master, pending.data(), pending.size());
            if (w > 0) pending.erase(0, static_cast<std::size_t>(w));
        }
        if (endAt < 0 && sim.Finished() && pending.empty() && sim.NextDue() < 0) endAt = t + 1000;
        if (endAt >= 0 && t >= endAt) break;

        // A pty has no CTS line; holding CTS off is played by not taking the utility's bytes, so
        // they back up in the pty as they would in the driver.
        const bool reading = sim.Cts(t);
        pollfd pfd{pty.master, static_cast<short>((reading ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT)), 0};
        int wait = 5;
        if (const std::int64_t due = sim.NextDue(); due >= 0 && due - t < wait) wait = static_cast<int>(std::max<std::int64_t>(0, due - t));
        const int r = poll(&pfd, 1, wait);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (pfd.revents & POLLIN)) {
            char buf[512];
            const ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0) {
                const std::int64_t at = now();
                sim.Receive(at, std::string_view(buf, static_cast<std::size_t>(n)));
                state.Save(sim, at);
                // The utility still talks (the listing read back after the replay): the end waits.
                if (endAt >= 0) endAt = std::max(endAt, at + 1000);
            } else if (n < 0 && errno == EIO) {
                // No slave open (cannot happen while ta-sim holds one, but do not spin on it).
                usleep(5000);
            }
        } else if (r > 0 && (pfd.revents & (POLLHUP | POLLERR))) {
            usleep(5000);
        }
    }
    if (!hungUp) CloseLine(pty);
}

// What the adapter received, and whether that was a complete and correct update: the exit
// status, 0 if so, 1 otherwise.
int Verdict(const tasim::TaSim& sim, const StateKeeper& state, std::FILE* log) {
    // What the utility did wrong, and whether the adapter holds the settings it should hold (its
    // own after an update, those stored after a restore): a setting lost or changed on the way is
    // a failed update even when the utility did its part.
    auto problems = sim.Problems();
    const auto settings = sim.SettingsProblems();
    problems.insert(problems.end(), settings.begin(), settings.end());
    std::fprintf(log, "received: %zu commands, start record %s, payload %zu bytes (crc32 %08X), %zu settings lines replayed\n",
                 sim.Commands().size(), tasim::TaSim::Escape(sim.StartRecord()).c_str(), sim.Payload().size(),
                 static_cast<unsigned>(sim.PayloadCrc32()), sim.Replayed().size());
    for (std::size_t i = 0; i < sim.Replayed().size(); ++i) {
        const auto& l = sim.Replayed()[i];
        std::fprintf(log, "  replay %zu: %s -> %s%s\n", i + 1, tasim::TaSim::Escape(l.bytes).c_str(),
                     l.answer == tasim::Answer::Ok ? "OK" : l.answer == tasim::Answer::Error ? "ERROR" : "no answer",
                     l.resends ? (" (" + std::to_string(l.resends) + " resends)").c_str() : "");
    }
    std::string now;
    for (const auto& l : sim.CurrentSettings()) now += (now.empty() ? "" : " | ") + tasim::TaSim::Escape(l);
    std::fprintf(log, "settings now: %s\n", now.c_str());
    for (const auto& d : settings) std::fprintf(log, "settings differ: %s\n", d.c_str());
    if (!state.path.empty()) {
        if (state.failures == 0) {
            std::fprintf(log, "state in %s: %s\n", state.path.c_str(), Describe(state.saved).c_str());
        } else {
            std::fprintf(log, "state in %s NOT kept: %d writes failed\n", state.path.c_str(), state.failures);
        }
    }
    if (problems.empty() && state.failures == 0) {
        std::fprintf(log, "verdict: update complete\n");
    } else {
        std::fprintf(log, "verdict: update NOT complete\n");
        for (const auto& p : problems) std::fprintf(log, "  - %s\n", p.c_str());
    }
    return problems.empty() && state.failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (const int status = ParseCommandLine(argc, argv, opt); status != kGoOn) return status;

    tasim::Memory memory;
    bool fromState = false;
    if (!opt.statePath.empty()) {
        if (const std::string what = Unkeepable(opt.cfg); !what.empty())
            return Usage("--state: a state file cannot keep the " + what + " (printable ASCII only)");
        std::string why;
        if (!LoadState(opt.statePath, memory, fromState, why)) {
            std::fprintf(stderr, "ta-sim: state file %s refused: %s\n(remove it to start from the configuration)\n",
                         opt.statePath.c_str(), why.c_str());
            return 2;
        }
    }

    std::FILE* log = stdout;
    if (!opt.logPath.empty()) {
        log = std::fopen(opt.logPath.c_str(), "w");
        if (!log) return Usage("cannot write " + opt.logPath);
    }

    // The adapter is powered on and its state file written before the device path is printed:
    // whoever has the path finds the file. Nothing goes to the log before that path either.
    tasim::TaSim sim(opt.cfg);
    if (fromState) sim.PowerOn(memory);
    StateKeeper state;
    state.path = opt.statePath;
    if (!state.path.empty()) {
        if (const std::string e = SaveState(state.path, sim.MemoryNow()); !e.empty()) {
            std::fprintf(stderr, "ta-sim: state file %s: %s\n", state.path.c_str(), e.c_str());
            return 2;
        }
        state.saved = sim.MemoryNow();
        state.everSaved = true;
    }

    Pty pty;
    if (!OpenPty(pty)) return 1;
    if (const std::string& stale = opt.cfg.staleReply; !stale.empty()) {
        // In the line before anyone opens it: what the utility finds there if it does not empty
        // the line's input queue.
        if (write(pty.master, stale.data(), stale.size()) != static_cast<ssize_t>(stale.size())) {
            std::fprintf(stderr, "ta-sim: cannot write the stale reply: %s\n", std::strerror(errno));
            return 1;
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::string shown = pty.slavePath;
    if (!opt.linkPath.empty()) {
        // One name for the adapter's port across restarts of the simulator, as a USB serial
        // adapter keeps its /dev/serial/by-id name.
        struct stat st {};
        if (lstat(opt.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "ta-sim: --link: %s exists and is not a link\n", opt.linkPath.c_str());
                return 2;
            }
            unlink(opt.linkPath.c_str());
        }
        if (symlink(pty.slavePath.c_str(), opt.linkPath.c_str()) != 0) {
            std::fprintf(stderr, "ta-sim: --link %s: %s\n", opt.linkPath.c_str(), std::strerror(errno));
            return 2;
        }
        pty.link = opt.linkPath;
        if (!StartLinkWatchdog(pty)) {
            RemoveOwnLink(pty);
            return 1;
        }
        shown = opt.linkPath;
    }
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
    if (!opt.cfg.staleReply.empty()) {
        std::fprintf(log, "t=0 stale reply waiting in the line: %s\n", tasim::TaSim::Escape(opt.cfg.staleReply).c_str());
        std::fflush(log);
    }
    if (!state.path.empty()) {
        if (fromState) std::fprintf(log, "t=0 state from %s: %s\n", state.path.c_str(), Describe(memory).c_str());
        std::fprintf(log, "t=0 state saved: %s\n", Describe(state.saved).c_str());
        std::fflush(log);
    }

    sim.onEvent = [log](const std::string& line) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    };
    state.log = log;
    Serve(sim, pty, opt.timeoutSec, log, state);

    const int status = Verdict(sim, state, log);
    std::fflush(log);
    if (log != stdout) std::fclose(log);
    return status;
}
