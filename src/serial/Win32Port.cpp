// The serial port on Windows.

#include "serial/Win32Port.h"

#include "platform/WideText.h"
#include "platform/WindowsApi.h"

#include <algorithm>
#include <string>
#include <vector>

#include "serial/PortHints.h"
#include "serial/Win32Config.h"

namespace verup {

static_assert(win32::kNoParity == NOPARITY);
static_assert(win32::kOneStopBit == ONESTOPBIT);
static_assert(win32::kDtrControlEnable == DTR_CONTROL_ENABLE);
static_assert(win32::kRtsControlHandshake == RTS_CONTROL_HANDSHAKE);
static_assert(win32::kMaxDword == MAXDWORD);

namespace {

// The read time-outs make every read complete at once; a driver that still keeps one pending
// gets this long before the read is cancelled, so the window's thread never waits on the line.
constexpr DWORD kReadWaitMs = 50;
// How long a cancelled write may take to come back from the driver.
constexpr DWORD kCancelWaitMs = 2000;

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

// The overlapped state of an open port. The write's bytes and its OVERLAPPED belong to the
// driver until the write has ended.
struct Win32Port::Io {
    OVERLAPPED wov{};
    HANDLE wevent = nullptr;
    std::vector<std::uint8_t> out;  // handed over and not yet written: in flight, or cut short
    bool inFlight = false;

    OVERLAPPED rov{};
    HANDLE revent = nullptr;

    ~Io() {
        if (wevent != nullptr) CloseHandle(wevent);
        if (revent != nullptr) CloseHandle(revent);
    }
};

Win32Port::~Win32Port() { Close(); }

void Win32Port::Fail(const char* op, unsigned long err) const {
    const std::string what = std::string(op) + " " + device_ + ": " + Win32SystemMessage(err);
    // A USB adapter pulled out: the handle's device is gone (or the driver aborts every call).
    if (err == ERROR_DEVICE_REMOVED || err == ERROR_BAD_COMMAND || err == ERROR_GEN_FAILURE ||
        err == ERROR_OPERATION_ABORTED || err == ERROR_FILE_NOT_FOUND || err == ERROR_ACCESS_DENIED)
        throw PortError(what, PortError::Kind::Other, hint::kPortLost, hint::LostSaid(device_));
    throw PortError(what, PortError::Kind::Other, {}, hint::FailedSaid(device_));
}

void Win32Port::FailOpen(unsigned long err) const {
    const std::string what = "open " + device_ + ": " + Win32SystemMessage(err);
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            throw PortError(what, PortError::Kind::NotFound, hint::kPortNotFoundWindows, hint::NotFoundSaid(device_));
        case ERROR_ACCESS_DENIED:   // what Windows answers for a COM port another program holds
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            throw PortError(what, PortError::Kind::Busy, hint::kPortBusy, hint::BusySaid(device_));
        default:
            throw PortError(what, PortError::Kind::Other, {}, hint::CannotOpenSaid(device_));
    }
}

void Win32Port::RequireOpen(const char* op) const {
    if (handle_ == nullptr) throw PortError(std::string(op) + ": " + Win32SystemMessage(ERROR_INVALID_HANDLE));
}

void Win32Port::Open(const std::string& device, int baud) {
    Close();
    device_ = device;
    if (!Win32BaudSupported(baud)) {
        throw PortError("open " + device + ": " + std::to_string(baud) + " bit/s は使用できません");
    }
    const Win32Config cfg = MakeWin32Config(baud);
    const std::string path = Win32DevicePath(device);

    // A serial driver refuses a second opener by itself; Wine's ports (pseudo-terminals, ttys)
    // do not, so the port also marks itself with its named object (PortLock) while it is open,
    // unless it holds the object already for the whole run (Lock). Without the object (it could
    // not be made) the driver's own refusal still holds.
    if (!lock_.Covers(device)) openGuard_.Acquire(device);

    // No sharing: the device is ours alone while it is open. Overlapped, so that writes never
    // hold the caller's thread.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        openGuard_.Release();
        FailOpen(err);
    }

    auto give_up = [&](DWORD err) {
        CloseHandle(h);
        openGuard_.Release();
        FailOpen(err);
    };

