// libFuzzer harness: the image header's decoding, from bytes and from a file of any length.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/FirmwareImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= static_cast<std::size_t>(verup::kImageHeaderSize)) {
        std::uint8_t header[verup::kImageHeaderSize];
        for (int i = 0; i < verup::kImageHeaderSize; ++i) header[i] = data[i];
        // Any file size the header may sit in front of, the extremes included.
        for (std::int64_t fileSize : {std::int64_t{24}, std::int64_t{25}, std::int64_t{27}, std::int64_t{28},
                                      static_cast<std::int64_t>(size), std::int64_t{0x7FFFFFFF}})
            (void)verup::DecodeImageHeader(header, fileSize);
    }
    // The whole input as an image file.
    static std::string path = [] {
        char tmpl[] = "/tmp/verup_fuzz_image_XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        return std::string(tmpl);
    }();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        const auto r = verup::ReadImageFile(path, true);
        if (r.ok() && r.payload.size() + verup::kImageHeaderSize != size) std::abort();
        const auto h = verup::ReadImageFile(path, false);
        if (h.ok() != r.ok()) std::abort();
    }
    return 0;
}
