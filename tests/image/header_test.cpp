// The firmware image's header: the derived values, the start handler's refusals, and that the
// file is released and its payload kept exactly as it was read.

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/Sha256.h"
#include "platform/SystemError.h"
#include "support/EngineHarness.h"
#include "support/ScriptedRun.h"
#include "support/TempDir.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;
using Bytes4 = std::array<std::uint8_t, 4>;

// A directory of its own per test process, so suites running in parallel never share a file.
// Folders for these tests: "verup_image_XXXXXX".
struct TempDir : verup::test::TempDir {
    TempDir() : verup::test::TempDir("verup_image") {}
};

std::string Header(const std::string& first16, const std::string& addr8) {
    std::string h = first16;
    h.resize(16, '\0');
    std::string a = addr8;
    a.resize(8, '0');
    return h + a;
}

std::string Payload(std::size_t n) {
    std::string p(n, '\0');
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return p;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Descriptors of this process that point at path.
#ifndef _WIN32
// The process's peak resident memory so far.
long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
#endif

int OpenDescriptorsOn(const fs::path& path) {
#ifdef _WIN32
    // No descriptor list to read: a handle still open on the file, even one shared for reading,
    // makes an open that shares nothing fail.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return 0;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
#else
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(path, ec);
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        const fs::path link = fs::read_symlink(e.path(), ec2);
        if (!ec2 && link == target) ++n;
    }
    return n;
#endif
}

void DecodeBytes(const std::string& h24, std::int64_t fileSize, ImageHeader& out) {
    std::uint8_t raw[kImageHeaderSize];
    std::memcpy(raw, h24.data(), kImageHeaderSize);
    out = DecodeImageHeader(raw, fileSize);
}

// ---------------------------------------------------------------------------------------------
// Text rule

struct TextCase {
    const char* name;
    std::string first16;
    std::string ver;
    std::string id;
};