    // Queue sizes, line settings, time-outs: in this order.
    if (!SetupComm(h, cfg.inQueue, cfg.outQueue)) give_up(GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(h, &dcb)) give_up(GetLastError());
    const Win32Dcb& d = cfg.dcb;
    dcb.BaudRate = d.BaudRate;
    dcb.fBinary = d.fBinary;
    dcb.fParity = d.fParity;
    dcb.fOutxCtsFlow = d.fOutxCtsFlow;
    dcb.fOutxDsrFlow = d.fOutxDsrFlow;
    dcb.fDtrControl = d.fDtrControl;
    dcb.fDsrSensitivity = d.fDsrSensitivity;
    dcb.fTXContinueOnXoff = d.fTXContinueOnXoff;
    dcb.fOutX = d.fOutX;
    dcb.fInX = d.fInX;
    dcb.fErrorChar = d.fErrorChar;
    dcb.fNull = d.fNull;
    dcb.fRtsControl = d.fRtsControl;
    dcb.fAbortOnError = d.fAbortOnError;
    dcb.XonLim = d.XonLim;
    dcb.XoffLim = d.XoffLim;
    dcb.ByteSize = d.ByteSize;
    dcb.Parity = d.Parity;
    dcb.StopBits = d.StopBits;
    dcb.XonChar = d.XonChar;
    dcb.XoffChar = d.XoffChar;
    if (!SetCommState(h, &dcb)) give_up(GetLastError());

    COMMTIMEOUTS to{};
    to.ReadIntervalTimeout = cfg.timeouts.ReadIntervalTimeout;
    to.ReadTotalTimeoutMultiplier = cfg.timeouts.ReadTotalTimeoutMultiplier;
    to.ReadTotalTimeoutConstant = cfg.timeouts.ReadTotalTimeoutConstant;
    to.WriteTotalTimeoutMultiplier = cfg.timeouts.WriteTotalTimeoutMultiplier;
    to.WriteTotalTimeoutConstant = cfg.timeouts.WriteTotalTimeoutConstant;
    if (!SetCommTimeouts(h, &to)) give_up(GetLastError());

    // Whatever waits in the input queue arrived before this open: a late reply to an earlier
    // run, or noise from before the line had its settings. Emptied last, after the settings.
    if (!PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR)) give_up(GetLastError());

    Io* io = new Io;
    io->wevent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    io->revent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (io->wevent == nullptr || io->revent == nullptr) {
        const DWORD err = GetLastError();
        delete io;
        give_up(err);
    }

    handle_ = h;
    io_ = io;
    handOver_ = cfg.outQueue;
}

void Win32Port::Close() {
    if (handle_ == nullptr) return;
    // Cancelled first and waited for: the write's bytes and OVERLAPPED are freed only once the
    // driver has let go of them.
    bool writeEnded = true;
    if (io_->inFlight) {
        CancelIoEx(H(handle_), &io_->wov);
        writeEnded = WaitForSingleObject(io_->wevent, kCancelWaitMs) == WAIT_OBJECT_0;
    }
    PurgeComm(H(handle_), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(H(handle_));
    handle_ = nullptr;
    // A driver that never gives the write back could still write into its OVERLAPPED and signal
    // its event: both are left allocated for good then.
    if (writeEnded) delete io_;
    io_ = nullptr;
    openGuard_.Release();
}

void Win32Port::AbortWrite() {
    if (io_->inFlight) {
        CancelIoEx(H(handle_), &io_->wov);  // fails with ERROR_NOT_FOUND if it has just ended
        if (WaitForSingleObject(io_->wevent, kCancelWaitMs) != WAIT_OBJECT_0) Fail("clear", WAIT_TIMEOUT);
        DWORD done = 0;
        GetOverlappedResult(H(handle_), &io_->wov, &done, FALSE);
        io_->inFlight = false;
    }
    io_->out.clear();
}

void Win32Port::ClearBuffer(bool input, bool output) {
    RequireOpen("clear");
    DWORD flags = 0;
    if (input) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (output) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    if (flags == 0) return;
    if (!PurgeComm(H(handle_), flags)) Fail("clear", GetLastError());
    // PURGE_TXABORT ends the write in flight on Windows; Wine needs the cancel.
    if (output) AbortWrite();
}

void Win32Port::IssueWrite(const char* op) {
    Io& io = *io_;
    ResetEvent(io.wevent);
    io.wov = OVERLAPPED{};
    io.wov.hEvent = io.wevent;
    if (WriteFile(H(handle_), io.out.data(), static_cast<DWORD>(io.out.size()), nullptr, &io.wov)) {
        // Done at once (the driver had room for all of it, or its time-out cut it short).
        DWORD done = 0;
        GetOverlappedResult(H(handle_), &io.wov, &done, FALSE);
        io.out.erase(io.out.begin(), io.out.begin() + std::min<std::size_t>(done, io.out.size()));
        return;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_IO_PENDING) {
        io.inFlight = true;
        return;
    }
    io.out.clear();
    Fail(op, err);
}

void Win32Port::SettleWrite(const char* op) {
    Io& io = *io_;
    if (io.inFlight) {
        DWORD done = 0;
        if (!GetOverlappedResult(H(handle_), &io.wov, &done, FALSE)) {
            const DWORD err = GetLastError();
            if (err == ERROR_IO_INCOMPLETE) return;
            io.inFlight = false;
            // The write time-out (1000 ms + 100 ms per byte, CTS held off) ends a write early;
            // every other ending is a failure of the port.
            if (err != ERROR_TIMEOUT && err != ERROR_SEM_TIMEOUT) {
                io.out.clear();
                Fail(op, err);
            }
        }
        io.inFlight = false;
        io.out.erase(io.out.begin(), io.out.begin() + std::min<std::size_t>(done, io.out.size()));
    }
    // What a time-out left unsent goes out again, before anything new.
    if (!io.out.empty()) IssueWrite(op);
}

int Win32Port::Write(const std::uint8_t* data, int count) {
    RequireOpen("write");
    if (count <= 0) return 0;
    SettleWrite("write");
    if (io_->inFlight || !io_->out.empty()) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), handOver_);
    io_->out.assign(data, data + n);
    IssueWrite("write");
    return static_cast<int>(n);
}

