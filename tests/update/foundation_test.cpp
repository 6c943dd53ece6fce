// The foundation of an update run: the start button, the phase driver, the response time-out,
// the two ways a run ends, the timers, and a port that fails in the middle of a run.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/EngineHarness.h"
#include "support/ImageFile.h"
#include "layout/ImageBox.h"
#include "support/TempDir.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

namespace fs = std::filesystem;
using Kind = RecordingView::Kind;

// Folders for these tests: "verup_found_XXXXXX".
struct TempDir : verup::test::TempDir {
    // The base is spelled out in full because in this namespace the short name now means this
    // struct.
    TempDir() : verup::test::TempDir("verup_found") {}
};

// Writes an image with the given version and product ID and returns its path.
std::string WriteImage(const fs::path& path, const std::string& ver, const std::string& id = "RV230",
                       std::size_t payload = 100) {
    // The header text is the version, one space and the product ID, so WriteImage(path, "2.11")
    // passes "2.11 RV230" followed by 100 payload bytes of 'p'.
    return WriteImageAt(path, ver + " " + id, "0000A000", std::string(payload, 'p'));
}

// Puts text into the current receive buffer as the line poll would have.
void Put(Engine& e, const std::string& text) {
    // The text replaces what the buffer held from its first byte on; nothing is appended. It goes
    // wherever Rbuf points at that moment, so a test that wants another buffer must set Rbuf
    // before calling this. The buffer needs room for one byte more than the text, for the
    // terminating zero.
    std::memcpy(e.Rbuf, text.data(), text.size());
    e.Recv_cnt = static_cast<std::int32_t>(text.size());
    e.Rbuf[e.Recv_cnt] = 0;
}

// Opens the port directly, without the start button, and leaves the record of writes empty, so a
// test can compare that whole record with what its own step sent. A failed ASSERT_TRUE here
// returns from this helper only; the calling test goes on with the failure recorded.
void OpenPort(Harness& h) {
    h.engine.Comm1_Port = "/dev/ttyS0";
    h.engine.Comm1Open();
    ASSERT_TRUE(Inspect(h.engine).Comm1_Open_flag());
}

// Keeps the bytes and order of the writes but drops their times. Comparing the whole list also
// catches a command too many; a test that cares about times reads w.at itself.
std::vector<std::string> Writes(const FakePort& p) {
    std::vector<std::string> out;
    for (const auto& w : p.written) out.push_back(w.bytes);
    return out;
}

// The state that a finished run must leave, whichever way it ended. A stopped timer shows both as
// interval 0 and as next due -1. Phase 0 matters as much as the closed port: with it a late phase
// tick does nothing.
void ExpectRunEnded(Harness& h) {
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 0);
    EXPECT_EQ(h.clock.NextDue(TimerId::Timer1), -1);
    EXPECT_EQ(h.clock.NextDue(TimerId::Timer2), -1);
    EXPECT_EQ(h.clock.NextDue(TimerId::Tm_timeout), -1);
    EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
    EXPECT_FALSE(h.port.IsOpen());
    EXPECT_TRUE(h.view.mainEnabled);
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
}

// ---------------------------------------------------------------------------------------------
// "実行"