TEST(ImageHeaderText, VersionAndProductIdEndAtTheFirstNul) {
    const std::vector<TextCase> cases = {
        {"version, space, id, NULs", std::string("A1B2 RV230\0\0\0\0\0\0", 16), "A1B2", "RV230"},
        {"NUL at offset 2", std::string("A1\0" "2 RV230\0\0\0\0\0\0", 16), "A1", ""},
        {"NUL at offset 4", std::string("A1B2\0RV230\0\0\0\0\0\0", 16), "A1B2", ""},
        {"eleven id bytes fill 5..15", "2.11-ABCDEFGHIJK", "2.11", "ABCDEFGHIJK"},
        {"NUL at offset 0", std::string("\0" "1B2 RV230\0\0\0\0\0\0", 16), "", ""},
        {"NUL at offset 5", std::string("A1B2 \0V230\0\0\0\0\0\0", 16), "A1B2", ""},
        {"NUL at offset 6", std::string("A1B2 R\0" "230\0\0\0\0\0\0", 16), "A1B2", "R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.first16.size(), 16u);
        ImageHeader h;
        // Address characters behind the id never join it.
        DecodeBytes(c.first16 + "FFFFFFFF", 1024, h);
        EXPECT_EQ(h.ver, c.ver);
        EXPECT_EQ(h.id, c.id);
    }
}

// ---------------------------------------------------------------------------------------------
// HexDigitValue and the address rule

TEST(ImageHeaderAddress, HexDigitValueTable) {
    const std::vector<std::pair<int, int>> cases = {
        {'0', 0},   {'9', 9},    {'A', 10},  {'F', 15},  {'a', 10},  {'f', 15},
        {'G', 16},  {'g', 16},   {' ', -16}, {0x00, -48}, {0x40, 16}, {0x41, 10},
        {0x60, 41}, {0x61, 10},  {0x7F, 40}, {0x80, 41}, {0xFF, 168},
    };
    for (const auto& [c, want] : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(HexDigitValue(static_cast<std::uint8_t>(c)), want);
    }
}

TEST(ImageHeaderAddress, PairsGiveTheLowEightBits) {
    struct Case {
        std::string addr;
        Bytes4 want;
    };
    const std::vector<Case> cases = {
        {"0a0B1C2d", {0x0A, 0x0B, 0x1C, 0x2D}},
        {"0000000G", {0x00, 0x00, 0x00, 0x10}},
        {"  00ffFF", {0xF0, 0x00, 0xFF, 0xFF}},
        {"0000A000", {0x00, 0x00, 0xA0, 0x00}},
        {"gg000000", {0x10, 0x00, 0x00, 0x00}},  // 16 * 16 + 16 = 272 -> 0x10
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        ImageHeader h;
        DecodeBytes(Header("A1B2 RV230", c.addr), 1024, h);
        EXPECT_EQ(h.sadr, c.want);
    }
}

// ---------------------------------------------------------------------------------------------
// Sizes, through the start handler

TEST(ImageHeaderSize, PayloadLengthAndAnnouncedLength) {
    struct Case {
        std::size_t fileSize;
        std::int32_t payload;
        Bytes4 filesize;
    };
    const std::vector<Case> cases = {
        {1024, 1000, {0x00, 0x00, 0x03, 0xE4}},
        {100028, 100004, {0x00, 0x01, 0x86, 0xA0}},
        {28, 4, {0x00, 0x00, 0x00, 0x00}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        const auto path = dir / ("RV" + std::to_string(c.fileSize) + ".bin");
        const std::string payload = Payload(c.fileSize - 24);
        WriteFile(path, Header("A1B2 RV230", "0a0B1C2d") + payload);

        Harness h;
        ASSERT_TRUE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
        EXPECT_EQ(h.engine.Bpg_size, c.payload);
        EXPECT_EQ(h.engine.Send_cnt, c.payload);
        EXPECT_EQ(h.engine.Bpg_filesize, c.filesize);
        EXPECT_EQ(h.engine.Bpg_ver, "A1B2");
        EXPECT_EQ(h.engine.Bpg_id, "RV230");
        EXPECT_EQ(h.engine.Bpg_sadr, (Bytes4{0x0A, 0x0B, 0x1C, 0x2D}));
        // Only the header is read at "実行"; the payload waits for the answer "はい".
        EXPECT_TRUE(h.engine.Bpg_file.Bytes().empty());
        const auto full = ReadImageFile(path.string());
        EXPECT_EQ(std::string(full.payload.begin(), full.payload.end()), payload);
        EXPECT_EQ(h.view.Count(RecordingView::Kind::VerAsk), 0);  // asked only once the adapter has answered
        EXPECT_EQ(OpenDescriptorsOn(path), 0);
    }
}

// The image file as one value: the header's fields as the command line shows them, and, read with
// its payload, the digest of exactly the bytes read (what the journal names the image by).
TEST(ImageFileValue, HeaderFieldsAndTheDigestOfTheBytesRead) {
    struct Case {
        const char* name;
        std::string address;     // the header's 8 address characters
        std::size_t payload;
        std::uint32_t announced;  // payload length - 4
    };
    const std::vector<Case> cases = {
        {"hex digits", "0a0B1C2d", 1000, 996},
        {"not hex", "00G0 xyz", 4, 0},
        {"large", "FFFFFFFF", 100004, 100000},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "image.bin";
        const std::string bytes = Header("A1B2 RV230", c.address) + Payload(c.payload);
        WriteFile(path, bytes);

        const ImageReadResult headerOnly = ReadImageFile(path.string(), false);
        ASSERT_TRUE(headerOnly.ok());
        EXPECT_EQ(headerOnly.header.addressText, c.address);
        EXPECT_EQ(headerOnly.header.announced, c.announced);
        EXPECT_TRUE(headerOnly.payload.empty());
        EXPECT_TRUE(headerOnly.sha256.empty());  // nothing read to name

        const ImageReadResult whole = ReadImageFile(path.string(), true);
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(whole.header.addressText, c.address);
        EXPECT_EQ(whole.header.announced, c.announced);
        EXPECT_EQ(whole.sha256, verup::Sha256Hex(bytes));
        // Header and payload as read are the file's bytes, the digest's input.
        EXPECT_EQ(std::string(whole.raw.begin(), whole.raw.end()) + std::string(whole.payload.begin(), whole.payload.end()),
                  bytes);
        EXPECT_EQ(OpenDescriptorsOn(path), 0);
    }
    // Another file of the same length, another digest.
    const auto a = dir / "a.bin";
    const auto b = dir / "b.bin";
    WriteFile(a, Header("A1B2 RV230", "00000000") + std::string(64, 'a'));
    WriteFile(b, Header("A1B2 RV230", "00000000") + std::string(64, 'b'));
    EXPECT_NE(ReadImageFile(a.string()).sha256, ReadImageFile(b.string()).sha256);
    EXPECT_EQ(ReadImageFile(a.string()).sha256.size(), 64u);
}

// ---------------------------------------------------------------------------------------------
// Refusals

void ExpectRefusedWithBox(Harness& h, const std::string& text, const char* caption = text::kAppTitle) {
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].icon, Icon::Error);
    EXPECT_TRUE(h.port.opened.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_TRUE(h.view.mainEnabled);
    EXPECT_EQ(h.view.Count(RecordingView::Kind::MainEnabled), 0);  // never disabled
    EXPECT_EQ(h.engine.Comm_phase, 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
}

TEST(ImageHeaderRefusal, PayloadTheStartRecordCannotAnnounce) {
    // 24 to 27 bytes: the start record would announce 0xFFFFFFFC to 0xFFFFFFFF bytes and the
    // loader would fail after the erase. Refused as the wrong file, before the port is opened.
    TempDir dir;
    for (const std::size_t fileSize : {24u, 25u, 27u}) {
        SCOPED_TRACE(fileSize);
        const auto path = dir / ("RV" + std::to_string(fileSize) + ".bin");
        WriteFile(path, Header("A1B2 RV230", "00000000") + Payload(fileSize - 24));
        const ImageReadResult r = ReadImageFile(path.string());
        EXPECT_EQ(r.error, ImageReadError::NoPayload);
        EXPECT_EQ(ReadImageFile(path.string(), false).error, ImageReadError::NoPayload);

        Harness h;
        EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
        ExpectRefusedWithBox(h, text::kImageNoPayload, text::kCapSelect);
        EXPECT_EQ(h.engine.Run_outcome, RunOutcome::ImageRefused);
        EXPECT_EQ(OpenDescriptorsOn(path), 0);
    }
}

TEST(ImageHeaderRefusal, FileOfTwentyThreeBytes) {
    TempDir dir;
    const auto path = dir / "RVshort.bin";
    WriteFile(path, Header("A1B2 RV230", "00000000").substr(0, 23));

    const ImageReadResult r = ReadImageFile(path.string());
    EXPECT_EQ(r.error, ImageReadError::Short);
    EXPECT_EQ(OpenDescriptorsOn(path), 0);

    Harness h;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
    ExpectRefusedWithBox(h, std::string(text::kImageReadFailed) + "\r\n" + text::kImageShort);
    EXPECT_EQ(h.view.Count(RecordingView::Kind::VerNew), 0);
    EXPECT_EQ(OpenDescriptorsOn(path), 0);

    // The next press reads the header afresh.
    WriteFile(path, Header("A1B2 RV230", "00000000") + "wxyz");
    EXPECT_TRUE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
    EXPECT_EQ(h.engine.Bpg_size, 4);
}

TEST(ImageHeaderRefusal, MissingFile) {
    TempDir dir;
    const auto path = dir / "RVnone.bin";

    // The header read on its own reports the system's reason.
    const ImageReadResult r = ReadImageFile(path.string());
    EXPECT_EQ(r.error, ImageReadError::Open);
    EXPECT_EQ(r.reason, std::strerror(ENOENT));

    // The start handler's existence check comes first.
    Harness h;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text::kFileNotFound);
    EXPECT_EQ(boxes[0].caption, text::kCapSelect);
    EXPECT_EQ(boxes[0].icon, Icon::Error);
    EXPECT_TRUE(h.port.opened.empty());
    EXPECT_TRUE(h.view.mainEnabled);
}

#ifndef _WIN32
// File modes, FIFOs and device nodes are POSIX things.
TEST(ImageHeaderRefusal, FileThatCannotBeOpenedShowsTheSystemsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
    TempDir dir;
    const auto path = dir / "RVlocked.bin";
    WriteFile(path, Header("A1B2 RV230", "00000000") + "payload");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);

    Harness h;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
    ExpectRefusedWithBox(h, std::string(text::kImageOpenFailed) + "\r\n" + text::kImageNoAccess + " (" +
                                std::strerror(EACCES) + ")");
}
#endif

