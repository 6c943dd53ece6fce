// ta-verup-bench: the transfer benchmark. Runs the utility's own main window (offscreen), with
// its real Qt timers and the POSIX backend, through a whole update against ta-sim on a
// pseudo-terminal, and reports the transfer rate against the poll bound of 5,000 B/s (one
// 50-byte block per 10 ms tick), the CPU time the utility used per second of transfer and of
// the restart wait, and its peak memory.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "dialogs/UiFonts.h"
#include "dialogs/VerCheckDlg.h"
#include "serial/PosixPort.h"
#include "support/ChildProcess.h"
#include "update/Engine.h"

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
    const Engine* engine = nullptr;
    Mark transferStart, transferEnd;
    long payloadBytes = 0;
    long expected = 0;

    int Write(const std::uint8_t* data, int count) override {
        const int n = PosixPort::Write(data, count);
        if (engine != nullptr && engine->Comm_phase == 10 && count == 10 && data[0] == 'A') transferStart.Take();
        if (engine != nullptr && engine->Comm_phase == 11) {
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
                 "Runs a whole update against ta-sim and reports the transfer's rate, CPU and memory.\n"
                 "--sim-arg passes ARG on to ta-sim (e.g. --sim-arg --fault --sim-arg cts-busy=75000:30000);\n"
                 "--max-stall-ms fails the run when the window's event loop ever paused longer than MS.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long payload = 200000;
    int baud = 115200;
    std::string taSim = TA_SIM_PATH;
    std::vector<std::string> simArgs;
    long maxStallMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--payload" && i + 1 < argc) payload = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--sim-arg" && i + 1 < argc) simArgs.emplace_back(argv[++i]);
        else if (a == "--max-stall-ms" && i + 1 < argc) maxStallMs = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--baud" && i + 1 < argc) baud = std::atoi(argv[++i]);
        else if (a == "--ta-sim" && i + 1 < argc) taSim = argv[++i];
        else return Usage();
    }
    if (payload <= 0 || (baud != 38400 && baud != 115200)) return Usage();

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
        std::ofstream f(image, std::ios::binary);
        f << h;
        std::uint32_t x = 0x9E3779B9u;
        for (long i = 0; i < payload; ++i) {
            x = x * 1664525u + 1013904223u;
            f.put(static_cast<char>(x >> 24));
        }
    }
    const std::string log = (dir / "ta-sim.log").string();
    std::vector<std::string> args = {"--expect-payload", image, "--log", log, "--restart-delay", "3000",
                                     "--erase-ms", "600", "--timeout", "900"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    test::Child sim = test::Spawn(taSim, args);
    const std::string device = test::FirstLine(sim.out);
    if (device.empty()) {
        std::fprintf(stderr, "ta-sim did not start (%s)\n", taSim.c_str());
        return 1;
    }

    MeasuringPort port;
    port.expected = payload;
    TMain_Form form(port, [] { return std::vector<std::string>{}; });
    port.engine = &form.engine();
    form.FormCreate(QString::fromStdString(image));
    form.SetPortText(QString::fromStdString(device));
    if (baud == 38400) form.findChild<QComboBox*>(QStringLiteral("CBox_bps"))->setCurrentIndex(0);
    form.show();

    // The user: "はい" in the version dialog, OK in the final box.
    std::vector<std::string> boxes;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            d->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        } else if (auto* b = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(b->text().section(QLatin1Char('\n'), 0, 0).toStdString());
            const bool completed = b->windowTitle() == QStringLiteral("完了");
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
        const int phase = form.engine().Comm_phase;
        if (phase == 13) waitStart.Take();
        if (phase >= 14 || (waitStart.set && phase == 0)) waitEnd.Take();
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

    const auto t0 = Clock::now();
    QTimer::singleShot(0, &form, &TMain_Form::Bt_jikkouClick);
    QTimer::singleShot(900000, [] { QCoreApplication::exit(3); });
    const int rc = QApplication::exec();
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    const int simStatus = test::WaitExit(sim, 5000);

    std::printf("update: %s in %.1f s; adapter simulator verdict: %s\n",
                boxes.empty() ? "no final box" : boxes.back().c_str(), total,
                simStatus == 0 ? "complete and correct" : "NOT complete");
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
    std::printf("longest pause of the window's event loop: %ld ms\n", longestPauseMs);
    std::filesystem::remove_all(dir);
    if (maxStallMs > 0 && longestPauseMs > maxStallMs) {
        std::printf("the window paused longer than %ld ms\n", maxStallMs);
        return 1;
    }
    return rc == 0 && simStatus == 0 ? 0 : 1;
}
