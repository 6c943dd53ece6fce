/*
 * Turns a firmware image on disk into an ImageReadResult: file type check, open, size, header,
 * then optionally the payload and a digest over header and payload. Each step returns at the first
 * failure with the error set, so a later step can rely on the limits checked before it.
 * DecodeImageHeader works on the header bytes and file size alone and touches no file.
 * ImagePayload is separate state: it hands out bytes already in memory, piece by piece, and only
 * between Open and Close.
 */
#include "image/FirmwareImage.h"

#include "image/Sha256.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace verup {

// The ranges are tested from the top down, so 'a' (0x61) and 'A' (0x41) both give 10 and '9' gives
// 9. Characters between the ranges fall into the one below: ':' (0x3A) gives 10 as well.
int HexDigitValue(std::uint8_t c) {
    if (c >= 0x61) return c - 0x57;
    if (c >= 0x41) return c - 0x37;
    return c - 0x30;
}

ImageHeader DecodeImageHeader(const std::uint8_t (&header)[kImageHeaderSize], std::int64_t fileSize) {
    ImageHeader h;
    // The first 16 bytes are one text that ends at the first NUL.
    int k = 16;
    for (int i = 0; i < 16; ++i) {
        if (header[i] == 0) { k = i; break; }
    }
    // A NUL within the first four bytes shortens the version; without one, k stays 16 and all four
    // are taken.
    h.ver.assign(reinterpret_cast<const char*>(header), static_cast<std::size_t>(std::min(4, k)));
    // The byte at offset 4 belongs to neither text. The test on k keeps the length from going
    // negative, which the cast would turn into a huge count; with no NUL the ID gets 16 - 5 = 11
    // bytes.
    if (k > 5) h.id.assign(reinterpret_cast<const char*>(header + 5), static_cast<std::size_t>(std::min(16, k) - 5));

    h.size = static_cast<std::int32_t>(fileSize - kImageHeaderSize);
    // For a 1052-byte file L is 1024, which the loop stores from the last byte backwards as 00 00
    // 04 00, while size is 1028.
    std::int32_t L = static_cast<std::int32_t>(fileSize - 28);
    for (int i = 0; i < 4; ++i) {
        // Two characters make one byte: "1F" gives 16 * 1 + 15 = 31. Odd characters can push v
        // outside 0 to 255, hence the mask below.
        const int v = 16 * HexDigitValue(header[16 + 2 * i]) + HexDigitValue(header[17 + 2 * i]);
        h.sadr[i] = static_cast<std::uint8_t>(v & 0xFF);
        h.filesize[3 - i] = static_cast<std::uint8_t>(L & 0xFF);
        L /= 256;  // truncates toward zero, so a 24..27-byte file gives 00 00 00 FC..FF
    }
    h.addressText.assign(reinterpret_cast<const char*>(header + 16), 8);
    h.announced = (static_cast<std::uint32_t>(h.filesize[0]) << 24) | (static_cast<std::uint32_t>(h.filesize[1]) << 16) |
                  (static_cast<std::uint32_t>(h.filesize[2]) << 8) | h.filesize[3];
    return h;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};

}  // namespace