TEST(ImageHeaderRefusal, DirectoryInsteadOfAFile) {
    TempDir dir;
    const auto path = dir / "RVdir";
    fs::create_directory(path);

    Harness h;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string prefix = std::string(text::kImageReadFailed) + "\r\n";
    EXPECT_EQ(boxes[0].text.substr(0, prefix.size()), prefix);
    EXPECT_GT(boxes[0].text.size(), prefix.size());  // the system's reason on its own line
    EXPECT_EQ(boxes[0].caption, text::kAppTitle);
    EXPECT_TRUE(h.port.opened.empty());
    EXPECT_TRUE(h.view.mainEnabled);
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
}

#ifndef _WIN32
TEST(ImageHeaderRefusal, FifoOrDeviceIsRefusedWithoutWaiting) {
    TempDir dir;
    const auto fifo = dir / "RVfifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Should the read ever wait for a writer again, this opens the other end after a while so
    // that the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
        rescued = true;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });

    for (const fs::path& path : {fifo, fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        Harness h;
        EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
        // The box names the file and what it is.
        ExpectRefusedWithBox(h, std::string(text::kImageReadFailed) + "\r\n" + path.string() + ": " +
                                    (path == fifo ? text::kIsFifo : text::kIsDevice));
        // (/dev/null is the test runner's own stdin and stdout, so only the FIFO is counted.)
        if (path == fifo) {
            EXPECT_EQ(OpenDescriptorsOn(path), 0);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(rescued) << "the header read waited on the FIFO";
}
#endif

TEST(ImageHeaderRefusal, FileOverTheSigned32BitLimit) {
    TempDir dir;
    const auto path = dir / "RVhuge.bin";
    WriteFile(path, Header("A1B2 RV230", "00000000"));
    // Sparse: only the header is real data.
    const std::uint64_t size = (std::uint64_t{1} << 31) + 100;
    std::error_code ec;
    fs::resize_file(path, size, ec);
    if (ec) GTEST_SKIP() << "the filesystem refuses a sparse file: " << ec.message();

    const ImageReadResult r = ReadImageFile(path.string());
    EXPECT_EQ(r.error, ImageReadError::TooLarge);
    EXPECT_TRUE(r.payload.empty());
    EXPECT_EQ(OpenDescriptorsOn(path), 0);

    Harness h;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(path.string(), "/dev/x", 115200));
    ExpectRefusedWithBox(h, text::kImageTooLarge);
    EXPECT_TRUE(h.engine.Bpg_file.Bytes().empty());
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
}

// ---------------------------------------------------------------------------------------------
// The payload kept with the run record

TEST(ImagePayloadKept, BytesAreThoseReadAfterYesEvenWhenTheFileChangesLater) {
    ScriptedRun r;
    r.payload = Payload(130);
    r.RunTo(4);  // header read at "実行", payload read at "はい"
    EXPECT_EQ(OpenDescriptorsOn(r.image), 0);

    // Rewritten on disk with other bytes and another length.
    WriteFile(r.image, Header("9999 RV999", "FFFFFFFF") + std::string(500, 'Z'));

    const auto& kept = r.engine.Bpg_file.Bytes();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), r.payload);
    EXPECT_EQ(r.engine.Bpg_size, 130);
    EXPECT_EQ(r.engine.Send_cnt, 130);

    // Read back the way the transfer does: opened, then forward in blocks of at most 50 bytes.
    r.engine.Bpg_file.Open();
    std::string streamed;
    std::uint8_t block[50];
    for (int n; (n = r.engine.Bpg_file.Read(block, 50)) > 0;) {
        EXPECT_LE(n, 50);
        streamed.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(streamed, r.payload);
}

