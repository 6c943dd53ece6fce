#pragma once
// The line settings the Win32 backend applies, as plain values that build and can be checked on
// every platform. Win32Port copies them into the system's DCB and COMMTIMEOUTS; the constants
// below carry the Windows values (Win32Port checks them against <windows.h> at compile time).

#include <cstdint>
#include <string>

namespace verup {

namespace win32 {
inline constexpr std::uint8_t kNoParity = 0;            // NOPARITY
inline constexpr std::uint8_t kOneStopBit = 0;          // ONESTOPBIT
inline constexpr std::uint32_t kDtrControlEnable = 1;   // DTR_CONTROL_ENABLE
inline constexpr std::uint32_t kRtsControlHandshake = 2;  // RTS_CONTROL_HANDSHAKE
inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu; // MAXDWORD
}  // namespace win32

// The DCB fields the port sets; every other field keeps what GetCommState returned.
struct Win32Dcb {
    std::uint32_t BaudRate = 0;
    bool fBinary = false;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    std::uint32_t fDtrControl = 0;
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;
    std::uint32_t fRtsControl = 0;
    bool fAbortOnError = false;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
};

struct Win32Timeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

struct Win32Config {
    std::uint32_t inQueue = 0;   // SetupComm's recommended queue sizes
    std::uint32_t outQueue = 0;
    Win32Dcb dcb;
    Win32Timeouts timeouts;
};

// Whether the line can run at baud (38400 or 115200 bit/s).
bool Win32BaudSupported(int baud);
// The whole configuration for a line at baud; the caller checks Win32BaudSupported first.
Win32Config MakeWin32Config(int baud);
// Removes the NUL bytes from the count bytes at data, keeping the order of the others; returns how
// many are left. fNull asks the driver to drop received NULs, but not every driver does (Wine's
// does not), and the update run must never see one.
int Win32DropNulBytes(std::uint8_t* data, int count);
// "COM5" -> "\\.\COM5", so that COM10 and above open like the others. A name already in the
// device namespace is kept.
std::string Win32DevicePath(const std::string& port);

}  // namespace verup
