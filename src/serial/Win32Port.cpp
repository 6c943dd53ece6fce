// The serial port on Windows.

#include "serial/Win32Port.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "serial/Win32Config.h"

namespace verup {

static_assert(win32::kNoParity == NOPARITY);
static_assert(win32::kOneStopBit == ONESTOPBIT);
static_assert(win32::kDtrControlEnable == DTR_CONTROL_ENABLE);
static_assert(win32::kRtsControlHandshake == RTS_CONTROL_HANDSHAKE);
static_assert(win32::kMaxDword == MAXDWORD);

namespace {

std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* w, int len) {
    if (len <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
    return s;
}

// The system's own text for an error code, in UTF-8 without the trailing line break.
std::string SystemMessage(DWORD err) {
    wchar_t* buf = nullptr;
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    std::string text;
    if (len > 0 && buf != nullptr) {
        int n = static_cast<int>(len);
        while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
        text = Narrow(buf, n);
    }
    if (buf != nullptr) LocalFree(buf);
    if (text.empty()) text = "error " + std::to_string(err);
    return text;
}

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

Win32Port::~Win32Port() { Close(); }

void Win32Port::Fail(const char* op, unsigned long err) const {
    throw PortError(std::string(op) + " " + device_ + ": " + SystemMessage(err));
}

void Win32Port::RequireOpen(const char* op) const {
    if (handle_ == nullptr) throw PortError(std::string(op) + ": " + SystemMessage(ERROR_INVALID_HANDLE));
}

void Win32Port::Open(const std::string& device, int baud) {
    Close();
    device_ = device;
    if (!Win32BaudSupported(baud)) {
        throw PortError("open " + device + ": " + std::to_string(baud) + " bit/s は使用できません");
    }
    const Win32Config cfg = MakeWin32Config(baud);

    // No sharing: the device is ours alone while it is open.
    HANDLE h = CreateFileW(Widen(Win32DevicePath(device)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("open", GetLastError());

    auto give_up = [&](DWORD err) {
        CloseHandle(h);
        Fail("open", err);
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

    handle_ = h;
}

void Win32Port::Close() {
    if (handle_ == nullptr) return;
    PurgeComm(H(handle_), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(H(handle_));
    handle_ = nullptr;
}

void Win32Port::ClearBuffer(bool input, bool output) {
    RequireOpen("clear");
    DWORD flags = 0;
    if (input) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (output) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    if (flags == 0) return;
    if (!PurgeComm(H(handle_), flags)) Fail("clear", GetLastError());
}

int Win32Port::Write(const std::uint8_t* data, int count) {
    RequireOpen("write");
    if (count <= 0) return 0;
    // The write time-outs bound the call; on time-out WriteFile succeeds with fewer bytes.
    DWORD written = 0;
    if (!WriteFile(H(handle_), data, static_cast<DWORD>(count), &written, nullptr)) {
        const DWORD err = GetLastError();
        if (err != ERROR_TIMEOUT && err != ERROR_SEM_TIMEOUT) Fail("write", err);
    }
    return static_cast<int>(written);
}

int Win32Port::Read(std::uint8_t* data, int count) {
    RequireOpen("read");
    if (count <= 0) return 0;
    DWORD got = 0;
    if (!ReadFile(H(handle_), data, static_cast<DWORD>(count), &got, nullptr)) Fail("read", GetLastError());
    return static_cast<int>(got);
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
    unsigned long in = 0, out = 0;
    QueueCounts("output count", in, out);
    return static_cast<int>(out);
}

int Win32Port::Signals() {
    RequireOpen("modem lines");
    DWORD m = 0;
    if (!GetCommModemStatus(H(handle_), &m)) Fail("modem lines", GetLastError());
    int s = 0;
    if (m & MS_CTS_ON) s |= kSigCTS;
    if (m & MS_DSR_ON) s |= kSigDSR;
    if (m & MS_RING_ON) s |= kSigRing;
    if (m & MS_RLSD_ON) s |= kSigRLSD;
    return s;
}

}  // namespace verup
