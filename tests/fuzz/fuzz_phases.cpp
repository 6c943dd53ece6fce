// libFuzzer harness: each phase's handling of a receive buffer. The first byte picks the phase
// (identification, version, listing, restart, loader prompt and confirmation, erase, "COM",
// LOADERR, LOADCOMP, the restart waits, the new version, the replay) and the run record's
// flags; the rest is what the adapter sent. The engine runs with a port that takes everything,
// timers that only remember and a view that records nothing; a tick of the phase driver, then a
// response time-out, must neither crash nor break the run record.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "update/Engine.h"

namespace {

using namespace verup;

class NullPort : public Port {
public:
    void Open(const std::string&, int) override { open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void ClearBuffer(bool, bool) override {}
    int Write(const std::uint8_t*, int count) override { return count; }
    int Read(std::uint8_t*, int) override { return 0; }
    int InputCount() override { return 0; }
    int OutputCount() override { return 0; }
    int Signals() override { return kSigCTS | kSigDSR; }

private:
    bool open_ = false;
};

class NullTimers : public Timers {
public:
    void SetInterval(TimerId id, int ms) override { ms_[static_cast<int>(id)] = ms; }
    int Interval(TimerId id) const override { return ms_[static_cast<int>(id)]; }

private:
    int ms_[3] = {0, 0, 0};
};

class NullView : public View {
public:
    void ProgressChanged(const ProgressReport&) override {}
    bool Ask(const Question&) override { return true; }  // asked, and never answered
    void Withdraw(QuestionKind) override {}
    void RunStarted() override {}
    void RunEnded(const RunEnd&) override {}
};

void CheckRecord(const Engine& e) {
    if (e.Recv_cnt < 0 || e.Recv_cnt > e.Rbuf_maxlen) std::abort();
    if (e.Rbuf[e.Recv_cnt] != 0) std::abort();
    if (e.Val_recvcnt < 0 || static_cast<std::size_t>(e.Val_recvcnt) > e.Valbuf.size() - 1) std::abort();
    if (e.Comm_phase < 0 || e.Comm_phase > kPhaseReplay) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    NullPort port;
    NullTimers timers;
    NullView view;
    Engine e(port, timers, view);
    e.FormCreate();
    const std::uint8_t sel = data[0];
    const int phase = 1 + sel % 15;
    e.Comm1_Port = "/dev/null";
    e.Comm1Open();
    e.Comm_phase = phase;
    e.Ta_id = (sel & 0x10) ? "RV230" : "";
    e.Ta_ver = (sel & 0x20) ? "0.05" : "2.10";
    e.Bpg_id = "RV230";
    e.Bpg_ver = "2.11";
    e.DoubleFW_flag = (sel & 0x40) ? 1 : 0;
    e.Send_retrycnt = (sel & 0x80) ? 1 : 0;
    if (phase == kPhaseReplay) {
        // A stored listing to replay: the run's own.
        const char* l = "ATE0M1Q0V1\r\nATS0=1\r\nAT&W\rAT\\T99\r";
        e.Val_recvcnt = static_cast<std::int32_t>(std::strlen(l));
        std::memcpy(e.Valbuf.data(), l, static_cast<std::size_t>(e.Val_recvcnt));
        e.Val_sendcnt = 12;
        e.ConfRestor_flag = 1;
    }
    if (phase == kPhaseCaptureSettings) {
        e.Rbuf = e.Valbuf.data();
        e.Rbuf_maxlen = kValbufLimit;
        e.Val_recvcnt = 5;
    }
    if (phase == kPhaseStartRecord || phase == kPhaseTransfer) e.Bpg_file.Assign(std::vector<std::uint8_t>(100, 0x55));
    // The received bytes, as the line poll leaves them (NUL bytes never arrive).
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) continue;
        e.Rbuf[e.Recv_cnt] = data[i];
        if (++e.Recv_cnt > e.Rbuf_maxlen) e.Recv_cnt = e.Rbuf_maxlen;
    }
    e.Rbuf[e.Recv_cnt] = 0;
    e.OnTimer(TimerId::Timer2);
    CheckRecord(e);
    e.OnTimer(TimerId::Timer1);
    e.OnTimer(TimerId::Timer2);
    CheckRecord(e);
    e.OnTimer(TimerId::Tm_timeout);
    CheckRecord(e);
    return 0;
}
