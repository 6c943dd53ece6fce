// The Win32 line settings, checked field by field on every platform.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/Win32Config.h"

namespace verup {
namespace {

// Runs the same checks for both speeds, because only BaudRate may depend on the argument; a field
// that changed with the speed would fail in one pass, and SCOPED_TRACE says which.
TEST(Win32Config, EveryDcbFieldAndTimeOut) {
    for (int baud : {38400, 115200}) {
        SCOPED_TRACE(baud);
        ASSERT_TRUE(Win32BaudSupported(baud));
        const Win32Config c = MakeWin32Config(baud);
        EXPECT_EQ(c.inQueue, 1024u);
        EXPECT_EQ(c.outQueue, 1024u);

        const Win32Dcb& d = c.dcb;
        EXPECT_EQ(d.BaudRate, static_cast<std::uint32_t>(baud));
        EXPECT_TRUE(d.fBinary);
        EXPECT_FALSE(d.fParity);
        EXPECT_TRUE(d.fOutxCtsFlow);
        EXPECT_FALSE(d.fOutxDsrFlow);
        EXPECT_EQ(d.fDtrControl, 1u);   // DTR_CONTROL_ENABLE
        EXPECT_FALSE(d.fDsrSensitivity);
        EXPECT_FALSE(d.fTXContinueOnXoff);
        EXPECT_FALSE(d.fOutX);
        EXPECT_FALSE(d.fInX);
        EXPECT_FALSE(d.fErrorChar);
        EXPECT_TRUE(d.fNull);
        EXPECT_EQ(d.fRtsControl, 2u);   // RTS_CONTROL_HANDSHAKE
        EXPECT_FALSE(d.fAbortOnError);
        EXPECT_EQ(d.XonLim, 256);
        EXPECT_EQ(d.XoffLim, 256);
        EXPECT_EQ(d.ByteSize, 8);
        EXPECT_EQ(d.Parity, 0);         // NOPARITY
        EXPECT_EQ(d.StopBits, 0);       // ONESTOPBIT
        EXPECT_EQ(d.XonChar, 0x11);
        EXPECT_EQ(d.XoffChar, 0x13);

        const Win32Timeouts& t = c.timeouts;
        EXPECT_EQ(t.ReadIntervalTimeout, 0xFFFFFFFFu);  // MAXDWORD: reads return at once
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
        // Win32 allows a write the multiplier times its byte count plus the constant, so 10 bytes
        // get 10 * 100 + 1000 = 2000 ms.
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
    }
}

TEST(Win32Config, OnlyTheTwoSpeeds) {
    // 57600 lies between the two accepted speeds and 38401 is one above the lower, so neither a
    // range check nor rounding would pass.
    for (int baud : {0, -1, 300, 9600, 19200, 57600, 38401, 230400}) {
        EXPECT_FALSE(Win32BaudSupported(baud)) << baud;
    }
}

TEST(Win32Config, NulBytesAreDroppedInOrder) {
    struct Case {
        std::string in, out;
    };
    using namespace std::string_literals;
    // The s suffix keeps embedded NUL bytes in the string; built from a plain literal, it would
    // end at the first one.
    const Case cases[] = {
        {"", ""},
        {"OK\r\n", "OK\r\n"},
        {"\0"s, ""},
        {"\0\0\0"s, ""},
        {"\0O\0K\0\r\n\0"s, "OK\r\n"},
        {"\xff\0\x80\x01"s, "\xff\x80\x01"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buf(c.in.begin(), c.in.end());
        buf.push_back(0x55);  // beyond count: must stay untouched
        // Bytes are compacted in place and the kept count returned: the fifth case has 8 bytes, 4
        // of them NUL, so n is 4.
        const int n = Win32DropNulBytes(buf.data(), static_cast<int>(c.in.size()));
        ASSERT_EQ(n, static_cast<int>(c.out.size())) << testing::PrintToString(c.in);
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), c.out);
        EXPECT_EQ(buf.back(), 0x55);
    }
}

TEST(Win32Config, DevicePathUsesTheDeviceNamespace) {
    // Windows opens COM10 and above only through this prefix. A name that already carries it must
    // come back unchanged, not prefixed twice.
    EXPECT_EQ(Win32DevicePath("COM1"), "\\\\.\\COM1");
    EXPECT_EQ(Win32DevicePath("COM10"), "\\\\.\\COM10");
    EXPECT_EQ(Win32DevicePath("COM20"), "\\\\.\\COM20");
    EXPECT_EQ(Win32DevicePath("\\\\.\\COM7"), "\\\\.\\COM7");
}

}  // namespace
}  // namespace verup