TEST(StartButton, StartsTheRunInOrder) {
    struct Case {
        int baud;
        const char* opened;
    };
    for (const Case c : {Case{38400, "/dev/ttyUSB0@38400"}, Case{115200, "/dev/ttyUSB0@115200"}}) {
        SCOPED_TRACE(c.baud);
        TempDir dir;
        const auto img = WriteImage(dir / "RVstart.bin", "2.11");
        Harness h;
        h.clock.Advance(1234);  // the fresh periods count from the press
        // Leftover bytes from before the press: the count of 0 seen when the first command goes
        // out shows that the start discards them, so that they can't be taken for the reply.
        Put(h.engine, "stale");

        // What the engine has done by the moment the first command goes out.
        bool checked = false;
        // Runs inside the press, at the first write. The three intervals are still 0 here, yet
        // 5000, 10 and 100 once the press has returned, so the timers are armed after the command
        // has gone out. The flag guards against a callback that was not reached, whose
        // expectations would pass unseen.
        h.port.onWrite = [&](const std::string&) {
            checked = true;
            EXPECT_FALSE(h.view.mainEnabled);
            EXPECT_EQ(Inspect(h.engine).Comm_phase(), 1);
            EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 0);
            EXPECT_EQ(Inspect(h.engine).Msg_timeout(), text::kNoResponse);
            EXPECT_EQ(Inspect(h.engine).Msg_timeout2(), text::kBadResponse);
            EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
            EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 0);
            EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 0);
        };

        EXPECT_TRUE(h.engine.Bt_jikkouClick(img, "/dev/ttyUSB0", c.baud));
        EXPECT_TRUE(checked);
        EXPECT_EQ(h.port.opened, std::vector<std::string>{c.opened});
        EXPECT_EQ(Writes(h.port), std::vector<std::string>{"ATE0Q0V1\\Q3\r"});
        EXPECT_EQ(Inspect(h.engine).Bpg_ver(), "2.11");
        EXPECT_FALSE(h.view.mainEnabled);
        EXPECT_EQ(Inspect(h.engine).Comm_phase(), 1);
        EXPECT_TRUE(Inspect(h.engine).Comm1_TX_flag());
        EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 5000);
        EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 10);
        EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 100);
        // Worked from the press at 1234: time-out due at 6234, line poll at 1244, phase tick at
        // 1334. Had the idle one-second period of Timer2 carried on, its next tick would be due at
        // 2000 instead.
        EXPECT_EQ(h.clock.NextDue(TimerId::Tm_timeout), 1234 + 5000);
        EXPECT_EQ(h.clock.NextDue(TimerId::Timer1), 1234 + 10);
        EXPECT_EQ(h.clock.NextDue(TimerId::Timer2), 1234 + 100);
        EXPECT_TRUE(h.view.Boxes().empty());
        // The run has begun and asks nothing yet: the main window is the first to hear of it.
        EXPECT_EQ(h.view.Count(Kind::VerAsk), 0);
        // The order of events counts, not just the final state: the main window must be disabled
        // (value 0) before the view hears anything else of the run.
        ASSERT_FALSE(h.view.events.empty());
        EXPECT_EQ(h.view.events.front().kind, Kind::MainEnabled);
        EXPECT_EQ(h.view.events.front().value, 0);
    }
}

// An emptied box must not fall back on the file picked earlier. The press is refused at the first
// check, so neither the file nor the port is touched and the window stays usable.
TEST(StartButton, EmptyFileBox) {
    TempDir dir;
    const auto img = WriteImage(dir / "RVpicked.bin", "2.11");
    Harness h;
    layout::ImageBox box;
    box.Choose(img);  // even after a pick
    EXPECT_FALSE(h.engine.Bt_jikkouClick(box.PathFor(""), "/dev/x", 115200));
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイル名を選択して下さい。");
    EXPECT_EQ(boxes[0].caption, "選択確認");
    EXPECT_EQ(boxes[0].icon, Icon::Error);
    EXPECT_TRUE(h.port.opened.empty());
    EXPECT_TRUE(h.view.mainEnabled);
    EXPECT_EQ(h.view.Count(Kind::VerNew), 0);  // no header read
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
}

// A refusal before the run has begun changes no state: the port is not opened and Timer2 keeps its
// idle period. Compare the refused port below, where the run has to be ended again and that tick
// stops too.
TEST(StartButton, MissingFile) {
    TempDir dir;
    Harness h;
    EXPECT_FALSE(h.engine.Bt_jikkouClick((dir / "RVgone.bin").string(), "/dev/x", 115200));
    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "指定されたファイルが見つかりません。");
    EXPECT_EQ(boxes[0].caption, "選択確認");
    EXPECT_EQ(boxes[0].icon, Icon::Error);
    EXPECT_TRUE(h.port.opened.empty());
    EXPECT_TRUE(h.view.mainEnabled);
    EXPECT_EQ(h.view.Count(Kind::VerNew), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 1000);  // still idle
}

// The port is tried only after the file has been accepted, so this failure comes when there is
// already something to undo. It therefore has to leave the full end state of a run, with the image
// bytes released, though the version read from the header stays.
TEST(StartButton, PortRefused) {
    TempDir dir;
    const auto img = WriteImage(dir / "RVport.bin", "3.05");
    Harness h;
    h.port.refuseOpen = true;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(img, "COM20", 115200));

    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The system's reason on a line of its own.
    EXPECT_EQ(boxes[0].text, "指定されたポートは使用できません。\r\ncannot open COM20");
    EXPECT_EQ(boxes[0].caption, "エラー");
    EXPECT_EQ(boxes[0].icon, Icon::Error);
    ExpectRunEnded(h);
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(Inspect(h.engine).Bpg_ver(), "3.05");  // the header was read first
    EXPECT_TRUE(Inspect(h.engine).Bpg_file().Bytes().empty());
    EXPECT_FALSE(h.view.exitRequested);
}

