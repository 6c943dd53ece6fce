/*
 * Measures and lays out text for a terminal by counting display columns rather than bytes, and
 * formats durations, lists and typed answers; table cells are measured and padded by the same
 * column rule.
 */
#include "cli/TextHelpers.h"

#include <algorithm>
#include <cstdio>

namespace verup::cli {

int Columns(std::string_view s) {
    int n = 0;
    // unsigned char keeps bytes from 0x80 up positive, so the range tests work; a three-byte kana
    // adds 2 once and its two continuation bytes add nothing.
    for (unsigned char c : s) {
        if (c < 0x80) ++n;
        else if ((c & 0xC0) != 0x80) n += 2;  // the first byte of a UTF-8 sequence
    }
    return n;
}

std::string Pad(const std::string& s, int width) {
    // A text already wider than width gets no spaces and is not cut; max keeps a negative
    // difference from turning into a huge size_t.
    return s + std::string(static_cast<std::size_t>(std::max(0, width - Columns(s))), ' ');
}

std::string TableText(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return {};
    std::vector<int> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], Columns(row[c]));
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() && c < widths.size() ? Pad(row[c], widths[c]) + "  " : row[c];
        table += line + "\n";
    }
    return table;
}

std::string MinSec(long long seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
    return buf;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& p : parts) all += (all.empty() ? "" : ", ") + p;
    return all;
}

Typed ReadAnswer(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line == "y" || line == "Y" || line == "yes" || line == "YES" || line == "Yes") return Typed::Yes;
    if (line == "n" || line == "N" || line == "no" || line == "NO" || line == "No") return Typed::No;
    return Typed::Other;
}

}  // namespace verup::cli