TEST(ImagePayloadKept, FileChangedBetweenStartAndYesEndsTheRunBeforeTheListing) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const std::vector<Case> cases = {
        {"other header", [](const std::string& p) { WriteFile(p, Header("2.11 RV231", "0000A000") + Payload(120)); }},
        {"other length", [](const std::string& p) { WriteFile(p, Header("2.11 RV230", "0000A000") + Payload(121)); }},
        // Same header and length, one payload byte other: not the bytes whose digest was checked.
        {"other payload byte", [](const std::string& p) {
             std::string payload = MakePayload(120);
             payload[60] = static_cast<char>(payload[60] ^ 0x01);
             WriteFile(p, Header("2.11 RV230", "0000A000") + payload);
         }},
        {"removed", [](const std::string& p) { std::filesystem::remove(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun r;
        r.RunTo(3);
        c.change(r.image);
        r.Feed(VersionReply(r.adapterVer));
        EXPECT_EQ(r.engine.Comm_phase, 0);
        ASSERT_EQ(r.view.Boxes().size(), 1u);
        const auto box = r.view.Boxes()[0];
        EXPECT_EQ(box.caption, text::kAppTitle);
        EXPECT_EQ(box.icon, Icon::Error);
        if (std::string(c.name) == "removed") {
            // Said in the user's words, the system's own kept in brackets.
            EXPECT_EQ(box.text, std::string(text::kImageOpenFailed) + "\r\n" + text::kImageNotFound + " (" +
                                    verup::ErrnoText(ENOENT) + ")");
        } else {
            EXPECT_EQ(box.text, std::string(text::kImageReadFailed) + "\r\n" + text::kImageChanged);
        }
        // The adapter heard nothing after the version question: its settings were not asked for.
        EXPECT_EQ(r.port.AllWritten(), std::string(cmd::kStart) + cmd::kIdent + cmd::kVersion);
        EXPECT_FALSE(r.port.IsOpen());
        EXPECT_TRUE(r.view.mainEnabled);
        EXPECT_TRUE(r.engine.Bpg_file.Bytes().empty());
    }
}

TEST(ImagePayloadKept, ReleasedWhenTheRunEnds) {
    ScriptedRun r;
    r.payload = Payload(64);
    r.RunTo(4);
    EXPECT_EQ(r.engine.Bpg_file.Bytes().size(), 64u);
    r.engine.Comm_Terminate();
    EXPECT_TRUE(r.engine.Bpg_file.Bytes().empty());
    EXPECT_FALSE(r.engine.Bpg_file.IsOpen());
}

#ifndef _WIN32
// (POSIX: a sparse file and the peak resident memory.)
TEST(ImagePayloadKept, LargeWrongFileIsRefusedWithoutKeepingItsPayload) {
    // A sparse file of 256 MiB for another product: read once at "実行" for its digest (streamed,
    // nothing kept), then refused by the product check, so the process's peak memory does not
    // move.
    TempDir dir;
    const auto path = dir / "RVhuge.bin";
    {
        std::ofstream f(path, std::ios::binary);
        f << Header("2.11 RV999", "0000A000");
    }
    std::filesystem::resize_file(path, (1ull << 28));  // 256 MiB, holes behind the header
    const long before = PeakRssKiB();
    ScriptedRun r;
    r.image = path.string();
    ASSERT_TRUE(r.engine.Bt_jikkouClick(r.image, "/dev/fake", 115200));
    r.RunTo(3);
    r.Feed(VersionReply(r.adapterVer));
    ASSERT_EQ(r.view.Boxes().size(), 1u);
    EXPECT_EQ(r.view.Boxes()[0].text, text::kWrongProduct);
    EXPECT_LT(PeakRssKiB() - before, 64 * 1024) << "peak memory grew by more than 64 MiB";
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
}
#endif

}  // namespace
}  // namespace verup::test
