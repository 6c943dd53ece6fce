// The system's words for an error come from one place (platform/SystemError.h), and every layer
// that reports one says the same words for the same error.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>

#include "files/Files.h"
#include "image/FirmwareImage.h"
#include "platform/SystemError.h"
#include "serial/Port.h"
#include "serial/PortHints.h"
#include "serial/SystemPort.h"

#ifdef _WIN32
#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace verup;

TEST(SystemError, ErrnoValuesReadTheSameOnEverySystem) {
    // errno numbers, not the system's own codes: 13 is "Permission denied" on Windows too (its
    // own error 13 is ERROR_INVALID_DATA).
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EINVAL, "Invalid argument"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrnoText(c.err), c.text) << c.err;
}

#ifdef _WIN32
TEST(SystemError, WindowsCodesGiveTheSystemsTextWithoutLineEnd) {
    const std::string denied = Win32SystemMessage(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(denied.empty());
    EXPECT_NE(denied, "error 5");
    EXPECT_NE(denied.back(), '\n');
    EXPECT_NE(denied.back(), '\r');
    EXPECT_NE(denied.back(), ' ');
    // A code the system has no text for is given by its number.
    EXPECT_EQ(Win32SystemMessage(0x2FFFFFFFu), "error 805306367");
    // The last error is the system's, not errno.
    SetLastError(ERROR_ACCESS_DENIED);
    errno = ENOENT;
    EXPECT_EQ(LastSystemErrorText(), denied);
}

// A COM port that is not there: the system's words ("ファイルが見つかりません。" on a Japanese
// Windows) after the Japanese, and where to look for the right number.
TEST(SystemError, AMissingComPortIsSaidInJapaneseWithWhereToLook) {
    try {
        MakeSystemPort()->Open("COM219", 115200);
        ADD_FAILURE() << "COM219 opened";
    } catch (const PortError& e) {
        EXPECT_EQ(e.kind(), PortError::Kind::NotFound);
        const std::string words = e.what();
        EXPECT_TRUE(words == "open COM219: " + Win32SystemMessage(ERROR_FILE_NOT_FOUND) ||
                    words == "open COM219: " + Win32SystemMessage(ERROR_PATH_NOT_FOUND))
            << words;
        EXPECT_EQ(e.said(), "ポート COM219 が見つかりません");
        EXPECT_EQ(e.hint(), hint::kPortNotFoundWindows);
        EXPECT_EQ(e.Shown(), e.said() + " (" + e.what() + ")\r\n" + hint::kPortNotFoundWindows);
    }
}
#else
namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(SystemError, LastErrorIsErrno) {
    errno = ENOENT;
    EXPECT_EQ(LastSystemErrorText(), "No such file or directory");
    errno = EACCES;
    EXPECT_EQ(LastSystemErrorText(), "Permission denied");
}

// A name that leads nowhere, asked of the image file, the files layer and the serial backend:
// each says the system's same words after the name.
TEST(SystemError, EveryLayerSaysTheSameWordsForAMissingName) {
    const fs::path missing = fs::temp_directory_path() / "verup-no-such-folder-4711" / "x";
    const std::string words = ErrnoText(ENOENT);

    const ImageReadResult image = ReadImageFile(missing.string(), true);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.reason, words);

    const BoundedRead file = ReadRegularFile(missing, 100);
    ASSERT_FALSE(file.ok);
    EXPECT_TRUE(EndsWith(file.reason, words)) << file.reason;

    std::unique_ptr<Port> port = MakeSystemPort();
    try {
        port->Open(missing.string(), 38400);
        ADD_FAILURE() << "a missing device opened";
    } catch (const PortError& e) {
        EXPECT_EQ(std::string(e.what()), "open " + missing.string() + ": " + words);
    }
}

// The port failures a user meets, from the real backend: each says what happened in Japanese
// with the port named and a hint where there is something to do, and keeps the system's own
// words (for the run log, and in brackets after the Japanese). A user never reads the system's
// English alone.
TEST(SystemError, PortFailuresAreSaidInJapaneseWithTheSystemsWordsKept) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    std::unique_ptr<Port> first = MakeSystemPort();
    first->Open(slave, 115200);  // the busy case's other program

    const std::string missing = "/dev/verup-no-such-port-4711";
    struct Case {
        const char* what;
        std::function<void()> fail;
        PortError::Kind kind;
        std::string said;
        std::string hint;
        std::string systemWords;
    };
    const Case cases[] = {
        {"no such port", [&] { MakeSystemPort()->Open(missing, 115200); }, PortError::Kind::NotFound,
         "ポート " + missing + " が見つかりません", hint::kPortNotFound, "open " + missing + ": " + ErrnoText(ENOENT)},
        {"busy", [&] { MakeSystemPort()->Open(slave, 115200); }, PortError::Kind::Busy,
         "ポート " + slave + " はほかのプログラムが使用中です", hint::kPortBusy, "open " + slave + ": " + ErrnoText(EBUSY)},
        {"no serial port", [&] { MakeSystemPort()->Open("/dev/null", 115200); }, PortError::Kind::Other,
         "ポート /dev/null はシリアルポートではありません", hint::kNotSerial, "open /dev/null: " + ErrnoText(ENOTTY)},
        // The adapter's line goes away under an open port (a USB adapter pulled out: the
        // pseudo-terminal's other end closes).
        {"vanished", [&] {
             ::close(master);
             first->InputCount();
         },
         PortError::Kind::Other, "ポート " + slave + " との通信が途切れました", hint::kPortLost,
         "input count " + slave + ": " + ErrnoText(EIO)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
            ADD_FAILURE() << "no failure";
        } catch (const PortError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.said(), c.said);
            EXPECT_EQ(e.hint(), c.hint);
            EXPECT_EQ(std::string(e.what()), c.systemWords);  // the system's words, for the log
            // The message: the Japanese first, the system's words in brackets, the hint below.
            EXPECT_EQ(e.Shown(), c.said + " (" + c.systemWords + ")\r\n" + c.hint);
        }
    }
    first->Close();
}

#endif