int Win32Port::Read(std::uint8_t* data, int count) {
    RequireOpen("read");
    if (count <= 0) return 0;
    Io& io = *io_;
    ResetEvent(io.revent);
    io.rov = OVERLAPPED{};
    io.rov.hEvent = io.revent;
    DWORD got = 0;
    if (!ReadFile(H(handle_), data, static_cast<DWORD>(count), nullptr, &io.rov)) {
        DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) Fail("read", err);
        if (WaitForSingleObject(io.revent, kReadWaitMs) != WAIT_OBJECT_0) CancelIoEx(H(handle_), &io.rov);
        // Waits only for the cancel to come back; data must not be written to after we return.
        if (!GetOverlappedResult(H(handle_), &io.rov, &got, TRUE)) {
            err = GetLastError();
            if (err != ERROR_OPERATION_ABORTED) Fail("read", err);
        }
    } else {
        GetOverlappedResult(H(handle_), &io.rov, &got, FALSE);
    }
    return Win32DropNulBytes(data, static_cast<int>(got));
}

void Win32Port::QueueCounts(const char* op, unsigned long& in, unsigned long& out) {
    RequireOpen(op);
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(H(handle_), &errors, &stat)) Fail(op, GetLastError());
    in = stat.cbInQue;
    out = stat.cbOutQue;
}

int Win32Port::InputCount() {
    unsigned long in = 0, out = 0;
    QueueCounts("input count", in, out);
    return static_cast<int>(in);
}

int Win32Port::OutputCount() {
    RequireOpen("output count");
    SettleWrite("output count");
    unsigned long in = 0, out = 0;
    QueueCounts("output count", in, out);
    return static_cast<int>(std::max<unsigned long>(out, io_->out.size()));
}

int Win32Port::Signals() {
    RequireOpen("modem lines");
    DWORD m = 0;
    if (!GetCommModemStatus(H(handle_), &m)) {
        const DWORD err = GetLastError();
        // No modem lines at all: such a line works only with CTS and DSR taken as on, as the
        // POSIX backend takes them for a pseudo-terminal.
        if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) return kSigCTS | kSigDSR;
        Fail("modem lines", err);
    }
    int s = 0;
    if (m & MS_CTS_ON) s |= kSigCTS;
    if (m & MS_DSR_ON) s |= kSigDSR;
    if (m & MS_RING_ON) s |= kSigRing;
    if (m & MS_RLSD_ON) s |= kSigRLSD;
    return s;
}

}  // namespace verup
