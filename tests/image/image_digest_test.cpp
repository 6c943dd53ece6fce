// The image against its digest list: the lists' format, which reference is taken, the site's
// approved list, and the start of an update that refuses what does not match before the port is
// opened (the adapter hears nothing).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageDigest.h"
#include "image/Sha256.h"
#include "support/EngineHarness.h"
#include "support/ImageFile.h"
#include "support/TempDir.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;

// Two well-formed digests of 64 hex digits. The tests hand kA to the check as the image's own
// digest, while kB is a valid digest of something else. Both are lower case, the form the parser
// and the check give back.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

// Eight lines go in and four entries come out. The comment, the blank line, the 65-digit and the
// 3-digit line are dropped whole: an overlong digest is not cut to its first 64 digits. The last
// line has no newline at its end and still counts.
TEST(DigestList, ReadsTheSha256sumFormat) {
    // 63 + 1 = 64 digits, the length a digest must have, so only the letter case is out of the
    // ordinary.
    const std::string upper = std::string(63, 'C') + "D";
    const auto lines = ParseDigestList(kA + "  RV230_211.BIN\n" + kB + " *RV230_300.BIN\r\n" + "# a comment\n\n" +
                                       upper + "\tTAB.BIN\n" + kA + "0  TOO-LONG.BIN\n" + "abc  SHORT.BIN\n" + kB);
    // Stops the test here on a wrong count, since the lines below index up to 3.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].sha256, kA);
    EXPECT_EQ(lines[0].name, "RV230_211.BIN");
    // The carriage return of this line's CRLF ending is not part of the name either.
    EXPECT_EQ(lines[1].name, "RV230_300.BIN") << "binary mode's * is not part of the name";
    EXPECT_EQ(lines[2].sha256, std::string(63, 'c') + "d") << "upper-case digits are read as lower case";
    EXPECT_EQ(lines[2].name, "TAB.BIN");
    EXPECT_EQ(lines[3].sha256, kB) << "a digest alone (IMAGE.sha256) has no name";
    EXPECT_EQ(lines[3].name, "");
}

// Which reference decides, for one image "fw/RV230_211.BIN" whose bytes have digest kA.
TEST(DigestCheck, TheFirstReferenceFoundDecides) {
    struct Case {
        const char* name;
        std::string given;                        // --sha256
        // An unset optional means the file is not created. An empty string creates an empty file,
        // which for the site's list is a different case: no list asks for nothing, an empty one
        // approves nothing.
        std::optional<std::string> side;          // RV230_211.BIN.sha256
        std::optional<std::string> sums;          // SHA256SUMS
        std::optional<std::string> site;          // the approved list
        DigestVerdict verdict;
        std::string reference;                    // file name, "--sha256", or ""
    };
    // The order shown is --sha256, then the image's own .sha256, then SHA256SUMS, and the first
    // one found decides even when a later one would match. The site's list stands apart: it is
    // searched by digest, not by name, so a line for "anything.bin" with kA approves the image and
    // a line naming RV230_211.BIN with kB does not.
    const std::vector<Case> cases = {
        {"nothing names it", "", {}, {}, {}, DigestVerdict::NoReference, ""},
        {"--sha256 matches", kA, {}, {}, {}, DigestVerdict::Match, "--sha256"},
        {"--sha256 in upper case", std::string(64, 'A'), {}, {}, {}, DigestVerdict::Match, "--sha256"},
        {"--sha256 names other bytes, though SHA256SUMS matches", kB, {}, kA + "  RV230_211.BIN\n", {},
         DigestVerdict::Mismatch, "--sha256"},
        {"--sha256 that is no digest", "12345", {}, {}, {}, DigestVerdict::BadOption, "--sha256"},
        {"IMAGE.sha256, the digest alone", "", kA + "\n", {}, {}, DigestVerdict::Match, "RV230_211.BIN.sha256"},
        {"IMAGE.sha256 before SHA256SUMS", "", kB + "  RV230_211.BIN\n", kA + "  RV230_211.BIN\n", {},
         DigestVerdict::Mismatch, "RV230_211.BIN.sha256"},
        {"SHA256SUMS, binary mode", "", {}, kB + "  OTHER.BIN\n" + kA + " *RV230_211.BIN\n", {}, DigestVerdict::Match,
         "SHA256SUMS"},
        {"SHA256SUMS names other bytes (a download cut short)", "", {}, kB + "  RV230_211.BIN\n", {},
         DigestVerdict::Mismatch, "SHA256SUMS"},
        {"SHA256SUMS without a line for it", "", {}, kA + "  OTHER.BIN\n", {}, DigestVerdict::NoReference, ""},
        {"the site's list holds it and nothing else names it", "", {}, {}, kA + "  anything.bin\n",
         DigestVerdict::Match, "approved-images"},
        {"the site's list does not hold it, though its own .sha256 matches", "", kA + "\n", {},
         kB + "  RV230_211.BIN\n", DigestVerdict::NotApproved, "approved-images"},
        {"the site's list holds it, SHA256SUMS decides the name's digest", "", {}, kA + "  RV230_211.BIN\n",
         kA + "  x\n", DigestVerdict::Match, "SHA256SUMS"},
        {"an empty site list approves nothing", "", kA + "\n", {}, std::string(), DigestVerdict::NotApproved,
         "approved-images"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no list written for one case is found by the next.
        TempDir dir;
        const fs::path image = dir / "RV230_211.BIN";
        // The digest of this one byte is not kA. The check works with the digest it is handed, so
        // a match here does not depend on the file's content.
        std::ofstream(image) << "x";
        if (c.side) std::ofstream(dir / "RV230_211.BIN.sha256") << *c.side;
        if (c.sums) std::ofstream(dir / "SHA256SUMS") << *c.sums;
        // The path is passed on even when no file is made there; a site list that does not exist
        // must leave the verdict to the other references.
        const fs::path site = dir / "approved-images";
        if (c.site) std::ofstream(site) << *c.site;
        const DigestCheck check = CheckImageDigest(image.string(), kA, c.given, site);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.sha256, kA);
        // These two are plain words, not paths. The other references are files in the temporary
        // folder, so only their last part can be compared.
        if (c.reference.empty() || c.reference == "--sha256") {
            EXPECT_EQ(check.reference, c.reference);
        } else {
            EXPECT_EQ(fs::path(check.reference).filename().string(), c.reference);
        }
        // Each mismatch case puts kB in the deciding reference, so that is the digest to be
        // reported as expected.
        if (c.verdict == DigestVerdict::Mismatch) {
            EXPECT_EQ(check.expected, kB);
        }
        EXPECT_EQ(check.ok(), c.verdict == DigestVerdict::Match);
        // The windows' question is asked exactly when the check finds no reference.
        EXPECT_EQ(HasDigestReference(image.string(), c.given, site), c.verdict != DigestVerdict::NoReference);
    }
}

