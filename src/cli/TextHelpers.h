#pragma once
// The command line's small text helpers, one copy each: how wide a text is on a terminal, a
// column padded to a width, a table, minutes:seconds, a list, and a typed y/N answer.

#include <string>
#include <string_view>
#include <vector>

namespace verup::cli {

// Columns a text takes on a terminal: ASCII one, everything else (here: Japanese) two.
int Columns(std::string_view s);
// The text followed by spaces up to `width` columns.
std::string Pad(const std::string& s, int width);
// The rows as a table: each column padded to its widest cell, two spaces between columns, the
// last column as it is; a line each, ending in "\n". Every row has as many cells as the first.
std::string TableText(const std::vector<std::vector<std::string>>& rows);
// "m:ss".
std::string MinSec(long long seconds);
// The parts separated by ", " (a list of ports).
std::string Joined(const std::vector<std::string>& parts);

// A line typed as the answer to a question (trailing CR and spaces left out): "y", "yes" (in
// the three usual cases) is yes, "n", "no" no, anything else (an empty line too) neither.
enum class Typed { Yes, No, Other };
Typed ReadAnswer(std::string line);

}  // namespace verup::cli
