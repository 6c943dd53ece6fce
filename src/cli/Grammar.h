#pragma once
// The command line of ta-verup-cli: its commands and options (CLI11) with the values they fill
// in, and its help in the user's language (the texts: cli/HelpTexts.h). main() parses with it;
// the tests build it to read its help.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/Commands.h"

namespace verup::cli {

enum class Language { English, Japanese };

// The help's language: Japanese when the user's is, English otherwise. On Windows the user's
// interface language; elsewhere the first of LC_ALL, LC_MESSAGES and LANG that is set (and not
// empty), Japanese when it starts with "ja".
Language UserLanguage();

// What the command line says, as parsed.
struct Choices {
    bool json = false;
    bool quiet = false;
    bool version = false;
    PortChoice port;                       // --speed; --port is in `ports` or `updatePorts`
    std::vector<std::string> ports;        // --port of the commands for one adapter
    std::vector<std::string> updatePorts;  // --port of update (one or more)
    std::string image;                     // update IMAGE
    bool yes = false;
    std::string settings;                  // update --settings: "", "previous" or "adapter"
    std::string outFile;                   // backup-settings -o
    std::string settingsFile;              // restore-settings FILE
    bool force = false;
    std::string checkFile;                 // check-image IMAGE
    std::string doctorPort;                // doctor --port (empty: every listed port)
};

// The grammar, built once; the commands are reached by their pointers (parsed() after parse).
class Grammar {
public:
    explicit Grammar(Language language);
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    CLI::App app;
    Choices chosen;
    CLI::App* update = nullptr;
    CLI::App* identify = nullptr;
    CLI::App* backup = nullptr;
    CLI::App* restore = nullptr;
    CLI::App* check = nullptr;
    CLI::App* status = nullptr;
    CLI::App* list = nullptr;
    CLI::App* doctor = nullptr;
};

}  // namespace verup::cli
