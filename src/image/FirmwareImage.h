#pragma once
// The firmware image file: a 24-byte header (version, product ID, start address in hex
// characters) followed by the payload that the adapter's loader receives.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace verup {

constexpr int kImageHeaderSize = 24;
// The start record announces the payload's length less 4 (its last four bytes are not counted),
// so a payload shorter than this cannot be described by it: the loader would be told a length of
// 0xFFFFFFFC to 0xFFFFFFFF and fail after the erase, leaving the adapter without firmware. Such an
// image is refused when its header is read, before the port is opened.
constexpr int kMinPayloadSize = 4;

// Value of one hex character of the start address. Nothing is rejected: "G" gives 16,
// a space gives -16.
int HexDigitValue(std::uint8_t c);

struct ImageHeader {
    std::string ver;                       // 0 to 4 bytes
    std::string id;                        // 0 to 11 bytes
    std::array<std::uint8_t, 4> sadr{};    // start address, most significant byte first
    std::array<std::uint8_t, 4> filesize{};// file size - 28, most significant byte first
    std::int32_t size = 0;                 // payload length, file size - 24
    std::string addressText;               // the start address's 8 characters as the file holds them
    std::uint32_t announced = 0;           // filesize as one number: what the start record announces
};

// Derives version, product ID, start address and announced length from the 24 header bytes and
// the file size.
ImageHeader DecodeImageHeader(const std::uint8_t (&header)[kImageHeaderSize], std::int64_t fileSize);

enum class ImageReadError { None, Open, Size, Short, TooLarge, Read, NoPayload, NotAFile };
// What the name leads to when it is not a regular file (ImageReadError::NotAFile).
enum class ImageFileKind { Regular, Folder, Fifo, Device, Socket, Other };

struct ImageReadResult {
    ImageReadError error = ImageReadError::None;
    std::string reason;                 // the system's words, when there are any
    int systemError = 0;                // with ImageReadError::Open: the errno value behind `reason`
    std::string path;                   // the name as given
    ImageFileKind kind = ImageFileKind::Regular;
    ImageHeader header;
    std::array<std::uint8_t, kImageHeaderSize> raw{};  // the header's bytes as read
    std::int64_t fileSize = 0;
    std::vector<std::uint8_t> payload;  // everything behind offset 24, read in the same pass
    // With the payload: the SHA-256 of exactly the bytes read (header and payload), 64 lower-case
    // hex digits: what the run journal names the image by is what went to the adapter. Empty
    // when only the header was read.
    std::string sha256;
    bool ok() const { return error == ImageReadError::None; }
};

// Reads the header and, with withPayload, in the same pass the payload and its digest, so that
// the transfer later sends exactly the bytes that the header describes even if the file changes on
// disk in between, and the journal names those very bytes. Without withPayload only the header is
// read: a large wrong file costs nothing.
// With withPayload but not keepPayload, the whole file is read for its digest alone (sha256) and
// nothing of the payload is kept: the check before any port opens, which costs no memory.
// The file is opened read-only and released on every path.
ImageReadResult ReadImageFile(const std::string& path, bool withPayload = true, bool keepPayload = true);

// Can the header's version and product ID be what an adapter reports: printable ASCII only? A
// byte outside it (0xFF 0xFE of a text editor's mark, a control byte) can never match, and the
// update would fail after the erase.
bool HeaderTextsPrintable(const ImageHeader& header);
// A header text as check-image and the messages show it: printable ASCII as it is, every other
// byte as \xHH.
std::string EscapedHeaderText(const std::string& bytes);

// The payload kept with the run record. The transfer "opens" it at offset 24 and reads forward.
class ImagePayload {
public:
    void Assign(std::vector<std::uint8_t> bytes) { bytes_ = std::move(bytes); pos_ = 0; open_ = false; }
    void Open() { pos_ = 0; open_ = true; }
    void Close() { open_ = false; }
    // Drops the bytes as well; used at every end of a run.
    void Release() { bytes_.clear(); bytes_.shrink_to_fit(); pos_ = 0; open_ = false; }
    bool IsOpen() const { return open_; }
    // Copies up to max bytes from the current position; returns the count.
    int Read(std::uint8_t* dst, int max);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool open_ = false;
};

}  // namespace verup
