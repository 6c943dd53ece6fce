#pragma once
// The serial port on Windows: "COMn" through the Win32 comm API, opened exclusively, with the
// line settings of Win32Config (8N1, CTS output flow, RTS handshake, DTR on, NUL bytes dropped
// by the driver, reads that return at once, writes bounded by 1000 ms + 100 ms per byte).
// Built only for Windows.

#include <string>

#include "serial/Port.h"

namespace verup {

class Win32Port : public Port {
public:
    Win32Port() = default;
    ~Win32Port() override;
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    // device: "COM1" .. "COM20" (any "COMn" works; a "\\.\" name is taken as it stands).
    // Opening an already open port closes it first.
    void Open(const std::string& device, int baud) override;
    // Never throws.
    void Close() override;
    bool IsOpen() const override { return handle_ != nullptr; }
    void ClearBuffer(bool input, bool output) override;
    int Write(const std::uint8_t* data, int count) override;
    int Read(std::uint8_t* data, int count) override;
    int InputCount() override;
    int OutputCount() override;
    int Signals() override;

private:
    [[noreturn]] void Fail(const char* op, unsigned long err) const;
    void RequireOpen(const char* op) const;
    void QueueCounts(const char* op, unsigned long& in, unsigned long& out);

    void* handle_ = nullptr;  // HANDLE; nullptr when closed
    std::string device_;
};

}  // namespace verup
