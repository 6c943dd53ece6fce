#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace verup {

// The product ID in the adapter's identification reply: the word that follows the first space
// behind the first printable character after the first blank line (CR LF CR LF); when no space
// follows that character, the word that follows the first space of the whole reply. A word runs
// up to a space or CR and has at most 15 bytes. Empty optional when it cannot be read.
std::optional<std::string> ExtractProductId(std::string_view reply);

}  // namespace verup
