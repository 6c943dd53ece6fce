// The Win32 line settings as plain values.

#include "serial/Win32Config.h"

namespace verup {

bool Win32BaudSupported(int baud) { return baud == 38400 || baud == 115200; }

Win32Config MakeWin32Config(int baud) {
    Win32Config c;
    c.inQueue = 1024;
    c.outQueue = 1024;

    Win32Dcb& d = c.dcb;
    d.BaudRate = static_cast<std::uint32_t>(baud);
    d.fBinary = true;            // Windows supports nothing else
    d.fParity = false;
    d.fOutxCtsFlow = true;       // the loader paces the payload with CTS
    d.fOutxDsrFlow = false;
    d.fDtrControl = win32::kDtrControlEnable;
    d.fDsrSensitivity = false;   // bytes count whatever DSR says
    d.fTXContinueOnXoff = false; // no effect without XON/XOFF input flow
    d.fOutX = false;
    d.fInX = false;
    d.fErrorChar = false;
    d.fNull = true;              // the driver drops received NUL bytes
    d.fRtsControl = win32::kRtsControlHandshake;
    // Errors must not stall reads and writes until someone calls ClearCommError: the poll only
    // calls it for the queue counts.
    d.fAbortOnError = false;
    // A quarter of the 1024-byte input queue each way.
    d.XonLim = 256;
    d.XoffLim = 256;
    d.ByteSize = 8;
    d.Parity = win32::kNoParity;
    d.StopBits = win32::kOneStopBit;
    // Unused without XON/XOFF, but SetCommState refuses a DCB whose two characters are equal.
    d.XonChar = 0x11;
    d.XoffChar = 0x13;

    Win32Timeouts& t = c.timeouts;
    // Reads return at once with what has arrived, possibly nothing.
    t.ReadIntervalTimeout = win32::kMaxDword;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    // A write of n bytes gives up after 1000 + 100 x n ms.
    t.WriteTotalTimeoutMultiplier = 100;
    t.WriteTotalTimeoutConstant = 1000;
    return c;
}

int Win32DropNulBytes(std::uint8_t* data, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (data[i] != 0) data[kept++] = data[i];
    }
    return kept;
}

std::string Win32DevicePath(const std::string& port) {
    if (port.rfind("\\\\.\\", 0) == 0) return port;
    return "\\\\.\\" + port;
}

}  // namespace verup