// The three images differ in version so that Bpg_ver tells which file was really opened: 1111 is
// the picked one, 3333 has the same name but lies in the current directory, and 2222 has another
// name there.
TEST(StartButton, TypedNameRule) {
    TempDir picked;
    TempDir cwd;
    const auto full = WriteImage(picked / "RVA.bin", "1111");
    WriteImage(cwd / "RVA.bin", "3333");
    WriteImage(cwd / "RVB.bin", "2222");
    // The current directory belongs to the whole process, so the old one is kept and put back at
    // the end for the tests that follow.
    const fs::path oldCwd = fs::current_path();
    fs::current_path(cwd.path());

    // The window's file box resolves its text to the path that "実行" gives the engine.
    Harness h;
    layout::ImageBox box;
    EXPECT_EQ(box.Choose(full), "RVA.bin");

    // Typing another name and the picked name back before any press keeps the full path.
    ASSERT_TRUE(h.engine.Bt_jikkouClick(box.PathFor("RVA.bin"), "/dev/x", 115200));
    EXPECT_EQ(Inspect(h.engine).Bpg_filename(), full);
    EXPECT_EQ(Inspect(h.engine).Bpg_ver(), "1111");
    // Each accepted press starts a run, which is cancelled before the next press; only the choice
    // of path is of interest here.
    h.engine.CancelConfirmed();

    // A different typed name is used unchanged, relative to the current directory.
    ASSERT_TRUE(h.engine.Bt_jikkouClick(box.PathFor("RVB.bin"), "/dev/x", 115200));
    EXPECT_EQ(Inspect(h.engine).Bpg_filename(), "RVB.bin");
    EXPECT_EQ(Inspect(h.engine).Bpg_ver(), "2222");
    h.engine.CancelConfirmed();

    // Now the picked name typed back is a name of its own, again relative.
    ASSERT_TRUE(h.engine.Bt_jikkouClick(box.PathFor("RVA.bin"), "/dev/x", 115200));
    // The same text "RVA.bin" gave the picked file's full path on the first press. Resolving
    // "RVB.bin" for a press in between made the box forget the pick, so the version is now 3333
    // and not 1111.
    EXPECT_EQ(Inspect(h.engine).Bpg_filename(), "RVA.bin");
    EXPECT_EQ(Inspect(h.engine).Bpg_ver(), "3333");
    h.engine.CancelConfirmed();

    fs::current_path(oldCwd);
}

// ---------------------------------------------------------------------------------------------
// Phase driver

TEST(PhaseDriver, PhaseZeroAndOutOfRangeDoNothing) {
    // Zero, a value below the range, the first value past kPhaseCheckSettings and one far beyond
    // it: both edges are covered, so a driver that indexed by phase without a check would show up
    // here.
    for (int phase : {0, -1, kPhaseCheckSettings + 1, 100}) {
        SCOPED_TRACE(phase);
        Harness h;
        OpenPort(h);
        h.engine.Ta_id = "RV230";
        // The buffer holds the replies that several handlers look for, all at once. If any of
        // those handlers ran by mistake it would find its text and leave a mark: a write, an
        // event, a counter or a changed phase.
        Put(h.engine, "\r\nOK\r\nVersion up? Y/N RV230 *** COM LOADCOMP LOADERR");
        // This is a copy, so a later change to the engine's buffer shows up in the comparison.
        const std::string before(Inspect(h.engine).RecvText());
        const auto events = h.view.events.size();
        h.engine.Comm_phase = phase;
        // The tick is delivered twice, once by calling the handler itself and once through the
        // timer dispatch, since both ways must ignore such a phase.
        h.engine.Timer2Timer();
        h.engine.OnTimer(TimerId::Timer2);
        EXPECT_EQ(Inspect(h.engine).Comm_phase(), phase);
        EXPECT_TRUE(h.port.written.empty());
        EXPECT_EQ(h.view.events.size(), events);
        EXPECT_EQ(std::string(Inspect(h.engine).RecvText()), before);
        EXPECT_EQ(Inspect(h.engine).Setuploop_cnt(), 0);
        EXPECT_EQ(Inspect(h.engine).Erase_cnt(), 0);
        EXPECT_TRUE(Inspect(h.engine).Comm1_Open_flag());
    }
}

