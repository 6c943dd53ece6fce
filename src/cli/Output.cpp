#include "cli/Output.h"

#include <cstdio>

namespace verup::cli {

std::string Output::Lines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void Output::Print(std::FILE* to, const std::string& text) {
    EndBar();
    std::string t = Lines(text);
    if (t.empty() || t.back() != '\n') t.push_back('\n');
    std::fputs(t.c_str(), to);
    std::fflush(to);
}

void Output::Info(const std::string& text) {
    if (silent_ || quiet_ || format_ == Format::Json) return;
    Print(stdout, text);
}

void Output::Result(const std::string& text) {
    if (silent_ || format_ == Format::Json) return;
    Print(stdout, text);
}

void Output::Error(const std::string& text) {
    if (silent_ || format_ == Format::Json) return;
    std::fflush(stdout);
    Print(stderr, text);
}

void Output::Event(const nlohmann::json& event, bool always) {
    if (!Json() || (quiet_ && !always)) return;
    // Invalid UTF-8 (bytes from an adapter) is replaced rather than ending the program.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {

// Columns the text takes on a terminal: ASCII one, everything else (here: Japanese) two.
int Columns(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) {
        if (c < 0x80) ++n;
        else if ((c & 0xC0) != 0x80) n += 2;  // the first byte of a UTF-8 sequence
    }
    return n;
}

}  // namespace

void Output::Bar(const std::string& line) {
    if (!Terminal()) return;
    // Back to the start of the line, the new text, and blanks over what is left of the old one
    // (no escape sequences: the Windows console shows them as they are).
    const int columns = Columns(line);
    std::string out = "\r" + line;
    if (barColumns_ > columns) out.append(static_cast<std::size_t>(barColumns_ - columns), ' ');
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    barColumns_ = columns;
    barShown_ = true;
}

void Output::EndBar() {
    if (!barShown_) return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    barShown_ = false;
    barColumns_ = 0;
}

}  // namespace verup::cli
