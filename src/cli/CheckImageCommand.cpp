// check-image: the image's header as the update reads it, or why the file is refused.

#include <cstdint>
#include <cstdio>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "update/Texts.h"

namespace verup::cli {

namespace {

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
    if (!r.ok()) {
        const std::string why = ImageErrorText(r);
        out.Error(why);
        out.Event({{"event", "image-refused"}, {"path", image}, {"text", Output::Lines(why)}}, true);
        ResultEvent(out, RunOutcome::ImageRefused, kExitImageRefused);
        return kExitImageRefused;
    }
    const ImageHeader& h = r.header;
    const std::string address = HexBytes(h.sadr.data(), 4);
    const std::string& addressText = h.addressText;
    const std::uint32_t announced = h.announced;
    // The header's fields are whatever bytes the file holds: printed escaped where they are not
    // text (a NUL, an escape sequence), so that the line is shown whole and the terminal is not
    // acted on.
    std::string text = text::kImageVersion + Output::Printable(BytesToDisplay(h.ver)) + "\n" + text::kImageProduct +
                       Output::Printable(BytesToDisplay(h.id)) + "\n" + text::kImageAddress + address;
    // The header's characters are taken as hexadecimal digits whatever they are; say so when
    // they were not.
    if (addressText != address) text += " (" + Output::Printable(BytesToDisplay(addressText)) + ")";
    text += "\n" + std::string(text::kImagePayload) + std::to_string(h.size) + text::kBytes + "\n" +
            text::kImageAnnounced + std::to_string(announced) + " (" + HexBytes(h.filesize.data(), 4) + ")";
    out.Result(text);
    out.Event({{"event", "image"},
               {"path", image},
               {"version", BytesToDisplay(h.ver)},
               {"product", BytesToDisplay(h.id)},
               {"start_address", address},
               {"payload_bytes", h.size},
               {"announced_length", announced}},
              true);
    ResultEvent(out, RunOutcome::Done, kExitDone);
    return kExitDone;
}

}  // namespace verup::cli
