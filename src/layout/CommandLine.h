#pragma once
// The window programs' command line, one grammar for the Qt and the Win32 program:
//
//   ta-verup [--port DEVICE | --port=DEVICE] [-h | --help] [--version] [--] [firmware-image]
//
// The first argument that is not an option names the image file; later ones are ignored. An
// argument after "--" is never an option, so that a file whose name starts with "-" can be given.
// Any other option ("--x", "-x") is ignored with its name kept for a warning: a window program
// starts whatever it is given, rather than refusing to open over a stray flag. "--port" without a
// value is ignored the same way.

#include <string>
#include <vector>

namespace verup::layout {

struct WindowCommandLine {
    std::string file;    // UTF-8; empty when none was given
    std::string port;    // UTF-8; empty when none was given
    bool help = false;
    bool version = false;
    std::vector<std::string> ignored;  // the options that mean nothing here
};

// `args` without the program's own name, UTF-8.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

}  // namespace verup::layout
