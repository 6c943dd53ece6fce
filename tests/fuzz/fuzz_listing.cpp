// libFuzzer harness: the settings listing's rules. Whatever the reply, the stored listing stays
// inside its buffer, ends with the closing commands, holds only listing bytes, and the replay's
// walk over it ends.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/Listing.h"

using namespace verup::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(kListingLimit) - kReplyEnd.size()) return 0;
    // As the receive leaves it: the reply, then its end, in a buffer of the run's size.
    std::vector<std::uint8_t> buf(kListingBufferSize, 0xA5);
    if (size > 0) std::memcpy(buf.data(), data, size);
    std::memcpy(buf.data() + size, kReplyEnd.data(), kReplyEnd.size());
    const auto replyLength = static_cast<std::int32_t>(size + kReplyEnd.size());
    if (!EndsWithOk(buf.data(), replyLength)) std::abort();
    const std::int32_t n = KeepListing(buf.data(), buf.size(), static_cast<std::int32_t>(size));
    if (n == kInvalidListing) return 0;
    if (n < 0 || static_cast<std::size_t>(n) > buf.size() - 1) std::abort();
    if (n == 0) return 0;
    if (std::memcmp(buf.data() + n - kClosingCommands.size(), kClosingCommands.data(), kClosingCommands.size()) != 0)
        std::abort();
    if (!OnlyListingBytes(buf.data(), n)) std::abort();
    // The replay walks line by line to the end.
    std::int32_t from = 0, lines = 0;
    while (from < n) {
        const std::int32_t e = LineEnd(buf.data(), from, n);
        if (e < from || e >= n) std::abort();
        from = e + 1;
        if (++lines > n) std::abort();
    }
    return 0;
}
