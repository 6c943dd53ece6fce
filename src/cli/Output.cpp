#include "cli/Output.h"

#include "cli/TextHelpers.h"

#include <cstdio>

#include "cli/Console.h"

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

std::string Output::Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char byte) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", byte);
        out += buf;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) escape(c);
            else out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length by the first byte, and the range of its second byte (no
        // overlong forms, no surrogates, nothing above U+10FFFF).
        std::size_t n = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        bool valid = n > 0 && i + n <= text.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            valid = k == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xBF;
        }
        if (!valid) {
            escape(c);
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xC2 && second < 0xA0) escape(second);  // U+0080 to U+009F, by its code
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

void Output::Print(std::FILE* to, const std::string& text) {
    if (all_ != nullptr) {
        // Every line behind the port's name.
        std::string t = Lines(text);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        std::string prefixed;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = t.find('\n', start);
            prefixed += port_ + ": " + t.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        all_->Print(to, prefixed);
        return;
    }
    if (captured_ != nullptr) {
        std::string t = Lines(text);
        if (t.empty() || t.back() != '\n') t.push_back('\n');
        *captured_ += t;
        return;
    }
    EndBar();
    if (blockLines_ > 0) {
        // Up to the block's first line and away with it: the text takes its place, the block
        // comes again under it at its next drawing.
        console::Write(stdout, "\x1b[" + std::to_string(blockLines_) + "A\r\x1b[J");
        blockLines_ = 0;
    }
    std::string t = Lines(text);
    if (t.empty() || t.back() != '\n') t.push_back('\n');
    console::Write(to, t);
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
    if (!port_.empty()) {
        nlohmann::json e = event;
        e["port"] = port_;
        all_->Event(e, always);
        return;
    }
    // Invalid UTF-8 (bytes from an adapter) is replaced rather than ending the program.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    console::Write(stdout, line + "\n");
}

void Output::Bar(const std::string& line) {
    if (!Terminal()) return;
    if (all_ != nullptr) return;  // a port's progress is its line in the ports' block
    // Back to the start of the line, the new text, and blanks over what is left of the old one
    // (no escape sequences: the Windows console shows them as they are).
    const int columns = Columns(line);
    std::string out = "\r" + line;
    if (barColumns_ > columns) out.append(static_cast<std::size_t>(barColumns_ - columns), ' ');
    console::Write(stdout, out);
    barColumns_ = columns;
    barShown_ = true;
}

void Output::EndBar() {
    if (all_ != nullptr || !barShown_) return;
    console::Write(stdout, "\n");
    barShown_ = false;
    barColumns_ = 0;
}

}  // namespace verup::cli

namespace verup::cli {

namespace {

// The text cut to `width` columns, at a character's start.
std::string Fit(const std::string& s, int width) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) == 0x80) continue;
        const int w = c < 0x80 ? 1 : 2;
        if (n + w > width) return s.substr(0, i);
        n += w;
    }
    return s;
}

}  // namespace

void Output::Block(const std::vector<std::string>& lines) {
    if (!Terminal() || lines.empty()) return;
    if (!console::CursorMoves()) {
        std::string joined;
        for (const auto& l : lines) joined += (joined.empty() ? "" : " | ") + l;
        Bar(Fit(joined, console::TerminalColumns() - 1));
        return;
    }
    EndBar();
    // A line never wider than the terminal: a wrapped line would spoil the count of lines to go
    // back up.
    const int width = console::TerminalColumns() - 1;
    std::string out;
    if (blockLines_ > 0) out = "\x1b[" + std::to_string(blockLines_) + "A";
    for (const auto& l : lines) out += "\r" + Fit(l, width) + "\x1b[K\n";
    if (blockLines_ > static_cast<int>(lines.size())) out += "\x1b[J";
    console::Write(stdout, out);
    blockLines_ = static_cast<int>(lines.size());
}

void Output::EndBlock() {
    EndBar();
    blockLines_ = 0;
}

}  // namespace verup::cli
