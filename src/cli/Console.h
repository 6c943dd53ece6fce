#pragma once
// The console as the command line uses it: UTF-8 output, whether a terminal is there, the
// interrupt (Ctrl-C, and the requests to end that a terminal or the system sends), and a line
// typed as the answer to a question.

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
// meanwhile; the loop looks for it with Take(). Every question of a run asks for its own line:
// the questions before and after the erase, one after the other, each answer read once. One
// thread reads at a time, whatever reader asked for the line: a question taken away while its
// line was being read leaves that read to the next question, never a second thread on the input.
class LineReader {
public:
    // Asks for the next line typed. A line that was typed before (the answer to a question taken
    // away meanwhile) is not taken as this one's answer.
    void Start();
    // The line once it has been read (empty at the end of input), else nothing; each line once.
    std::optional<std::string> Take();
    // The line last taken was the end of the input (Ctrl-D), not a line typed.
    bool AtEnd() const { return atEnd_; }

private:
    bool waiting_ = false;
    bool atEnd_ = false;
};

}  // namespace verup::cli::console
