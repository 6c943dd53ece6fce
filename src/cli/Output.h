#pragma once
// What the command line prints, and where: text for people on stdout (errors on stderr), a
// progress line redrawn in place on a terminal, plain lines otherwise, or with --json one JSON
// object per event on stdout; --quiet keeps only the errors and the result.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace verup::cli {

class Output {
public:
    enum class Format { Text, Json };

    Output(Format format, bool quiet, bool terminal) : format_(format), quiet_(quiet), terminal_(terminal) {}
    // Prints nothing at all (the trial of ports).
    static Output Silent() {
        Output o(Format::Text, true, false);
        o.silent_ = true;
        return o;
    }

    // Text for people gathered in `into` rather than printed (the support report): what Info,
    // Result and Error would print, in order; no progress line, no JSON.
    static Output Captured(std::string& into) {
        Output o(Format::Text, false, false);
        o.captured_ = &into;
        return o;
    }

    // The output of one port's run when several run at once: its lines go out through `all`
    // behind the port's name, its JSON events carry "port", and its progress line is not drawn
    // (the block of all ports' lines shows it).
    static Output ForPort(Output& all, const std::string& port) {
        Output o(all.format_, all.quiet_, all.terminal_);
        o.silent_ = all.silent_;
        o.all_ = &all;
        o.port_ = port;
        return o;
    }

    bool Json() const { return format_ == Format::Json && !silent_; }
    bool Quiet() const { return quiet_; }
    // A progress line redrawn in place: text for people on a terminal, not --quiet.
    bool Terminal() const { return format_ == Format::Text && terminal_ && !quiet_ && !silent_; }

    // Text for people (UTF-8; CR LF line breaks as in the program's messages are fine).
    void Info(const std::string& text);    // not with --quiet or --json
    void Result(const std::string& text);  // also with --quiet; not with --json
    void Error(const std::string& text);   // stderr; not with --json
    // One JSON object on a line of its own (--json only). `always` events are kept with --quiet.
    void Event(const nlohmann::json& event, bool always = false);

    // The progress line on a terminal: drawn again in place, ended before any other output.
    void Bar(const std::string& line);
    void EndBar();

    // Several lines drawn again in place under everything printed (one per port); the text
    // printed meanwhile goes above them. Terminal only; where the terminal cannot move the
    // cursor up, the lines are joined into one progress line.
    void Block(const std::vector<std::string>& lines);
    // Leaves the block where it stands, as last drawn.
    void EndBlock();

    // Display text as printed: CR LF and CR become LF.
    static std::string Lines(const std::string& text);
    // Text that comes from a file, not from the program (a header field, a path kept in a
    // journal), as it is printed for people: every control character (C0, DEL and C1) and every
    // byte that is not UTF-8 as \xHH, the rest as it stands. So a NUL does not end the line, an
    // escape sequence or a line break in a file name does not act on the terminal, and the user
    // sees which byte is there.
    static std::string Printable(std::string_view text);

private:
    void Print(std::FILE* to, const std::string& text);

    Format format_;
    bool quiet_;
    bool terminal_;
    bool silent_ = false;
    bool barShown_ = false;
    int barColumns_ = 0;
    int blockLines_ = 0;  // lines of the block below the text printed so far
    Output* all_ = nullptr;
    std::string port_;
    std::string* captured_ = nullptr;
};

}  // namespace verup::cli
