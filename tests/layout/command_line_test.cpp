// The window programs' command line: one grammar for the Qt and the Win32 program.

#include <gtest/gtest.h>

#include "layout/CommandLine.h"

namespace verup::layout {
namespace {

// Each row gives the arguments without the program's name and the five fields expected from them,
// so a word that lands in the wrong field is caught there as well. The parser has no failure
// result: {"RV.bin", "--port"} still yields its file, with the port left empty.
TEST(WindowCommandLine, OneGrammarForBothWindowPrograms) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
        std::string port;
        bool help;
        bool version;
        // Options that were not acted on. A "--port" with no value behind it is put here too, but
        // a second file name is not: for a.bin b.bin the list stays empty and b.bin is simply
        // dropped.
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {"nothing", {}, "", "", false, false, {}},
        {"image alone", {"RV230_211.bin"}, "RV230_211.bin", "", false, false, {}},
        {"port before the image", {"--port", "/dev/ttyUSB0", "RV.bin"}, "RV.bin", "/dev/ttyUSB0", false, false, {}},
        {"port joined", {"RV.bin", "--port=COM3"}, "RV.bin", "COM3", false, false, {}},
        {"the port's value is never an option", {"--port", "--help"}, "", "--help", false, false, {}},
        {"first image wins", {"a.bin", "b.bin"}, "a.bin", "", false, false, {}},
        {"unknown option ignored, not taken as the image", {"--x", "RV.bin"}, "RV.bin", "", false, false, {"--x"}},
        {"short unknown option", {"-v"}, "", "", false, false, {"-v"}},
        {"port without its value", {"RV.bin", "--port"}, "RV.bin", "", false, false, {"--port"}},
        {"after -- a name is a file", {"--", "--odd-name.bin"}, "--odd-name.bin", "", false, false, {}},
        {"a lone dash is a file", {"-"}, "-", "", false, false, {}},
        {"help", {"RV.bin", "-h"}, "RV.bin", "", true, false, {}},
        {"help and version", {"--help", "--version"}, "", "", true, true, {}},
        {"UTF-8 path", {"C:\\ファーム\\RV230_211.bin"}, "C:\\ファーム\\RV230_211.bin", "", false, false, {}},
    };
    for (const Case& c : cases) {
        // Puts the row's name into a failure message, as the checks below show only the values.
        SCOPED_TRACE(c.what);
        const WindowCommandLine cl = ParseWindowCommandLine(c.args);
        EXPECT_EQ(cl.file, c.file);
        EXPECT_EQ(cl.port, c.port);
        EXPECT_EQ(cl.help, c.help);
        EXPECT_EQ(cl.version, c.version);
        EXPECT_EQ(cl.ignored, c.ignored);
    }
}

}  // namespace
}  // namespace verup::layout