// One row for each of the phases 1 to 15. The setup gives the engine just what that phase reads,
// one tick is delivered, and the check looks for an effect that tells the right handler ran. The
// handlers' branches are not all covered here.
TEST(PhaseDriver, EachPhaseCallsItsHandler) {
    struct Case {
        int phase;
        std::function<void(Harness&)> setup;
        std::function<void(Harness&)> check;
    };
    // The reply is CR LF, 15 characters of version and date, CR LF twice, then OK and CR LF: 2 +
    // 15 + 4 + 2 + 2 = 25 bytes. The length is pinned so that an edit to the text can't change the
    // case unnoticed.
    const std::string version25 = "\r\n2.11 2024/01/01\r\n\r\nOK\r\n";
    ASSERT_EQ(version25.size(), 25u);
    const std::vector<Case> cases = {
        {1, [](Harness& h) { Put(h.engine, "\r\nOK\r\n"); },
         [](Harness& h) {
             EXPECT_EQ(Writes(h.port), std::vector<std::string>{"ATI3\\I1\r"});
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 2);
         }},
        {2, [](Harness& h) { Put(h.engine, "\r\nOK\r\n"); },
         [](Harness& h) {
             // A bare OK carries no version, so the phase stays at 2 and the question is put again
             // in its other form.
             EXPECT_EQ(Writes(h.port), std::vector<std::string>{"AT\\I1\r"});
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 2);
         }},
        {3,
         [&](Harness& h) {
             // The file's version differs from the 2.11 in the reply, so the two can't be mixed up
             // in the checks of Ta_ver and verCurrent.
             h.engine.Bpg_ver = "2.12";
             Put(h.engine, version25);
         },
         [](Harness& h) {
             // The handler asks the question and returns; the answer comes later.
             EXPECT_EQ(Inspect(h.engine).Ta_ver(), "2.11");
             EXPECT_EQ(h.view.verCurrent, "2.11");
             EXPECT_EQ(h.view.Count(RecordingView::Kind::VerAsk), 1);
             EXPECT_TRUE(h.engine.VersionQuestionOpen());
             EXPECT_TRUE(Writes(h.port).empty());
             // While the question is open the phase is 0, so further ticks of Timer2 do nothing
             // until it is answered.
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
         }},
        {4,
         [](Harness& h) {
             // In this phase the receive buffer is the listing buffer. Rbuf has to be redirected
             // before Put, which writes through it.
             h.engine.Rbuf = h.engine.Valbuf.data();
             h.engine.Rbuf_maxlen = kValbufLimit;
             h.engine.Val_recvcnt = 5;
             Put(h.engine, "\r\nATE0Q0V1\r\n");
         },
         [](Harness& h) {
             // The count moves from the old 5 to the 12 bytes now in the buffer (CR LF, eight
             // characters, CR LF). Data is still coming, so the phase stays and the time-out is
             // set to 3000.
             EXPECT_EQ(Inspect(h.engine).Val_recvcnt(), 12);
             EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 3000);
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 4);
         }},
        {5, [](Harness& h) { Put(h.engine, "\r\nERROR\r\n"); },
         [](Harness& h) {
             // ERROR is not the end of the run here: the next command is sent all the same and the
             // phase goes from 5 straight to 7.
             EXPECT_EQ(Writes(h.port), std::vector<std::string>{"\rAT&Vlup\r"});
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 7);
         }},
        {6, [](Harness&) {},
         [](Harness& h) {
             // With nothing received, a tick in this phase only counts itself; phase 13 below
             // behaves alike.
             EXPECT_EQ(Inspect(h.engine).Setuploop_cnt(), 1);
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 6);
         }},
        {7, [](Harness& h) { Put(h.engine, "Version up? Y/N"); },
         [](Harness& h) {
             EXPECT_EQ(Writes(h.port), std::vector<std::string>{"Y"});
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 8);
         }},
        {8,
         [](Harness& h) {
             // The prompt must be seen with the ID held in Ta_id, so both are set to the same
             // RV230 for the "Y" to go out.
             h.engine.Ta_id = "RV230";
             Put(h.engine, "RV230 OK? Y/N");
         },
         [](Harness& h) {
             EXPECT_EQ(Writes(h.port), std::vector<std::string>{"Y"});
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 9);
         }},
        {9, [](Harness& h) { Put(h.engine, "***"); },
         [](Harness& h) {
             // One count for each asterisk in the buffer: "***" gives 3.
             EXPECT_EQ(Inspect(h.engine).Erase_cnt(), 3);
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 10);
         }},
        {10,
         [](Harness& h) {
             h.engine.Bpg_sadr = {0x00, 0x00, 0xA0, 0x00};
             h.engine.Bpg_filesize = {0x00, 0x00, 0x03, 0xE4};
             Put(h.engine, "COM\r\n");
         },
         [](Harness& h) {
             // The command is 'A', the four address bytes, the four size bytes and CR: 1 + 4 + 4 +
             // 1 = 10. The length is given explicitly because the bytes include zeros; without it
             // the string would end after the 'A'.
             EXPECT_EQ(Writes(h.port),
                       std::vector<std::string>{std::string("A\0\0\xA0\0\0\0\x03\xE4\r", 10)});
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 11);
         }},
        {11,
         [](Harness& h) {
             // LOADERR ends the run with whatever Msg_timeout holds, so the text is set here to be
             // recognised in the box.
             h.engine.Msg_timeout = text::kUpdateFailed;
             Put(h.engine, "LOADERR");
         },
         [](Harness& h) {
             const auto boxes = h.view.Boxes();
             ASSERT_EQ(boxes.size(), 1u);
             EXPECT_EQ(boxes[0].text, text::kUpdateFailed);
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
         }},
        {12, [](Harness& h) { Put(h.engine, "LOADCOMP"); },
         [](Harness& h) {
             // The port is closed on success too, before phase 13 begins its wait.
             EXPECT_FALSE(Inspect(h.engine).Comm1_Open_flag());
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 13);
         }},
        {13, [](Harness&) {},
         [](Harness& h) {
             EXPECT_EQ(Inspect(h.engine).Setuploop_cnt(), 1);
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 13);
         }},
        {14,
         [](Harness& h) {
             // The version read back (2.11) differs from the file's 9.99, which must end the run
             // with the mismatch message.
             h.engine.Bpg_ver = "9.99";
             Put(h.engine, "\r\n2.11 2024/01/01\r\n\r\nOK\r\n");
         },
         [](Harness& h) {
             const auto boxes = h.view.Boxes();
             ASSERT_EQ(boxes.size(), 1u);
             EXPECT_EQ(boxes[0].text, text::kVersionMismatch);
             EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
         }},
        {15,
         [](Harness& h) {
             // Two lines of four bytes each: "ATA" CR at 0 to 3 and "ATB" CR at 4 to 7.
             // Val_sendcnt 4 says the first has gone, so the OK releases the second and moves the
             // count to 8, the end of the listing.
             const std::string listing = "ATA\rATB\r";
             std::memcpy(h.engine.Valbuf.data(), listing.data(), listing.size());
             h.engine.Val_recvcnt = 8;
             h.engine.Val_sendcnt = 4;
             Put(h.engine, "\r\nOK\r\n");
         },
         [](Harness& h) {
             EXPECT_EQ(Writes(h.port), std::vector<std::string>{"ATB\r"});
             EXPECT_EQ(Inspect(h.engine).Val_sendcnt(), 8);
         }},
    };
    ASSERT_EQ(cases.size(), 15u);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase);
        Harness h;
        OpenPort(h);
        c.setup(h);
        // The phase is set last, once port and buffer are ready, and the tick is delivered by hand
        // with the clock standing still. No line poll or time-out can therefore mix in.
        h.engine.Comm_phase = c.phase;
        h.engine.OnTimer(TimerId::Timer2);
        c.check(h);
    }
}

