#pragma once
// The adapter's settings listing: the rules for keeping it and for sending it back, without the
// run around them. The listing is the adapter's reply to "AT&Vset" CR: its current settings as
// command lines, each ended by CR (an adapter that ends its lines with CR LF puts each LF at the
// front of the following line).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verup::settings {

// The receive counts at most this many bytes of the listing reply.
constexpr std::int32_t kListingLimit = 10000;
// Appended to a stored listing: store the settings, then restart the adapter.
constexpr std::string_view kClosingCommands{"AT&W\rAT\\T99\r", 12};
// Room for the longest listing the receive can hold, the closing commands that replace its
// "OK" and the NUL behind it, so a recognised listing is never refused and nothing is written
// past the end.
constexpr std::size_t kListingBufferSize = kListingLimit + kClosingCommands.size() + 1;
// What ends a complete reply.
constexpr std::string_view kReplyEnd{"\r\nOK\r\n", 6};
// KeepListing's answer for a listing that must not be kept.
constexpr std::int32_t kInvalidListing = -1;

// Do the last bytes of buf[0, count) end the reply?
bool EndsWithOk(const std::uint8_t* buf, std::int32_t count);

// Offset of the listing's first command line in buf[0, length): its first "AT", or -1 when
// there is none.
std::int32_t FirstCommandLine(const std::uint8_t* buf, std::int32_t length);

// Does buf[0, length) hold only bytes a listing holds: printable ASCII, CR and LF?
bool OnlyListingBytes(const std::uint8_t* buf, std::int32_t length);

// Turns a complete reply in buf (the listing of `listingLength` bytes, followed by its "OK"
// lines) into the stored listing at the start of buf and returns the stored length, or
// kInvalidListing.
//
// The listing is the adapter's own output of command lines, so it is taken from its first
// command line, at the first "AT"; what stands in front of that (noise on the line, a stray
// banner, even when it sticks to the front of the first line) is dropped. A listing that still holds a byte no listing holds (a control byte other than CR and
// LF, an 8-bit byte) was damaged on the line and is invalid: its lines would go back to the
// adapter as commands. Text without any command line is invalid too; a listing of nothing but
// line ends is kept as it is. The listing ends at its first "OK" line (buf must hold the whole
// reply, listingLength + 6 bytes). Then StoreListing (editFirstLine false: a listing read back to
// be compared keeps its first line as the adapter sent it).
std::int32_t KeepListing(std::uint8_t* buf, std::size_t bufSize, std::int32_t listingLength,
                         bool editFirstLine = true);

// Turns the listing of `listingLength` bytes at the start of buf into the stored listing and
// returns the stored length: 0 for an empty listing (nothing is appended), otherwise
// listingLength + 12 with the closing commands behind the listing and the first line edited so
// that the replayed settings leave echo off (offset 3), result codes on (offset 7) and in words
// (offset 9). bufSize must leave room for the closing commands; the function never writes past
// it.
//
// With editFirstLine false the first line is left as it stands (a listing read from a file whose
// first line is not the adapter's mode line).
std::int32_t StoreListing(std::uint8_t* buf, std::size_t bufSize, std::int32_t listingLength,
                          bool editFirstLine = true);

// Does the listing's first line have the shape the adapter writes there: "AT", then "E" and its
// digit at offsets 2 and 3, "Q" and its digit at 6 and 7, "V" and its digit at 8 and 9 (as in
// "ATE1M1Q1V0X4")? Only such a line gets the first-line edit when a saved listing goes back.
bool FirstLineHasModes(std::string_view listing);

