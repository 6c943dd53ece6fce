#include "cli/Commands.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Ports.h"
#include "cli/Presenter.h"
#include "diagnose/Diagnose.h"
#include "platform/KeepAwake.h"
#include "serial/SystemPort.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace verup::cli {

namespace {

using diagnose::Finding;
using diagnose::Status;

// Whether the system reports the device's modem lines (a pseudo-terminal has none; the port
// then stands in CTS and DSR as on, so that a run is not held up).
bool ModemLinesReported(const std::string& port) {
#ifdef _WIN32
    (void)port;
    return true;
#else
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    int m = 0;
    const bool reported = ::ioctl(fd, TIOCMGET, &m) == 0;
    ::close(fd);
    return reported;
#endif
}

// The line as a run uses it: the modem lines while the port is open, then the run's first
// command and the identification, at 115,200 bit/s and, without an answer, at 38,400.
Finding CheckLine(const std::string& port, bool& interrupted) {
    int signals = -1;
    try {
        std::unique_ptr<Port> p = MakeSystemPort();
        p->Open(port, 115200);
        signals = p->Signals();
        p->Close();
    } catch (const PortError& e) {
        return {"line", Status::Problem, e.said().empty() ? std::string("ポートを開けません: ") + e.what() : e.said() + " (" + e.what() + ")",
                e.hint()};
    }
    const bool reported = ModemLinesReported(port);
    const bool cts = !reported || (signals & kSigCTS) != 0;
    const std::string lines = !reported ? std::string("モデム信号線の状態はシステムから読めません") : std::string("CTS ") + (cts ? "オン" : "オフ") + "、DSR " +
                              ((signals & kSigDSR) ? "オン" : "オフ") + "、DCD " + ((signals & kSigRLSD) ? "オン" : "オフ");
    for (const int speed : {115200, 38400}) {
        const Probe a = ProbePort(port, speed, interrupted);
        // Ctrl-C: the line was not heard out, which says nothing about the adapter.
        if (interrupted) return {"line", Status::Skipped, "中断したため、回線は調べ終えていません", {}};
        if (a.product.empty()) continue;
        const std::string said = "本機が応答しました: " + a.product + " " + a.version + " (" + std::to_string(speed) +
                                 " bit/s、" + lines + ")";
        if (!cts) {
            // The transfer is paced by CTS: a cable without that line stalls it.
            return {"line", Status::Warning, said + "。CTS が一度もオンになりません",
                    "CTS の線のあるケーブル (RTS/CTS フロー制御に対応したもの) を使ってください"};
        }
        return {"line", Status::Ok, said, {}};
    }
    return {"line", Status::Problem, "応答がありません (115200 bit/s と 38400 bit/s、" + lines + ")",
            "本機の電源、ケーブル、ポートの名前を確かめてください"};
}

}  // namespace

int Doctor(Output& out, const DoctorOptions& options) {
    const diagnose::Host host = diagnose::Host::ForThisProgram();
    const std::vector<std::string> ports = options.port.empty() ? OfferedPorts() : std::vector<std::string>{options.port};
    DoctorFindings found;
    found.portNamed = !options.port.empty();
    for (const std::string& port : ports) {
        std::vector<Finding> findings = diagnose::CheckPort(port, host);
        if (!options.port.empty()) {
            // Only a free port that this user can open is spoken to.
            bool usable = true;
            for (const Finding& f : findings)
                if (f.status == Status::Problem && (f.id == "device" || f.id == "access" || f.id == "held" || f.id == "driver"))
                    usable = false;
            findings.push_back(usable ? CheckLine(port, found.interrupted)
                                      : Finding{"line", Status::Skipped, "ポートが使えないため、回線は調べません", {}});
        }
        found.ports.push_back({port, findings});
    }
    if (found.interrupted) {
        Presenter(out).Show(found);
        return kExitInterrupted;
    }
    // The computer's power, once for the host: a laptop on its battery may sleep or go flat
    // during an update (a warning, not a problem).
    if (const auto battery = platform::SystemKeepAwake()->OnBattery(); battery && !found.ports.empty()) {
        found.ports.front().findings.push_back(
            *battery ? Finding{"power", Status::Warning, "パソコンがバッテリーで動いています",
                               "バージョンアップの前に AC アダプターをつないでください"}
                     : Finding{"power", Status::Ok, "パソコンは AC 電源で動いています", {}});
    }
    Presenter(out).Show(found);
    return found.Problem() ? kExitProblemFound : kExitDone;
}

}  // namespace verup::cli