ImageReadResult ReadImageFile(const std::string& path, bool withPayload, bool keepPayload) {
    ImageReadResult r;
    r.path = path;
    // Only a plain file is opened: opening a FIFO or a terminal device for reading can wait for
    // ever (for a writer, for carrier), and the start button must not hang on one. What the
    // name leads to instead (through links) is told, so that the message can say it.
    {
        namespace fs = std::filesystem;
        std::error_code sec;
        const fs::file_status st = fs::status(fs::u8path(path), sec);
        // A name that is missing or cannot be examined passes on to the open below, which then
        // supplies the system's reason.
        if (!sec && fs::exists(st) && !fs::is_regular_file(st)) {
            r.error = ImageReadError::NotAFile;
            switch (st.type()) {
                case fs::file_type::directory: r.kind = ImageFileKind::Folder; break;
                case fs::file_type::fifo: r.kind = ImageFileKind::Fifo; break;
                case fs::file_type::character:
                case fs::file_type::block: r.kind = ImageFileKind::Device; break;
                case fs::file_type::socket: r.kind = ImageFileKind::Socket; break;
                default: r.kind = ImageFileKind::Other; break;
            }
            return r;
        }
    }
    // Cleared so that an old value is not reported if the open fails without setting errno; ENOENT
    // then stands in.
    errno = 0;
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileCloser> f(_wfopen(std::filesystem::u8path(path).c_str(), L"rb"));
#else
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
#endif
    if (!f) {
        r.error = ImageReadError::Open;
        r.systemError = errno ? errno : ENOENT;
        r.reason = ErrnoText(r.systemError);
        return r;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    if (ec) {
        r.error = ImageReadError::Size;
        r.reason = ec.message();
        return r;
    }
    // Bpg_size and the announced length are signed 32-bit values.
    if (size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) {
        r.error = ImageReadError::TooLarge;
        return r;
    }
    std::uint8_t header[kImageHeaderSize];
    const std::size_t got = std::fread(header, 1, kImageHeaderSize, f.get());
    if (got < static_cast<std::size_t>(kImageHeaderSize)) {
        // A short count means either end of file or a read error, and only ferror tells them
        // apart.
        r.error = std::ferror(f.get()) ? ImageReadError::Read : ImageReadError::Short;
        if (r.error == ImageReadError::Read) r.reason = ErrnoText(errno);
        return r;
    }
    r.header = DecodeImageHeader(header, static_cast<std::int64_t>(size));
    std::copy(std::begin(header), std::end(header), r.raw.begin());
    r.fileSize = static_cast<std::int64_t>(size);
    // Header, raw bytes and file size are already filled in when this refuses. A 27-byte file has
    // a payload of 3 and is refused; 28 bytes pass with an announced length of 0.
    if (r.header.size < kMinPayloadSize) {
        r.error = ImageReadError::NoPayload;
        return r;
    }
    if (!withPayload) return r;
    if (!keepPayload) {
        // The digest alone: the file streamed through it in blocks, nothing kept.
        Sha256 digest;
        // The stream already stands behind the header, so its bytes enter the digest from the
        // copy, ahead of the payload.
        digest.Add(std::string_view(reinterpret_cast<const char*>(r.raw.data()), r.raw.size()));
        std::vector<char> block(64 * 1024);
        std::uintmax_t left = size - kImageHeaderSize;
        while (left > 0) {
            // Capping at what is left keeps the digest to the size taken earlier, even if the file
            // has grown: 100000 bytes are read as 65536 and 34464.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
            const std::size_t n = std::fread(block.data(), 1, want, f.get());
            if (n != want) {
                r.error = std::ferror(f.get()) ? ImageReadError::Read : ImageReadError::Short;
                if (r.error == ImageReadError::Read) r.reason = ErrnoText(errno);
                return r;
            }
            digest.Add(std::string_view(block.data(), n));
            left -= n;
        }
        r.sha256 = digest.HexDigest();
        return r;
    }
    // The minimum payload check above guarantees that this subtraction cannot wrap.
    r.payload.resize(static_cast<std::size_t>(size) - kImageHeaderSize);
    const std::size_t body = r.payload.empty() ? 0 : std::fread(r.payload.data(), 1, r.payload.size(), f.get());
    if (body != r.payload.size()) {
        // The file shrank or failed between taking its size and reading it.
        r.error = std::ferror(f.get()) ? ImageReadError::Read : ImageReadError::Short;
        if (r.error == ImageReadError::Read) r.reason = ErrnoText(errno);
        // A partly read payload is dropped, and sha256 stays empty.
        r.payload.clear();
        return r;
    }
    Sha256 digest;
    digest.Add(std::string_view(reinterpret_cast<const char*>(r.raw.data()), r.raw.size()));
    digest.Add(std::string_view(reinterpret_cast<const char*>(r.payload.data()), r.payload.size()));
    r.sha256 = digest.HexDigest();
    return r;
}

namespace {
bool Printable(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        // Plain char may be signed, which would make bytes from 0x80 up negative. An empty text
        // counts as printable.
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b <= 0x7E;
    });
}
}  // namespace

bool HeaderTextsPrintable(const ImageHeader& header) { return Printable(header.ver) && Printable(header.id); }

std::string EscapedHeaderText(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so a literal "\x" in the header cannot be
        // mistaken for an escape.
        if (b >= 0x20 && b <= 0x7E && b != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        }
    }
    return out;
}

// Ten bytes read with max 4 come as 4, 4, 2 and then 0. A closed payload also returns 0, so the
// count alone does not tell the end from not being open. Capping n at the remainder keeps pos_
// from passing the end.
int ImagePayload::Read(std::uint8_t* dst, int max) {
    if (!open_ || max <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(max), bytes_.size() - pos_);
    std::memcpy(dst, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
}

}  // namespace verup
