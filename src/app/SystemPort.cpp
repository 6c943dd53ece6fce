#include "app/SystemPort.h"

#if defined(_WIN32) && __has_include("serial/Win32Port.h")
#include "serial/Win32Port.h"
#define VERUP_HAVE_SYSTEM_PORT 1
#elif !defined(_WIN32) && __has_include("serial/PosixPort.h")
#include "serial/PosixPort.h"
#define VERUP_HAVE_SYSTEM_PORT 1
#endif

namespace verup::app {

#ifndef VERUP_HAVE_SYSTEM_PORT
namespace {

// Stands in while the build has no serial backend: every open fails, so "実行" reports the
// port as unusable and nothing else happens.
class UnavailablePort : public Port {
public:
    void Open(const std::string&, int) override { throw PortError("シリアルポートを使用できません。"); }
    void Close() override {}
    bool IsOpen() const override { return false; }
    void ClearBuffer(bool, bool) override {}
    int Write(const std::uint8_t*, int) override { throw PortError("ポートが開いていません。"); }
    int Read(std::uint8_t*, int) override { return 0; }
    int InputCount() override { return 0; }
    int OutputCount() override { return 0; }
    int Signals() override { return 0; }
};

}  // namespace
#endif

std::unique_ptr<Port> MakeSystemPort() {
#if defined(VERUP_HAVE_SYSTEM_PORT) && defined(_WIN32)
    return std::make_unique<Win32Port>();
#elif defined(VERUP_HAVE_SYSTEM_PORT)
    return std::make_unique<PosixPort>();
#else
    return std::make_unique<UnavailablePort>();
#endif
}

}  // namespace verup::app
