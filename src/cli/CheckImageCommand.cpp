// check-image: the image's header as the update reads it, or why the file is refused.

#include <cstdint>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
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
    // The whole file, for its digest (nothing of the payload is kept).
    const ImageReadResult r = ReadImageFile(image, true, false);
    if (!r.ok()) {
        Presenter(out).Show(ImageRefusal{image, ImageErrorText(r)});
        return kExitImageRefused;
    }
    // As the update judges it before it opens a port; an image that no list names is not
    // refused here, only said to be unchecked.
    ImageTrust trust;
    trust.allowUnverified = true;
    DigestCheck check;
    if (const std::string refused = ImageRefusalText(r, trust, &check); !refused.empty()) {
        Presenter(out).Show(ImageRefusal{image, refused});
        return kExitImageRefused;
    }
    const ImageHeader& h = r.header;
    // The header's texts as their bytes stand: printable ASCII as it is, any other byte \xHH.
    Presenter(out).Show(ImageSummary{image, EscapedHeaderText(h.ver), EscapedHeaderText(h.id), HexBytes(h.sadr.data(), 4),
                                     BytesToDisplay(h.addressText), h.size, h.announced,
                                     HexBytes(h.filesize.data(), 4), r.sha256, check.ok() ? check.reference : ""});
    return kExitDone;
}

}  // namespace verup::cli