// ---------------------------------------------------------------------------------------------
// Response time-out

struct TimeoutCase {
    const char* name;
    const char* received;
    const char* text;
};

// What decides the text is whether anything at all was received: nothing gives kNoResponse,
// unusable bytes give kBadResponse. The bytes fed at 300 do not prolong the wait; in both cases
// the box comes at 5000.
TEST(ResponseTimeOut, EndsTheRunWithTheMessageForWhatWasReceived) {
    const std::vector<TimeoutCase> cases = {
        {"silence", "", text::kNoResponse},
        {"garbage", "x#?", text::kBadResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto img = WriteImage(dir / "RVto.bin", "2.11");
        Harness h;
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img, "/dev/x", 115200));
        if (*c.received) h.port.FeedAt(300, c.received);

        std::int64_t shownAt = -1;
        // Taken from inside the message box, since a box may stay open for long: by then the
        // timers must be stopped, the port closed and the window enabled. Looking only afterwards
        // could not tell which came first.
        bool endedFirst = false;
        h.view.onMessageBox = [&](const RecordingView::Event&) {
            shownAt = h.clock.Now();
            endedFirst = h.clock.Interval(TimerId::Timer1) == 0 && h.clock.Interval(TimerId::Timer2) == 0 &&
                         h.clock.Interval(TimerId::Tm_timeout) == 0 && !h.port.IsOpen() && h.view.mainEnabled &&
                         Inspect(h.engine).Comm_phase() == 0 && !h.view.statusVisible;
        };
        // One millisecond short of the time-out nothing may have been shown. The long stretch
        // after it proves that the run ends once and no second box follows.
        h.clock.Advance(4999);
        EXPECT_TRUE(h.view.Boxes().empty());
        h.clock.Advance(60000);

        const auto boxes = h.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "エラー");
        EXPECT_EQ(boxes[0].icon, Icon::Error);
        EXPECT_EQ(shownAt, 5000);
        EXPECT_TRUE(endedFirst);
        EXPECT_EQ(h.view.ends.size(), 1u);  // ended once
        ExpectRunEnded(h);
        EXPECT_FALSE(h.view.exitRequested);
        EXPECT_EQ(Writes(h.port), std::vector<std::string>{"ATE0Q0V1\\Q3\r"});
    }
}

