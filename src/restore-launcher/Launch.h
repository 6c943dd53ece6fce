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
// command line's default of 115200; --force when the user has said that the backup, whose name
// names no product, is the adapter's).
std::vector<std::wstring> RestoreArguments(const std::wstring& cli, const std::wstring& file, const std::wstring& port,
                                           int speed, bool force = false);

// What ta-verup-cli is told to learn the adapter's product: identify --port PORT (and --speed).
std::vector<std::wstring> IdentifyArguments(const std::wstring& cli, const std::wstring& port, int speed);

// Whether a backup's file name (the last part of its path) starts with a product ID followed by
// "_", as every backup the program saves does (PRODUCT_VERSION_YYYYMMDD-HHMMSS.txt): whatever
// follows, a copy's suffix (" - コピー", "(2)") included. The product ID as names carry it: letters,
// digits, ".", "-" and "+". ta-verup-cli reads the product from such a name and checks it
// against the adapter's; a name without one is restored only with --force.
bool NameStartsWithProductId(const std::wstring& fileName);

// The product ID in what `ta-verup-cli identify` printed (its line "製品ID: ..."); empty when
// there is none.
std::wstring ProductInIdentifyOutput(const std::wstring& output);

// An answer typed to a yes/no question: yes for "y", "yes" (any case) and "はい", spaces around
// ignored; anything else, an empty line included, is no.
bool AnsweredYes(const std::wstring& typed);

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
