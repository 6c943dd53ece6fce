#pragma once
// The main window without a toolkit: what it shows of an update run. The Qt and the Win32
// windows (app/QtView, win32/Win32View) hold one and draw it; the tests read it.
//
//   the run's end   a box with OK (its text, caption and icon) unless the run has no message,
//                   and whether the program ends once it has been seen. A run that failed on the
//                   line before anything changed (the port could not be opened, it failed, or
//                   nothing answered) gets the most likely finding of the port's checks as its
//                   hint line: chosen from the run's outcome and what failed, never from the
//                   message's words.
//   the boxes       one at a time, each once the one before is answered: the run's notices
//                   first (those told meanwhile in one box, a blank line between them), then the
//                   questions about unfinished earlier updates one after another, then a version
//                   question that waited for them.
//   withdrawn       a question the run takes away (it ended underneath) is not shown if it was
//                   waiting; its box, if open, closes at once without an answer to the run,
//                   before the end's box is shown; an answer that still arrives goes nowhere.
//   the trace       the line traffic, the newest kTraceLimit characters of it (a line break is
//                   one character).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/View.h"

namespace verup {

// Where the hint line of the port's checks goes in the message of a run's end.
enum class HintPlace {
    None,
    // The port could not be opened: the fixed text and the system's words stay, the general hint
    // after them gives way to the finding.
    InPlaceOfGeneralHint,
    // The open port failed, or nothing answered: the finding on a line after the message.
    AfterMessage,
};
// From the run's outcome and what failed: only a failure of the line before the erase (the port
// unusable, no response) is one that the port's checks may explain.
HintPlace HintPlaceFor(const RunEnd& end);
// The message with the hint line in its place; an empty line leaves the message as it is.
std::string WithHintLine(const std::string& message, HintPlace place, const std::string& hintLine);

// What the window shows at a run's end.
struct EndShown {
    bool box = false;  // a box with a single OK: text, caption and icon
    std::string text;
    std::string caption;
    Icon icon = Icon::Error;
    bool hinted = false;        // the text holds the finding's line
    bool closeProgram = false;  // the program ends once the box (if any) has been seen
    bool operator==(const EndShown&) const = default;
};

// A box of the run's: a notice, the question about an unfinished earlier update, or the version
// question (a dialog of its own).
enum class BoxKind { Notice, PreviousRun, Version };
struct Box {
    BoxKind kind = BoxKind::Notice;
    std::string text;   // Notice: the notices in one text; PreviousRun: the question's text
    Question question;  // PreviousRun, Version
};

// A change of the trace: the text added at its end and the text dropped from its front.
struct TraceStep {
    std::string added;
    std::string dropped;
};

class MainWindow {
public:
    // Newest part of the trace that is kept, in characters.
    static constexpr int kTraceLimit = 64 * 1024;
    // The line that names the most likely finding of the port's checks (empty: none). Called only
    // when a run's end gets a hint, so that nothing delays a run that works.
    using FindingHint = std::function<std::string()>;

    // --- the run --------------------------------------------------------------------------------
    void RunStarted() { running_ = true; }
    // The run has ended: what the window shows now. A version question still waiting goes.
    const EndShown& RunEnded(const RunEnd& end, const FindingHint& findingHint);
    // From RunStarted to RunEnded: the main window takes no input.
    bool RunGoingOn() const { return running_; }
    // What the last run's end showed.
    const EndShown& LastEnd() const { return end_; }

    // --- questions and notices ------------------------------------------------------------------
    // The run asks: false for a question the window does not ask for it (the progress dialog's
    // own "中止").
    bool Ask(const Question& question);
    void Notice(const std::string& text);
    // The run takes a question away. True when the window must close what shows it now: the
    // version dialog, or the open box of the question about an unfinished earlier update.
    bool Withdraw(QuestionKind kind);
    // The box to show now, if none is open and one waits. A notice's or an unfinished update's
    // box is open from here until Closed; the version question is handed over as it is shown.
    std::optional<Box> Next();
    // The open box was closed with `answer` (a notice: any). The answer for the run, if it gets
    // one: not for a notice, nor for a question taken away while its box was open.
    std::optional<Answer> Closed(Answer answer);
    // The box on the screen, if any (the version dialog is not one of these).
    std::optional<BoxKind> OpenBox() const { return open_; }
    // Boxes that wait for their turn.
    int NoticesWaiting() const { return static_cast<int>(notices_.size()); }
    bool PreviousRunWaiting() const { return previousWaiting_; }
    bool VersionWaiting() const { return versionWaiting_; }

    // --- the trace ------------------------------------------------------------------------------
    TraceStep Trace(const TraceEntry& entry);
    const std::string& TraceText() const { return trace_; }
    // In characters.
    int TraceLength() const { return traceChars_; }
    // The counters beside it: the reply's length so far and the last command's.
    int Received() const { return received_; }
    int Sent() const { return sent_; }

private:
    bool running_ = false;
    EndShown end_;
    std::vector<std::string> notices_;  // not shown yet
    Question previous_;
    bool previousWaiting_ = false;  // asked and neither shown nor taken away
    std::uint64_t previousId_ = 0;  // counts the questions asked and taken away, to tell them apart
    std::uint64_t openId_ = 0;      // the question the open box shows
    Question version_;
    bool versionWaiting_ = false;
    std::optional<BoxKind> open_;
    std::string trace_;
    int traceChars_ = 0;
    int received_ = 0;
    int sent_ = 0;
};

}  // namespace verup