// Phase 15 waiting for the reply to "ATB" CR, the line sent at the current moment.
void ReplayWaiting(Harness& h) {
    OpenPort(h);
    h.engine.Comm_phase = 15;
    h.engine.Send_cmd = "ATB\r";
    h.engine.Send_retrycnt = 0;
    // Both texts are the same here, so the message does not depend on whether anything was
    // received.
    h.engine.Msg_timeout = text::kReplayFailed;
    h.engine.Msg_timeout2 = text::kReplayFailed;
    h.clock.SetInterval(TimerId::Timer1, 10);
    // Setting 0 first guarantees a full period from now, whatever interval the timer had; setting
    // the same value again would leave the old due time standing.
    h.clock.SetInterval(TimerId::Timer2, 0);
    h.clock.SetInterval(TimerId::Timer2, 100);
    h.clock.SetInterval(TimerId::Tm_timeout, 20000);
}

// The retry count decides at each expiry: at 0 the line is sent again, the count becomes 1 and the
// time-out goes on. At 4 nothing more is written and the run ends, so one first sending and four
// repeats make five.
TEST(ResponseTimeOut, PhaseFifteenResendsTheLineWhileRetriesRemain) {
    Harness h;
    ReplayWaiting(h);
    h.engine.Tm_timeoutTimer();
    EXPECT_EQ(Writes(h.port), std::vector<std::string>{"ATB\r"});
    EXPECT_EQ(Inspect(h.engine).Send_retrycnt(), 1);
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 15);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 20000);
    EXPECT_TRUE(h.view.Boxes().empty());

    h.engine.Send_retrycnt = 4;
    h.engine.Tm_timeoutTimer();
    EXPECT_EQ(h.port.written.size(), 1u);
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text, text::kReplayFailed);
    ExpectRunEnded(h);
}

TEST(ResponseTimeOut, SilentReplayEndsAfterFiveSendingsOfTheLine) {
    Harness h;
    const std::int64_t start = h.clock.Now();
    ReplayWaiting(h);
    h.clock.Advance(100000 - 1);
    // The first sending is only assumed by ReplayWaiting, so the port records just the four
    // repeats, at 20000, 40000, 60000 and 80000. The fifth expiry, at 100000, finds no retry left;
    // hence the stop one millisecond before it and the single step after.
    EXPECT_EQ(Writes(h.port), std::vector<std::string>(4, "ATB\r"));
    std::vector<std::int64_t> at;
    for (const auto& w : h.port.written) at.push_back(w.at - start);
    EXPECT_EQ(at, (std::vector<std::int64_t>{20000, 40000, 60000, 80000}));
    EXPECT_TRUE(h.view.Boxes().empty());
    h.clock.Advance(1);
    ASSERT_EQ(h.view.Boxes().size(), 1u);
    EXPECT_EQ(h.view.Boxes()[0].text, text::kReplayFailed);
    EXPECT_EQ(h.view.Boxes()[0].caption, "エラー");
    ExpectRunEnded(h);
    EXPECT_FALSE(h.view.exitRequested);
}

// ---------------------------------------------------------------------------------------------
// Verup_complete

