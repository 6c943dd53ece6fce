// The main window without a toolkit (window-model/MainWindow.h): what a run's end shows and where
// its hint goes, the run's boxes one at a time and the questions withdrawn under them, the bounded
// trace; and what it shows when a real run (Run over the fake port) ends on the line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/FakePort.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "update/Run.h"
#include "update/Texts.h"
#include "window-model/MainWindow.h"

namespace verup {
namespace {

const std::string kFinding = "使用中: minicom (PID 1234)。そのプログラムを終了してから、もう一度実行して下さい";

// A finding hint that counts how often the port's checks ran.
struct Checks {
    std::string line = kFinding;
    int runs = 0;
    MainWindow::FindingHint Hint() {
        return [this] {
            ++runs;
            return line;
        };
    }
};

RunEnd End(RunOutcome outcome, LineFailure failure, std::string message = "message") {
    RunEnd end;
    end.outcome = outcome;
    end.failure = failure;
    end.message = std::move(message);
    end.caption = text::kCapError;
    return end;
}

// --- where the hint goes: the outcome and what failed, never the words --------------------------

TEST(MainWindowHint, ChosenFromTheOutcomeAndWhatFailed) {
    struct Case {
        const char* name;
        RunOutcome outcome;
        LineFailure failure;
        HintPlace place;
    };
    const Case cases[] = {
        {"port not opened", RunOutcome::PortUnusable, LineFailure::PortNotOpened, HintPlace::InPlaceOfGeneralHint},
        {"port failed before the erase", RunOutcome::PortUnusable, LineFailure::PortFailed, HintPlace::AfterMessage},
        {"nothing received", RunOutcome::NoResponse, LineFailure::TimedOut, HintPlace::AfterMessage},
        {"an unexpected reply", RunOutcome::BadResponse, LineFailure::TimedOut, HintPlace::None},
        {"time-out from the erase on", RunOutcome::UpdateFailed, LineFailure::TimedOut, HintPlace::None},
        {"port failed from the erase on", RunOutcome::UpdateFailed, LineFailure::PortFailed, HintPlace::None},
        {"port failed in the replay", RunOutcome::SettingsNotRestored, LineFailure::PortFailed, HintPlace::None},
        {"a fault of the program, nothing received", RunOutcome::NoResponse, LineFailure::None, HintPlace::None},
        {"port unusable, not the line's", RunOutcome::PortUnusable, LineFailure::None, HintPlace::None},
        {"wrong product", RunOutcome::WrongProduct, LineFailure::None, HintPlace::None},
        {"done", RunOutcome::Done, LineFailure::None, HintPlace::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message's words play no part: the fixed texts, other words, the same result.
        for (const std::string& words : {std::string(text::kPortUnusable), std::string(text::kNoResponse),
                                         std::string("言い換えた文言")}) {
            EXPECT_EQ(HintPlaceFor(End(c.outcome, c.failure, words)), c.place) << words;
        }
    }
    // No message, no box: nothing to put a hint in.
    EXPECT_EQ(HintPlaceFor(End(RunOutcome::NoResponse, LineFailure::TimedOut, "")), HintPlace::None);
}

// What the box shows at a run's end, and whether the port's checks ran for it.
TEST(MainWindowEnd, TheBoxItsHintAndTheProgramsEnd) {
    const std::string portMessage = std::string(text::kPortUnusable) + "\r\nopen /dev/ttyUSB0: Device or resource busy" +
                                    "\r\n他のプログラムが使用中の可能性があります";
    struct Case {
        const char* name;
        RunEnd end;
        std::string finding;  // what the checks find
        EndShown shown;
        int checks;           // how often they ran
    };
    RunEnd done = End(RunOutcome::Done, LineFailure::None, "本機のバージョンアップが完了しました。");
    done.caption = text::kCapDone;
    done.icon = Icon::Information;
    done.closeProgram = true;
    RunEnd restart = End(RunOutcome::RestartNotConfirmed, LineFailure::TimedOut, "再起動を確認できません。");
    restart.closeProgram = true;
    const Case cases[] = {
        {"port not opened: the general hint gives way",
         End(RunOutcome::PortUnusable, LineFailure::PortNotOpened, portMessage), kFinding,
         {true, std::string(text::kPortUnusable) + "\r\nopen /dev/ttyUSB0: Device or resource busy\r\n" + kFinding,
          text::kCapError, Icon::Error, true, false},
         1},
        {"port not opened, no general hint: the finding after the system's words",
         End(RunOutcome::PortUnusable, LineFailure::PortNotOpened, std::string(text::kPortUnusable) + "\r\nno such device"),
         kFinding,
         {true, std::string(text::kPortUnusable) + "\r\nno such device\r\n" + kFinding, text::kCapError, Icon::Error,
          true, false},
         1},
        {"port not opened, nothing found: the message as it is",
         End(RunOutcome::PortUnusable, LineFailure::PortNotOpened, portMessage), "",
         {true, portMessage, text::kCapError, Icon::Error, false, false},
         1},
        {"nothing received: the finding on a line after the message",
         End(RunOutcome::NoResponse, LineFailure::TimedOut, text::kNoResponse), kFinding,
         {true, std::string(text::kNoResponse) + "\r\n" + kFinding, text::kCapError, Icon::Error, true, false},
         1},
        {"an unexpected reply: no checks",
         End(RunOutcome::BadResponse, LineFailure::TimedOut, text::kBadResponse), kFinding,
         {true, text::kBadResponse, text::kCapError, Icon::Error, false, false},
         0},
        {"done: the information box, then the program ends", done, kFinding,
         {true, done.message, text::kCapDone, Icon::Information, false, true},
         0},
        {"a restart not confirmed: the error box, then the program ends", restart, kFinding,
         {true, restart.message, text::kCapError, Icon::Error, false, true},
         0},
        {"stopped before the erase: no box", End(RunOutcome::Cancelled, LineFailure::None, ""), kFinding,
         {false, "", "", Icon::Error, false, false},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        Checks checks;
        checks.line = c.finding;
        w.RunStarted();
        ASSERT_TRUE(w.RunGoingOn());
        const EndShown& shown = w.RunEnded(c.end, checks.Hint());
        EXPECT_EQ(shown.box, c.shown.box);
        EXPECT_EQ(shown.text, c.shown.text);
        EXPECT_EQ(shown.caption, c.shown.caption);
        EXPECT_EQ(shown.icon, c.shown.icon);
        EXPECT_EQ(shown.hinted, c.shown.hinted);
        EXPECT_EQ(shown.closeProgram, c.shown.closeProgram);
        EXPECT_EQ(checks.runs, c.checks);
        EXPECT_FALSE(w.RunGoingOn());
        EXPECT_EQ(w.LastEnd(), shown);
    }
}

// --- the boxes: one at a time, in their order ---------------------------------------------------

Question Previous(const std::string& text) {
    Question q;
    q.kind = QuestionKind::PreviousRun;
    q.text = text;
    return q;
}

Question Version() {
    Question q;
    q.kind = QuestionKind::Version;
    q.currentVersion = "2.10";
    q.newVersion = "2.11";
    return q;
}

// "notice: TEXT", "previous: TEXT", "version: CURRENT NEW", or "" when no box is due.
std::string Describe(const std::optional<Box>& box) {
    if (!box) return "";
    switch (box->kind) {
        case BoxKind::Notice: return "notice: " + box->text;
        case BoxKind::PreviousRun: return "previous: " + box->text;
        case BoxKind::Version: return "version: " + box->question.currentVersion + " " + box->question.newVersion;
    }
    return "?";
}

TEST(MainWindowBoxes, NoticesFirstThenTheQuestionsOneAfterTheOtherThenTheVersion) {
    MainWindow w;
    w.RunStarted();
    w.Notice("one\r\nits second line");
    w.Notice("two");
    EXPECT_TRUE(w.Ask(Version()));
    EXPECT_TRUE(w.Ask(Previous("first")));
    EXPECT_EQ(w.NoticesWaiting(), 2);

    EXPECT_EQ(Describe(w.Next()), "notice: one\r\nits second line\r\n\r\ntwo");
    EXPECT_EQ(w.OpenBox(), BoxKind::Notice);
    EXPECT_EQ(Describe(w.Next()), "") << "a box is open: the next waits for its answer";
    w.Notice("three");  // told while the box is open: the next box
    EXPECT_EQ(w.Closed(Answer::Closed), std::nullopt) << "a notice has no answer for the run";

    EXPECT_EQ(Describe(w.Next()), "notice: three");
    EXPECT_EQ(w.Closed(Answer::Closed), std::nullopt);
    EXPECT_EQ(Describe(w.Next()), "previous: first");
    EXPECT_EQ(w.OpenBox(), BoxKind::PreviousRun);
    EXPECT_TRUE(w.VersionWaiting()) << "the version question waits for the question before it";
    EXPECT_EQ(w.Closed(Answer::No), Answer::No);
    // The answer asks the next question about another unfinished update.
    EXPECT_TRUE(w.Ask(Previous("second")));
    EXPECT_EQ(Describe(w.Next()), "previous: second");
    EXPECT_EQ(w.Closed(Answer::Yes), Answer::Yes);
    EXPECT_EQ(Describe(w.Next()), "version: 2.10 2.11");
    EXPECT_EQ(w.OpenBox(), std::nullopt) << "the version dialog is not one of the boxes";
    EXPECT_EQ(Describe(w.Next()), "");
    // The progress dialog's own question is not the main window's.
    Question cancel;
    cancel.kind = QuestionKind::Cancel;
    EXPECT_FALSE(w.Ask(cancel));
    EXPECT_EQ(Describe(w.Next()), "");
}

// A question the run takes away (it ended underneath): one that waited is never shown; one on the
// screen closes before the end's box and its answer goes nowhere.
TEST(MainWindowBoxes, QuestionsWithdrawnWhenTheRunEnds) {
    struct Case {
        const char* name;
        bool previousOpen;   // the unfinished-run question's box is on the screen
        bool noticeOpen;     // a notice's box is, the question waiting behind it
        bool closeBox;       // Withdraw says: close the box on the screen
    };
    const Case cases[] = {
        {"the question's box open", true, false, true},
        {"the question waiting behind a notice", false, true, false},
        {"the question waiting, nothing open", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        Checks checks;
        w.RunStarted();
        if (c.noticeOpen) w.Notice("notice");
        w.Ask(Previous("question"));
        w.Ask(Version());
        if (c.previousOpen) {
            EXPECT_EQ(Describe(w.Next()), "previous: question");
        }
        if (c.noticeOpen) {
            EXPECT_EQ(Describe(w.Next()), "notice: notice");
        }

        EXPECT_EQ(w.Withdraw(QuestionKind::Version), true) << "the version dialog goes if it is up";
        EXPECT_EQ(w.Withdraw(QuestionKind::PreviousRun), c.closeBox);
        EXPECT_FALSE(w.PreviousRunWaiting());
        EXPECT_FALSE(w.VersionWaiting());
        const EndShown& end = w.RunEnded(End(RunOutcome::NoResponse, LineFailure::PortFailed, text::kNoResponse),
                                         checks.Hint());
        EXPECT_TRUE(end.box);
        // The window closes the withdrawn box (as キャンセル would), or the notice is answered.
        if (c.previousOpen || c.noticeOpen) {
            EXPECT_EQ(w.Closed(Answer::Closed), std::nullopt) << "no answer to the run";
        }
        EXPECT_EQ(w.OpenBox(), std::nullopt);
        EXPECT_EQ(Describe(w.Next()), "") << "nothing of the ended run is shown after its end";
    }
}

// An answer given in a box whose question was withdrawn and asked anew counts for neither: the
// new question gets its own box and its own answer.
TEST(MainWindowBoxes, AnAnswerToAWithdrawnQuestionIsNotTheNewOnes) {
    MainWindow w;
    w.RunStarted();
    w.Ask(Previous("old"));
    EXPECT_EQ(Describe(w.Next()), "previous: old");
    EXPECT_TRUE(w.Withdraw(QuestionKind::PreviousRun));
    w.RunEnded(End(RunOutcome::PortUnusable, LineFailure::PortFailed), {});
    w.RunStarted();
    w.Ask(Previous("new"));
    EXPECT_EQ(Describe(w.Next()), "") << "the old box is still closing";
    EXPECT_EQ(w.Closed(Answer::Yes), std::nullopt) << "the old box's late はい";
    EXPECT_EQ(Describe(w.Next()), "previous: new");
    EXPECT_EQ(w.Closed(Answer::No), Answer::No);
}

// --- the trace ----------------------------------------------------------------------------------

TEST(MainWindowTrace, KeepsTheNewestCharactersAndSaysWhatWentFromTheFront) {
    MainWindow w;
    std::string all;     // everything told
    std::string shown;   // what a window holds: each step's text added, its dropped text taken away
    // ASCII, line breaks and two-byte and three-byte characters, past the limit several times.
    const std::vector<std::string> pieces = {"AT\n", "\r\nOK\r\n", "ä", "応答なし\n", std::string(1000, 'x')};
    int count = 0;
    for (int i = 0; i < 400; ++i) {
        TraceEntry e;
        e.kind = i % 2 == 0 ? TraceEntry::Kind::Sent : TraceEntry::Kind::Received;
        e.text = pieces[i % pieces.size()];
        e.count = ++count;
        all += e.text;
        const TraceStep step = w.Trace(e);
        EXPECT_EQ(step.added, e.text);
        shown += step.added;
        ASSERT_EQ(shown.compare(0, step.dropped.size(), step.dropped), 0) << "dropped from the front";
        shown.erase(0, step.dropped.size());
        ASSERT_LE(w.TraceLength(), MainWindow::kTraceLimit);
    }
    EXPECT_EQ(w.TraceText(), shown);
    EXPECT_EQ(w.TraceLength(), MainWindow::kTraceLimit);
    // The newest part of what was told, cut at a character's start.
    ASSERT_GT(all.size(), shown.size());
    EXPECT_EQ(all.substr(all.size() - shown.size()), shown);
    EXPECT_NE(static_cast<unsigned char>(shown[0]) & 0xC0, 0x80);
    int characters = 0;
    for (char ch : shown) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_EQ(characters, MainWindow::kTraceLimit);
    EXPECT_EQ(w.Received(), 400);  // the last received entry's count
    EXPECT_EQ(w.Sent(), 399);
}

// --- a real run's end, on the line --------------------------------------------------------------

// A view as the windows are: it feeds the model and answers nothing.
class ModelView : public View {
public:
    MainWindow model;
    Checks checks;
    std::vector<RunEnd> ends;
    void ProgressChanged(const ProgressReport&) override {}
    bool Ask(const Question& q) override { return model.Ask(q); }
    void Withdraw(QuestionKind kind) override { model.Withdraw(kind); }
    void RunStarted() override { model.RunStarted(); }
    void RunEnded(const RunEnd& end) override {
        ends.push_back(end);
        model.RunEnded(end, checks.Hint());
    }
    void Trace(const TraceEntry& e) override { model.Trace(e); }
    void Notice(const std::string& text) override { model.Notice(text); }
};

struct RealRun {
    test::VirtualClock clock;
    test::FakePort port{[this] { return clock.Now(); }};
    ModelView view;
    test::TempDir data{"verup_window_model"};
    Run run{port, clock, view};
    RealRun() {
        clock.SetHandler([this](TimerId id) { run.OnTimer(id); });
        run.SetDataFolder(data.path());
        run.Open();
    }
    void RunOut() { clock.AdvanceUntil([&] { return !run.Active(); }, 60000); }
};

TEST(MainWindowRealRun, ALineFailureBeforeTheEraseNamesTheFinding) {
    struct Case {
        const char* name;
        std::function<void(RealRun&)> arrange;  // before the start
        std::function<void(RealRun&)> during;   // after it
        RunOutcome outcome;
        LineFailure failure;
        std::string text;  // what the box says
        int checks;
    };
    const std::string busy = "open /dev/fake: Device or resource busy";
    const Case cases[] = {
        {"the port is held: the finding in place of the general hint",
         [](RealRun& r) {
             r.port.refuseLock = true;
             r.port.lockHint = "他のプログラムが使用中の可能性があります";
         },
         nullptr, RunOutcome::PortUnusable, LineFailure::PortNotOpened,
         std::string(text::kPortUnusable) + "\r\n" + busy + "\r\n" + kFinding, 1},
        {"nothing answers: the finding after the message", nullptr, nullptr, RunOutcome::NoResponse,
         LineFailure::TimedOut, std::string(text::kNoResponse) + "\r\n" + kFinding, 1},
        {"the port fails while the run waits: the finding after the message", nullptr,
         [](RealRun& r) { r.port.failing = true; }, RunOutcome::PortUnusable, LineFailure::PortFailed,
         std::string(text::kNoResponse) + "\r\nInput/output error\r\n" + kFinding, 1},
        {"an unexpected reply: no checks", nullptr, [](RealRun& r) { r.port.Feed("garbage"); },
         RunOutcome::BadResponse, LineFailure::TimedOut, text::kBadResponse, 0},
        {"a fault of the program while nothing was received: no checks", nullptr,
         [](RealRun& r) { r.run.EndAfterFault("内部エラー"); }, RunOutcome::NoResponse, LineFailure::None, "内部エラー",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealRun r;
        if (c.arrange) c.arrange(r);
        r.run.StartIdentify("/dev/fake", 115200);
        if (c.during) c.during(r);
        r.RunOut();
        ASSERT_FALSE(r.run.Active());
        ASSERT_EQ(r.view.ends.size(), 1u);
        EXPECT_EQ(r.view.ends[0].outcome, c.outcome);
        EXPECT_EQ(r.view.ends[0].failure, c.failure);
        const EndShown& shown = r.view.model.LastEnd();
        EXPECT_TRUE(shown.box);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(r.view.checks.runs, c.checks);
        EXPECT_EQ(shown.hinted, c.checks == 1);
        if (c.checks == 1) {
            // The finding last, on a line of its own.
            const std::string tail = "\r\n" + kFinding;
            ASSERT_GE(shown.text.size(), tail.size());
            EXPECT_EQ(shown.text.substr(shown.text.size() - tail.size()), tail);
        }
        EXPECT_FALSE(r.view.model.RunGoingOn());
    }
}

}  // namespace
}  // namespace verup
