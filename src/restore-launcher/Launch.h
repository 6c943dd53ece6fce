#pragma once
// The restore launcher's rules, apart from the console and the dialog: which port names it takes,
// how the command line of ta-verup-cli is written, and its own arguments. Windows only; the
// suite tests/restore-launcher checks them under Wine against the system's own parser.

#include <string>
#include <vector>

namespace verup::launcher {

// "COM1" to "COM256" in any case, spaces around it ignored: the port in capitals ("COM5").
// Anything else (an empty text, "COM0", "COM5 --force", "\\.\COM5", "LPT1") is refused: empty.
std::wstring NormalizePort(const std::wstring& typed);

// 38400 or 115200 as typed (spaces around ignored); 0 for anything else.
int ParseSpeed(const std::wstring& typed);

// One argument quoted so that CommandLineToArgvW (and with it every C runtime on Windows) reads
// it back as exactly this text, whatever it holds: spaces, quotes, backslashes, "&|<>^%".
std::wstring QuoteArgument(const std::wstring& arg);

// An argument as the user reads it: as it stands when nothing in it needs quotes, else quoted.
std::wstring ShownArgument(const std::wstring& arg);

// The whole command line: every argument quoted, the program's path first.
std::wstring CommandLine(const std::vector<std::wstring>& args);

// What ta-verup-cli is told: restore-settings FILE --port PORT (and --speed when it is not the
// command line's default of 115200).
std::vector<std::wstring> RestoreArguments(const std::wstring& cli, const std::wstring& file, const std::wstring& port,
                                           int speed);

// The launcher's own command line: [--file FILE] [--port COMn] [--speed N] [--help].
// Without --file the file dialog asks; without --port the console asks.
struct Options {
    std::wstring file;
    std::wstring port;   // as given; NormalizePort judges it
    std::wstring speed;  // as given; ParseSpeed judges it
    bool help = false;
    std::wstring error;  // not empty: a usage error, said in these words
};
Options ParseOptions(const std::vector<std::wstring>& args);  // args without the program's name

}  // namespace verup::launcher
