// check-image: the image's header as the update reads it, or why the file is refused.

#include <cstdint>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Presenter.h"

namespace verup::cli {

namespace {

// Writes two uppercase digits per byte with no separator, so 00 0A FF becomes "000AFF". buf holds
// the two digits and the terminating null; b must have at least n bytes.
std::string HexBytes(const std::uint8_t* b, int n) {
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        s += buf;
    }
    return s;
}

}  // namespace

int CheckImage(Output& out, const CheckImageOptions& options) {
    const std::string& image = options.image;
    const ImageReadResult r = ReadImageFile(image, false);
    // The header is used only once ok() holds; a refused file shows its reason and ends with its
    // own exit code.
    if (!r.ok()) {
        Presenter(out).Show(ImageRefusal{image, ImageErrorText(r)});
        return kExitImageRefused;
    }
    const ImageHeader& h = r.header;
    Presenter(out).Show(ImageSummary{image, BytesToDisplay(h.ver), BytesToDisplay(h.id), HexBytes(h.sadr.data(), 4),
                                     BytesToDisplay(h.addressText), h.size, h.announced,
                                     HexBytes(h.filesize.data(), 4)});
    return kExitDone;
}

}  // namespace verup::cli