TEST(DigestCheck, ANameThatIsNoListIsNoReference) {
    TempDir dir;
    const fs::path image = dir / "RV230_211.BIN";
    std::ofstream(image) << "x";
    fs::create_directory(dir / "SHA256SUMS");  // a folder, not a list
    EXPECT_EQ(CheckImageDigest(image.string(), kA, "", {}).verdict, DigestVerdict::NoReference);
}

// --- the start of an update --------------------------------------------------------------------

struct Start {
    Harness h;
    TempDir dir;
    std::string image;
    // The image as first written. It stays the same when a test later rewrites the file, so
    // digests of the intact image can still be taken from it.
    std::string bytes;

    Start() {
        ImageTrust strict;  // as a front end sets it: nothing unchecked, no site list of this machine
        strict.siteList = fs::path();
        h.engine.SetImageTrust(strict);
        // The final false leaves out the digest file beside the image, so each test begins without
        // a reference and adds its own.
        image = WriteImageAt(dir / "RV230_211.BIN", "2.11 RV230", "0000A000", std::string(2976, 'p'), false);
        std::ifstream f(image, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Refused before the port: one box captioned 選択確認, the port never opened, nothing sent.
    std::string Refused() {
        EXPECT_FALSE(h.engine.Bt_jikkouClick(image, "/dev/x", 115200));
        EXPECT_TRUE(h.port.opened.empty()) << "the port was opened";
        EXPECT_EQ(h.port.AllWritten(), "");
        EXPECT_EQ(h.engine.Run_outcome, RunOutcome::ImageRefused);
        const auto boxes = h.view.Boxes();
        // An ASSERT cannot be used in a function that returns a value. The count comes back as
        // text instead, which fails the caller's comparison legibly and keeps boxes[0] from being
        // read when there is none.
        if (boxes.size() != 1) return "(" + std::to_string(boxes.size()) + " boxes)";
        EXPECT_EQ(boxes[0].caption, text::kCapSelect);
        EXPECT_EQ(boxes[0].icon, Icon::Error);
        return boxes[0].text;
    }
};

TEST(ImageCheckAtTheStart, ADownloadCutShortIsRefusedBeforeThePortOpens) {
    Start s;
    // The stream is a temporary, closed at the end of the statement, so the list is on disk before
    // the engine looks for it.
    std::ofstream(s.dir / "SHA256SUMS") << Sha256Hex(s.bytes) << "  RV230_211.BIN\n";
    std::ofstream(s.image, std::ios::binary | std::ios::trunc) << s.bytes.substr(0, 1500);
    // The box shows only the first 12 digits of each digest: the expected one from the list and
    // the actual one of the 1500 bytes left.
    EXPECT_EQ(s.Refused(), std::string(text::kImageDigestMismatch) + "\r\n" + text::kDigestList +
                               (s.dir / "SHA256SUMS").string() + "\r\n" + text::kDigestExpected +
                               Sha256Hex(s.bytes).substr(0, 12) + "\r\n" + text::kDigestActual +
                               Sha256Hex(s.bytes.substr(0, 1500)).substr(0, 12));
}

TEST(ImageCheckAtTheStart, NoReferenceIsLoadedOnlyOnAPersonsYesForTheseBytesOrTheOption) {
    {
        Start s;
        const std::string text = s.Refused();
        // rfind with position 0 tests whether the text starts with this message.
        EXPECT_EQ(text.rfind(text::kImageUnverified, 0), 0u) << text;
        EXPECT_NE(text.find(Sha256Hex(s.bytes)), std::string::npos) << "the whole digest, to compare with the source";
        EXPECT_NE(text.find(std::to_string(s.bytes.size())), std::string::npos) << "the size";
    }
    {
        Start s;  // the user said yes to other bytes (the file changed after the question)
        ImageTrust t;
        t.siteList = fs::path();
        // A yes is tied to one digest, so consent given for other bytes leaves the image as
        // unverified as before.
        t.acceptedSha256 = Sha256Hex("other bytes");
        s.h.engine.SetImageTrust(t);
        EXPECT_EQ(s.Refused().rfind(text::kImageUnverified, 0), 0u);
    }
    // Either way is enough on its own; each round sets just one of the two.
    for (const bool byOption : {false, true}) {
        SCOPED_TRACE(byOption ? "--allow-unverified" : "the user's yes");
        Start s;
        ImageTrust t;
        t.siteList = fs::path();
        if (byOption) t.allowUnverified = true;
        else t.acceptedSha256 = Sha256Hex(s.bytes);
        s.h.engine.SetImageTrust(t);
        EXPECT_TRUE(s.h.engine.Bt_jikkouClick(s.image, "/dev/x", 115200));
        EXPECT_EQ(s.h.engine.CheckedImageSha256(), Sha256Hex(s.bytes));
        // The digest is recorded, but nothing was there to compare it with, so no reference is
        // named.
        EXPECT_EQ(s.h.engine.ImageCheckedAgainst(), "");
        EXPECT_FALSE(s.h.port.opened.empty());
    }
}

TEST(ImageCheckAtTheStart, AMatchingListLetsTheRunStartAndIsRemembered) {
    Start s;
    // Supplies the reference the fixture left out; the strict settings stay in force.
    WriteDigestBeside(s.image, s.bytes);
    EXPECT_TRUE(s.h.engine.Bt_jikkouClick(s.image, "/dev/x", 115200));
    EXPECT_EQ(s.h.engine.CheckedImageSha256(), Sha256Hex(s.bytes));
    EXPECT_EQ(s.h.engine.ImageCheckedAgainst(), s.image + ".sha256");
}

// The version or product field with a byte no adapter reports: it could never match, and the run
// would fail only after the erase.
TEST(ImageCheckAtTheStart, AHeaderTextNoAdapterReportsIsRefusedBeforeThePortOpens) {
    struct Case {
        // The literals are split after an escape because a hex escape takes in all hex digits that
        // follow: "\x01230" would be read as one number.
        const char* text16;
        // Bytes that cannot be printed appear as a backslash, x and two upper-case hex digits, so
        // FF FE 31 31 is shown as \xFF\xFE11.
        const char* shownVersion;
        const char* shownProduct;
    };
    const std::vector<Case> cases = {
        {"\xFF\xFE" "11 RV230", "\\xFF\\xFE11", "RV230"},
        {"2.11 RV\x01" "230", "2.11", "RV\\x01230"},
        {"2.11 RV230\x7F", "2.11", "RV230\\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownVersion);
        Start s;
        s.image = WriteImageAt(s.dir / "RV230_211.BIN", c.text16, "0000A000", std::string(100, 'p'));  // its digest matches
        // Both fields are shown even when only one of them holds the bad byte.
        EXPECT_EQ(s.Refused(), std::string(text::kImageHeaderUnprintable) + "\r\n" + text::kImageHeaderVersion +
                                   c.shownVersion + "\r\n" + text::kImageHeaderProduct + c.shownProduct);
    }
}

}  // namespace
}  // namespace verup::test
