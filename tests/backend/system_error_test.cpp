// The system's words for an error come from one place (platform/SystemError.h), and every layer
// that reports one says the same words for the same error.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "files/Files.h"
#include "image/FirmwareImage.h"
#include "platform/SystemError.h"
#include "serial/Port.h"
#include "serial/SystemPort.h"

#ifdef _WIN32
#include "platform/WindowsApi.h"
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
#endif