TEST(VerupComplete, MessageByOutcomeThenTheProgramEnds) {
    struct Case {
        Flag32 flag;
        std::string text;
        const char* caption;
        Icon icon;
    };
    const std::vector<Case> cases = {
        {1, "本機のバージョンアップが完了しました。\r\n\r\n\r\nユーティリティを終了します。", "完了", Icon::Information},
        {0, text::kReplayFailed, "エラー", Icon::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        Harness h;
        // Flag 1 gives the fixed completion text. Flag 0 gives Msg_timeout2 under the error
        // caption, but the program is asked to end in both cases.
        h.engine.ConfRestor_flag = c.flag;
        h.engine.Msg_timeout2 = text::kReplayFailed;
        // Starts as true so that the check below fails if the box is not shown at all. The exit
        // must wait for the box, or the user might not get to read it.
        bool exitBeforeBox = true;
        h.view.onMessageBox = [&](const RecordingView::Event&) { exitBeforeBox = h.view.exitRequested; };
        h.engine.Verup_complete();
        const auto boxes = h.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].icon, c.icon);
        EXPECT_FALSE(exitBeforeBox);
        EXPECT_TRUE(h.view.exitRequested);
        EXPECT_EQ(h.view.Count(Kind::Exit), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Timers

TEST(Timers, ZeroStopsDifferentValueRestartsSameValueKeepsThePhase) {
    VirtualClock clock;
    std::vector<std::pair<TimerId, std::int64_t>> fired;
    clock.SetHandler([&](TimerId id) { fired.push_back({id, clock.Now()}); });

    clock.SetInterval(TimerId::Timer2, 1000);
    clock.Advance(700);
    clock.SetInterval(TimerId::Timer2, 1000);  // same value: still due at 1000
    EXPECT_EQ(clock.NextDue(TimerId::Timer2), 1000);
    clock.Advance(300);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].second, 1000);

    clock.Advance(200);                        // now 1200, next due 2000
    clock.SetInterval(TimerId::Timer2, 500);   // different: a fresh period from 1200
    EXPECT_EQ(clock.NextDue(TimerId::Timer2), 1700);
    // From 1200 to 2200 two periods of 500 fall due, at 1700 and 2200. Both must fire within the
    // one step, each seeing its own due time as the current time, and the one at the very end of
    // the step counts.
    clock.Advance(1000);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[1].second, 1700);
    EXPECT_EQ(fired[2].second, 2200);

    clock.SetInterval(TimerId::Timer2, 0);
    EXPECT_EQ(clock.NextDue(TimerId::Timer2), -1);
    clock.Advance(10000);
    EXPECT_EQ(fired.size(), 3u);

    // Stop then arm: a fresh period even with the old value.
    clock.SetInterval(TimerId::Tm_timeout, 3000);
    clock.Advance(2000);
    clock.SetInterval(TimerId::Tm_timeout, 0);
    // After 2000 of 3000 only 1000 were left. Setting 3000 again without the stop would keep that
    // remainder; passing through 0 gives the whole 3000.
    clock.SetInterval(TimerId::Tm_timeout, 3000);
    EXPECT_EQ(clock.NextDue(TimerId::Tm_timeout), clock.Now() + 3000);
}

// Data waiting at the port must not wake an idle engine. With Timer1 off the line isn't polled, so
// not even the port's status is asked, and the ten ticks of Timer2 find phase 0.
TEST(Timers, BeforeTheFirstRunTimer2TicksEverySecondAndNothingHappens) {
    Harness h;
    EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 1000);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
    h.port.Feed("\r\nOK\r\n");
    h.clock.Advance(10000);
    EXPECT_EQ(h.clock.Fired(TimerId::Timer2), 10);
    EXPECT_EQ(h.clock.Fired(TimerId::Timer1), 0);
    EXPECT_EQ(h.clock.Fired(TimerId::Tm_timeout), 0);
    EXPECT_TRUE(h.view.events.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.port.statusQueries, 0);
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
    EXPECT_EQ(Inspect(h.engine).Recv_cnt(), 0);
}

