#pragma once
// The console as the command line uses it: text written to it, whether a terminal is there, the
// interrupt (Ctrl-C, and the requests to end that a terminal or the system sends), and a line
// typed as the answer to a question.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace verup::cli::console {

// The Windows console's virtual terminal mode where it exists; nothing to do elsewhere.
void Init();
// UTF-8 text to standard output or standard error (`to` is stdout or stderr), flushed. On the
// Windows console it is written as wide text (the console shows it whatever its code page); to a
// file or a pipe, and everywhere else, as the UTF-8 bytes they are.
void Write(std::FILE* to, std::string_view text);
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
