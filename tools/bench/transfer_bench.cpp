// ta-verup-bench: the transfer benchmark. Runs the utility's own main window (offscreen), with
// its real Qt timers and the POSIX backend, through a whole update against ta-sim on a
// pseudo-terminal, and reports the transfer rate against the poll bound of 5,000 B/s (one
// 50-byte block per 10 ms tick), the CPU time the utility used per second of transfer and of
// the restart wait, and its peak memory. With --runs N it is the soak: N updates one after the
// other in the same window, each against a fresh ta-sim and after one not counted that fills the
// trace, with the process's open descriptors, resident memory and the trace's size after each.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/QtView.h"
#include "dialogs/UiFonts.h"
#include "dialogs/VerCheckDlg.h"
#include "serial/PosixPort.h"
#include "process/ChildProcess.h"
#include "process/ProcessFigures.h"
#include "update/Run.h"

using namespace verup;
using verup::app::TMain_Form;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Mark {
    Clock::time_point at{};
    double cpu = 0;
    bool set = false;
    void Take() {
        if (set) return;
        at = Clock::now();
        cpu = CpuSeconds();
        set = true;
    }
};

double Seconds(const Mark& a, const Mark& b) { return std::chrono::duration<double>(b.at - a.at).count(); }

// The real port, with a look at what goes through it: the start record opens the transfer,
// the last payload block closes it.
class MeasuringPort : public PosixPort {
public:
    const Run* run = nullptr;
    Mark transferStart, transferEnd;
    long payloadBytes = 0;
    long expected = 0;

    // A new run: nothing seen yet.
    void Reset() {
        transferStart = {};
        transferEnd = {};
        payloadBytes = 0;
    }

    int Write(const std::uint8_t* data, int count) override {
        const int n = PosixPort::Write(data, count);
        const Stage stage = run != nullptr ? run->Snapshot().stage : Stage::Idle;
        if (stage == Stage::WaitingForLoader && count == 10 && data[0] == 'A') transferStart.Take();
        if (stage == Stage::Transferring) {
            payloadBytes += n;  // what the line took; the rest goes on a later tick
            if (payloadBytes >= expected) transferEnd.Take();
        }
        return n;
    }
};

int Usage() {
    std::fprintf(stderr,
                 "Usage: ta-verup-bench [--payload BYTES] [--baud 38400|115200] [--ta-sim PATH]\n"
                 "                      [--sim-arg ARG]... [--max-stall-ms MS]\n"
                 "                      [--runs N] [--rss-tolerance-kib KIB]\n"
                 "Runs a whole update against ta-sim and reports the transfer's rate, CPU and memory.\n"
                 "--sim-arg passes ARG on to ta-sim (e.g. --sim-arg --fault --sim-arg cts-busy=75000:30000);\n"
                 "--max-stall-ms fails the run when the window's event loop ever paused longer than MS.\n"
                 "--runs N (N > 1) is the soak: N updates one after the other in the same window, each\n"
                 "against a fresh ta-sim, after one not counted whose trace is copied into the trace up to\n"
                 "its bound; the open descriptors, resident memory and the trace's size after each. It fails\n"
                 "unless every update is complete and correct, the trace stays at its bound, the descriptors\n"
                 "after the last equal those after the first and resident memory grew by at most KIB\n"
                 "(default 1024) after the first.\n");
    return 2;
}

// One update run, as the user and the simulator saw it.
struct RunResult {
    int loop = -1;                   // the event loop's end: 0 after the window's program-end request
    int exitRequests = 0;            // program-end requests the window made during the run
    int simStatus = -1;              // ta-sim's exit status: 0 when it judged the update complete and correct
    std::vector<std::string> boxes;  // first lines of the message boxes shown
    bool completed = false;          // the last box was the one titled "完了"
    double seconds = 0;
    long longestPauseMs = 0;
    std::string simLog;

    bool CompleteAndCorrect() const {
        return loop == 0 && exitRequests == 1 && completed && boxes.size() == 1 && simStatus == 0;
    }
    const char* FinalBox() const { return boxes.empty() ? "no final box" : boxes.back().c_str(); }
};

