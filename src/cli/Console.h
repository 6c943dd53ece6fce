#pragma once
// The console as the command line uses it: UTF-8 output, whether a terminal is there, the
// interrupt (Ctrl-C, and the requests to end that a terminal or the system sends), and a line
// typed as the answer to a question.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace verup::cli::console {

// UTF-8 output on the Windows console; nothing to do elsewhere.
void Init();
bool StdinIsTerminal();
bool StdoutIsTerminal();
// Whether the terminal on standard output takes the escape sequences that move the cursor up and
// clear lines (Windows: the console's virtual terminal mode, switched on by Init where it exists).
bool CursorMoves();
// The terminal's width in columns (80 when it cannot be told).
int TerminalColumns();

// Ctrl-C (SIGINT), SIGTERM and SIGHUP, or the console's Ctrl-C, Ctrl-Break and close events, are
// noted instead of ending the program; the loop takes them with TakeInterrupt().
void InstallInterruptHandler();
bool TakeInterrupt();

// One line typed on standard input, read by a thread of its own so that the timers go on
// meanwhile; the loop looks for it with Take().
class LineReader {
public:
    // Starts reading one line (once).
    void Start();
    // The line once it has been read (empty at the end of input), else nothing.
    std::optional<std::string> Take();

private:
    struct Shared {
        std::mutex mutex;
        std::optional<std::string> line;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool started_ = false;
};

}  // namespace verup::cli::console