// The ticks at 1000 and 2000 fall within the first 2500, hence 2. The failed open ends the run and
// stops Timer2 with the rest, so the tick otherwise due at 3000 does not come.
TEST(Timers, AfterAFailedPortOpenTimer2NoLongerTicks) {
    TempDir dir;
    const auto img = WriteImage(dir / "RVtick.bin", "2.11");
    Harness h;
    h.clock.Advance(2500);
    EXPECT_EQ(h.clock.Fired(TimerId::Timer2), 2);
    h.port.refuseOpen = true;
    EXPECT_FALSE(h.engine.Bt_jikkouClick(img, "/dev/x", 115200));
    h.clock.Advance(60000);
    EXPECT_EQ(h.clock.Fired(TimerId::Timer2), 2);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 0);
    EXPECT_EQ(h.view.Boxes().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// A port that fails during a run

TEST(PortFailure, EndsTheRunOnceWithTheStagesTextAndTheReason) {
    struct Case {
        const char* name;
        const char* msgTimeout;  // nullptr: as set by the start
    };
    for (const Case c : {Case{"identification", nullptr}, Case{"loader", text::kUpdateFailed}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto img = WriteImage(dir / "RVfail.bin", "2.11");
        Harness h;
        ASSERT_TRUE(h.engine.Bt_jikkouClick(img, "/dev/x", 115200));
        // Changing the text after the start puts the run in the place of a later stage: the
        // message must be built from the text current when the port fails, not from the one set at
        // the press.
        if (c.msgTimeout) h.engine.Msg_timeout = c.msgTimeout;
        h.clock.Advance(1000);
        ASSERT_TRUE(h.view.Boxes().empty());

        h.port.failReason = "No such device";
        h.port.failing = true;
        bool endedFirst = false;
        h.view.onMessageBox = [&](const RecordingView::Event&) {
            endedFirst = h.clock.Interval(TimerId::Timer1) == 0 && h.clock.Interval(TimerId::Timer2) == 0 &&
                         h.clock.Interval(TimerId::Tm_timeout) == 0 && !h.view.statusVisible &&
                         Inspect(h.engine).Comm_phase() == 0;
        };
        // One period of the line poll is enough to meet the failure, well before the 5000
        // time-out. The ten minutes after it show that neither that time-out nor another poll
        // reports a second time.
        h.clock.Advance(10);
        h.clock.Advance(10 * 60 * 1000);

        const auto boxes = h.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string stage = c.msgTimeout ? c.msgTimeout : text::kNoResponse;
        EXPECT_EQ(boxes[0].text, stage + "\r\nNo such device");
        EXPECT_EQ(boxes[0].caption, "エラー");
        EXPECT_EQ(boxes[0].icon, Icon::Error);
        EXPECT_TRUE(endedFirst);
        EXPECT_EQ(h.view.ends.size(), 1u);  // ended once
        ExpectRunEnded(h);
        // A failed run leaves the program open for another try, unlike Verup_complete, which ends
        // it.
        EXPECT_FALSE(h.view.exitRequested);
        EXPECT_TRUE(Inspect(h.engine).Bpg_file().Bytes().empty());
    }
}

// A port whose writes fail while everything else works: the failure comes up inside a phase
// handler on the phase tick rather than in the line poll.
class WriteFailingPort : public FakePort {
public:
    using FakePort::FakePort;
    // Off at first, because the press itself writes the first command and must succeed.
    bool failWrites = false;
    int Write(const std::uint8_t* data, int count) override {
        // Thrown before the base class is reached, so a failed write leaves no entry in the record
        // of writes.
        if (failWrites) throw PortError("Write timed out");
        return FakePort::Write(data, count);
    }
};

struct WriteFailingHarness : BasicHarness<WriteFailingPort> {
    // The lambda is handed over before the base and its clock are built. It reads the clock only
    // when called, so it must not be called until they exist.
    WriteFailingHarness() : BasicHarness<WriteFailingPort>([this] { return clock.Now(); }) {}
};

TEST(PortFailure, InsideAPhaseHandler) {
    TempDir dir;
    const auto img = WriteImage(dir / "RVwfail.bin", "2.11");
    WriteFailingHarness h;
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img, "/dev/x", 115200));
    h.port.failWrites = true;
    // The poll picks up the OK and the next phase tick, at 300, tries to send the reply. The
    // exception then leaves a phase handler, and must end the run with one box just as a failing
    // poll does.
    h.port.FeedAt(250, "\r\nOK\r\n");  // phase 1 answers with a write that fails
    h.clock.Advance(10 * 60 * 1000);

    const auto boxes = h.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The run is still in its first phase, so the stage's text is the one set at the start,
    // followed by the port's own reason on the next line.
    EXPECT_EQ(boxes[0].text, std::string(text::kNoResponse) + "\r\nWrite timed out");
    EXPECT_EQ(boxes[0].caption, "エラー");
    EXPECT_EQ(Inspect(h.engine).Comm_phase(), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Timer2), 0);
    EXPECT_EQ(h.clock.Interval(TimerId::Tm_timeout), 0);
    EXPECT_FALSE(h.port.IsOpen());
    EXPECT_TRUE(h.view.mainEnabled);
}

}  // namespace
}  // namespace verup::test