// The process after a run.
struct Figures {
    int fds = 0;
    long rssKiB = 0;
    std::size_t heap = 0;
    long trace = 0;  // characters in the hidden trace (Memo2)

    static Figures Take(const TMain_Form& form) {
        // Objects the run handed to deleteLater go first: they are gone by the next run anyway.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return {test::OpenDescriptors(), test::ResidentKiB(), test::HeapInUse(),
                static_cast<long>(form.Memo2()->toPlainText().size())};
    }
};

void PrintTail(const std::string& path, std::size_t lines) {
    std::ifstream f(path);
    std::deque<std::string> tail;
    for (std::string l; std::getline(f, l);) {
        tail.push_back(l);
        if (tail.size() > lines) tail.pop_front();
    }
    std::printf("ta-sim's log (%s), its last lines:\n", path.c_str());
    for (const auto& l : tail) std::printf("  %s\n", l.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    long payload = 200000;
    int baud = 115200;
    std::string taSim = TA_SIM_PATH;
    std::vector<std::string> simArgs;
    long maxStallMs = 0;
    int runs = 1;
    long rssToleranceKiB = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--payload" && i + 1 < argc) payload = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--sim-arg" && i + 1 < argc) simArgs.emplace_back(argv[++i]);
        else if (a == "--max-stall-ms" && i + 1 < argc) maxStallMs = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--baud" && i + 1 < argc) baud = std::atoi(argv[++i]);
        else if (a == "--ta-sim" && i + 1 < argc) taSim = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--rss-tolerance-kib" && i + 1 < argc) rssToleranceKiB = std::strtol(argv[++i], nullptr, 10);
        else return Usage();
    }
    if (payload <= 0 || (baud != 38400 && baud != 115200) || runs < 1 || rssToleranceKiB < 0) return Usage();
    const bool soak = runs > 1;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ui::InstallFontSubstitutions();

    // The image: a header and `payload` pseudo-random bytes.
    const auto dir = std::filesystem::temp_directory_path() / ("verup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string image = (dir / "RV230_211.BIN").string();
    {
        std::string h = "2.11 RV230";
        h.resize(16, '\0');
        h += "00010000";
        std::uint32_t x = 0x9E3779B9u;
        for (long i = 0; i < payload; ++i) {
            x = x * 1664525u + 1013904223u;
            h.push_back(static_cast<char>(x >> 24));
        }
        std::ofstream f(image, std::ios::binary);
        f << h;
        // Its digest beside it, as a download carries it: the run checks the image against it.
        std::ofstream(dir / "SHA256SUMS")
            << QCryptographicHash::hash(QByteArray(h.data(), static_cast<qsizetype>(h.size())), QCryptographicHash::Sha256)
                   .toHex()
                   .toStdString()
            << "  RV230_211.BIN\n";
    }

    MeasuringPort port;
    port.expected = payload;
    TMain_Form form(port, [] { return std::vector<std::string>{}; });
    port.run = &form.run();
    // The settings backup and the run log go to the benchmark's own folder, not the user's.
    form.run().SetDataFolder(dir / "data");
    form.FormCreate(QString::fromStdString(image));
    if (baud == 38400) form.findChild<QComboBox*>(QStringLiteral("CBox_bps"))->setCurrentIndex(0);
    // The window asks for the program's end after "完了": here that ends the run's event loop, and
    // the process goes on to the next run in the same window.
    int exitRequests = 0;
    form.exitAction = [&exitRequests] {
        ++exitRequests;
        QCoreApplication::exit(0);
    };
    form.show();

    // The user: "はい" in the version dialog, OK in the final box.
    std::vector<std::string> boxes;
    bool completed = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            d->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        } else if (auto* b = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(b->text().section(QLatin1Char('\n'), 0, 0).toStdString());
            completed = b->windowTitle() == QStringLiteral("完了");
            b->accept();
            // Any other box ends the run but not the program: stop here instead of waiting.
            if (!completed) QCoreApplication::exit(4);
        }
    });
    user.start(50);

    // The restart wait, seen from outside at a coarse pace that costs nothing.
    Mark waitStart, waitEnd;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Stage stage = form.run().Snapshot().stage;
        if (stage == Stage::RestartingAfterLoad) waitStart.Take();
        if (stage >= Stage::CheckingNewVersion || (waitStart.set && stage == Stage::Idle)) waitEnd.Take();
    });
    watch.start(250);

    // Does the window keep answering? The longest pause between two turns of its event loop,
    // seen by a 20 ms timer.
    long longestPauseMs = 0;
    Clock::time_point lastTurn = Clock::now();
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestPauseMs = std::max<long>(
            longestPauseMs, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTurn).count()));
        lastTurn = now;
    });
    pulse.start(20);

    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });

    // One whole update against a fresh ta-sim: "実行", and the event loop until the window asks
    // for the program's end (or a box other than "完了", or 15 minutes).
    auto runOnce = [&](int run) {
        RunResult r;
        r.simLog = (dir / ("ta-sim-" + std::to_string(run) + ".log")).string();
        std::vector<std::string> args = {"--expect-payload", image, "--log", r.simLog, "--restart-delay", "3000",
                                         "--erase-ms", "600", "--timeout", "900"};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        test::Child sim = test::Spawn(taSim, args);
        const std::string device = test::FirstLine(sim.out);
        if (device.empty()) {
            std::fprintf(stderr, "ta-sim did not start (%s)\n", taSim.c_str());
            test::WaitExit(sim, 1000);
            return r;
        }
        form.SetPortText(QString::fromStdString(device));
        port.Reset();
        waitStart = {};
        waitEnd = {};
        boxes.clear();
        completed = false;
        exitRequests = 0;
        longestPauseMs = 0;
        lastTurn = Clock::now();

        const auto t0 = Clock::now();
        guard.start(900000);
        QTimer::singleShot(0, &form, &TMain_Form::Bt_jikkouClick);
        r.loop = QApplication::exec();
        guard.stop();
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        r.simStatus = test::WaitExit(sim, 5000);
        r.exitRequests = exitRequests;
        r.boxes = boxes;
        r.completed = completed;
        r.longestPauseMs = longestPauseMs;
        return r;
    };

    if (!soak) {
        const RunResult r = runOnce(1);
        std::printf("update: %s in %.1f s; adapter simulator verdict: %s\n", r.FinalBox(), r.seconds,
                    r.simStatus == 0 ? "complete and correct" : "NOT complete");
        if (!port.transferStart.set || !port.transferEnd.set) {
            std::printf("transfer: did not complete\n");
            return 1;
        }
        const double secs = Seconds(port.transferStart, port.transferEnd);
        const double rate = static_cast<double>(payload) / secs;
        std::printf("transfer: %ld bytes at %d bit/s in %.2f s = %.0f B/s, %.1f %% of the 5,000 B/s poll bound\n",
                    payload, baud, secs, rate, rate / 50.0);
        std::printf("CPU while transferring: %.2f %% of one core\n",
                    100.0 * (port.transferEnd.cpu - port.transferStart.cpu) / secs);
        if (waitStart.set && waitEnd.set) {
            std::printf("CPU while waiting for the restart (%.1f s): %.2f %% of one core\n", Seconds(waitStart, waitEnd),
                        100.0 * (waitEnd.cpu - waitStart.cpu) / Seconds(waitStart, waitEnd));
        }
        std::printf("peak memory (max RSS): %.1f MiB\n", static_cast<double>(PeakRssKiB()) / 1024.0);
        std::printf("longest pause of the window's event loop: %ld ms\n", r.longestPauseMs);
        std::filesystem::remove_all(dir);
        if (maxStallMs > 0 && r.longestPauseMs > maxStallMs) {
            std::printf("the window paused longer than %ld ms\n", maxStallMs);
            return 1;
        }
        return r.loop == 0 && r.simStatus == 0 ? 0 : 1;
    }

    // The soak. First an update that is not counted: the trace it leaves is then copied into the
    // trace again and again up to its bound, so that the counted updates run as after a long
    // session. Each pushes out as much as it adds, text of the same shape, so that the trace's
    // growth up to its bound (a few hundred characters and some tens of KiB of text layout an
    // update) is not taken for a leak, and the bound is seen to hold.
    std::printf("soak: %d updates of %ld payload bytes at %d bit/s in one window, each against a fresh ta-sim\n", runs,
                payload, baud);
    const auto warmUpStart = Clock::now();
    {
        const RunResult r = runOnce(0);
        const long own = static_cast<long>(form.Memo2()->toPlainText().size());
        std::printf("warm-up (not counted): %s in %.1f s, adapter simulator verdict: %s; it left %ld characters in "
                    "the trace\n",
                    r.FinalBox(), r.seconds, r.simStatus == 0 ? "complete and correct" : "NOT complete", own);
        if (!r.CompleteAndCorrect() || own == 0) {
            std::printf("the warm-up was not a complete and correct update that left a trace\n");
            PrintTail(r.simLog, 30);
            std::printf("the run's files are kept in %s\n", dir.string().c_str());
            return 1;
        }
        const std::string text = form.Memo2()->toPlainText().toStdString();
        while (form.Memo2()->toPlainText().size() < app::QtView::kTraceLimit)
            form.view().Trace({TraceEntry::Kind::Failure, text, 0});
        std::filesystem::remove(r.simLog);
    }
    const auto soakStart = Clock::now();
    Figures first, last;
    long longestPauseAll = 0;
    int good = 0;
    bool failed = false;
    for (int run = 1; run <= runs; ++run) {
        const RunResult r = runOnce(run);
        const Figures f = Figures::Take(form);
        if (run == 1) first = f;
        last = f;
        longestPauseAll = std::max(longestPauseAll, r.longestPauseMs);
        std::printf("run %2d/%d: %s in %.1f s, adapter simulator verdict: %s; descriptors %d, VmRSS %ld KiB, "
                    "heap in use %zu bytes, trace %ld characters\n",
                    run, runs, r.FinalBox(), r.seconds,
                    r.simStatus == 0 ? "complete and correct" : "NOT complete", f.fds, f.rssKiB, f.heap, f.trace);
        std::fflush(stdout);
        if (!r.CompleteAndCorrect()) {
            std::printf("run %d was not a complete and correct update (event loop ended with %d, %d program-end "
                        "requests, %zu boxes)\n",
                        run, r.loop, r.exitRequests, r.boxes.size());
            PrintTail(r.simLog, 30);
            failed = true;
            break;
        }
        ++good;
        if (f.trace != app::QtView::kTraceLimit) {
            std::printf("the trace holds %ld characters instead of its bound of %d\n", f.trace, app::QtView::kTraceLimit);
            failed = true;
            break;
        }
        std::filesystem::remove(r.simLog);
    }
    const double total = std::chrono::duration<double>(Clock::now() - soakStart).count();
    const double wall = std::chrono::duration<double>(Clock::now() - warmUpStart).count();
    std::printf("soak: %d of %d updates complete and correct in %.1f s (%.1f s each; %.1f s with the warm-up); "
                "open descriptors %d after the first, %d after the last; VmRSS %ld KiB after the first, %ld KiB after "
                "the last (tolerance %ld KiB); heap in use (%s) %zu bytes after the first, %zu after the last; trace "
                "%ld characters after the first, %ld after the last (bound %d); longest pause of the window's event "
                "loop %ld ms\n",
                good, runs, total, total / runs, wall, first.fds, last.fds, first.rssKiB, last.rssKiB, rssToleranceKiB,
                test::HeapInUseName(), first.heap, last.heap, first.trace, last.trace, app::QtView::kTraceLimit,
                longestPauseAll);
    if (!failed && (first.fds < 0 || last.fds != first.fds)) {
        std::printf("the open descriptors changed: %d after the first run, %d after the last\n", first.fds, last.fds);
        failed = true;
    }
    if (!failed && (first.rssKiB < 0 || last.rssKiB > first.rssKiB + rssToleranceKiB)) {
        std::printf("resident memory grew by %ld KiB after the first run, more than %ld KiB\n",
                    last.rssKiB - first.rssKiB, rssToleranceKiB);
        failed = true;
    }
    if (!failed && maxStallMs > 0 && longestPauseAll > maxStallMs) {
        std::printf("the window paused longer than %ld ms\n", maxStallMs);
        failed = true;
    }
    if (!failed) std::filesystem::remove_all(dir);
    else std::printf("the run's files are kept in %s\n", dir.string().c_str());
    return failed ? 1 : 0;
}