// What keeps a listing read from a file from going to the adapter. Lines are counted from 1 as an
// editor shows them (CR LF, LF or CR ends a line).
struct ListingProblem {
    enum class Kind {
        None,
        Empty,        // no command line at all (nothing, or blank lines only)
        ControlByte,  // a control byte other than CR and LF (NUL, ESC, ...)
        NonAscii,     // a byte of 0x80 or more
        NotACommand,  // a line that does not start with "AT"
    };
    Kind kind = Kind::None;
    int line = 0;
    std::uint8_t byte = 0;  // the offending byte (ControlByte, NonAscii)
    bool ok() const { return kind == Kind::None; }
};
// The same rule as a captured listing: printable ASCII, CR and LF only; every non-empty line a
// command ("AT" first); at least one command line.
//
// With otherLines true a non-empty line that is not a command is no problem (a page header of the
// adapter's own listing, in a backup this program saved): it is kept and never sent.
ListingProblem CheckListingFile(std::string_view bytes, bool otherLines = false);

// The command lines of a stored listing (as StoreListing leaves it), in order, without their line
// ends, empty lines and the closing commands: what the adapter is to hold. Two listings hold the
// same settings when these are equal.
std::vector<std::string> ListingLines(std::string_view stored);

// Is this piece of a listing (its line ends, and the LF in front of it, aside) a command: does
// it start with "AT"? The adapter's listing may hold other lines (a page header); they are kept
// in the backup and never sent back. An empty piece (a blank line) is no command either.
bool IsCommandLine(std::string_view line);
// The lines of a listing that are not commands (as ListingLines gives them), in order.
std::vector<std::string> NotCommandLines(std::string_view listing);

// --- what a listing line sets -----------------------------------------------------------------
//
// A listing line is "AT" followed by one or more commands, each a name and its value. The rule
// that names them, used to compare a listing read back from the adapter with the one replayed:
//
//   - "&", "%", "\\" or "*" and a letter name a prefixed command: "AT&D2" sets "&D" to "2";
//   - where digits follow a command's name and an "=" follows them, the digits are its index and
//     part of its name, its value what follows the "=": "ATS0=2" sets "S0" to "2",
//     "AT%B1=0312345678" sets "%B1" (and "AT%B2=..." the other setting "%B2");
//   - "+" starts an extended command that runs to the line's end: "AT+CBST=7,0,1" sets "+CBST"
//     to "=7,0,1";
//   - a letter alone names a basic command: the mode line "ATE0M1Q0V1X4" sets E "0", M "1",
//     Q "0", V "1" and X "4".
//
// A value is everything behind its name up to the next command (a letter, or one of "&%\\*+"):
// digits, "=", ",", "." and the like.
//
// Names are upper-cased (the adapter takes "ate0" as "ATE0"); values are compared as written. A
// line that does not follow the rule (no "AT", a character no command starts with) is one setting
// of its own: the whole line is its name, so it is found again only as that very line.
struct Setting {
    std::string name;
    std::string value;
    bool operator==(const Setting& o) const { return name == o.name && value == o.value; }
};
std::vector<Setting> SettingsOfLine(std::string_view line);

// A listing read back from the adapter compared with the lines replayed (both as ListingLines
// gives them; the first replayed line as sent, after the first-line edit). Lines that are not
// commands (IsCommandLine) are left out on both sides.
struct ListingCheck {
    struct Differs {
        std::string sent;  // the replayed line
        std::string read;  // the line(s) of the read listing that hold its settings, " "-joined
    };
    std::vector<std::string> confirmed;  // every setting of the line read back with its value
    std::vector<Differs> differs;        // a setting read back with another value, or some missing
    std::vector<std::string> missing;    // none of the line's settings read back
    std::vector<std::string> added;      // read lines naming no replayed setting (new firmware's)
    bool ok() const { return differs.empty() && missing.empty(); }
};
// A setting named more than once counts with its last value on both sides, as the adapter
// applies lines in order: a replayed line whose value a later line replaced is confirmed when the
// adapter holds that later value.
ListingCheck CompareListings(const std::vector<std::string>& replayed, const std::vector<std::string>& read);

// Offset of the CR that ends the line starting at `from` in a stored listing of `length` bytes;
// length - 1 when no CR comes before the end (a stored listing always ends with one).
std::int32_t LineEnd(const std::uint8_t* buf, std::int32_t from, std::int32_t length);

}  // namespace verup::settings
