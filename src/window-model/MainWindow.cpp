#include "window-model/MainWindow.h"

namespace verup {

namespace {

// UTF-8: a character begins at every byte that is not a continuation byte.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

int Characters(const std::string& text) {
    int n = 0;
    for (char c : text) n += StartsCharacter(c) ? 1 : 0;
    return n;
}

}  // namespace

HintPlace HintPlaceFor(const RunEnd& end) {
    if (end.message.empty()) return HintPlace::None;
    switch (end.failure) {
        case LineFailure::PortNotOpened:
            return end.outcome == RunOutcome::PortUnusable ? HintPlace::InPlaceOfGeneralHint : HintPlace::None;
        case LineFailure::PortFailed:
        case LineFailure::TimedOut:
            // Before the erase: the port unusable, or nothing at all received. A reply that came
            // but was not the expected one, and every failure from the erase on, are the
            // adapter's or the update's, which the port's checks do not explain.
            return end.outcome == RunOutcome::PortUnusable || end.outcome == RunOutcome::NoResponse
                       ? HintPlace::AfterMessage
                       : HintPlace::None;
        case LineFailure::None: return HintPlace::None;
    }
    return HintPlace::None;
}

std::string WithHintLine(const std::string& message, HintPlace place, const std::string& hintLine) {
    if (place == HintPlace::None || hintLine.empty()) return message;
    std::string kept = message;
    if (place == HintPlace::InPlaceOfGeneralHint) {
        // The fixed text, then the system's words on a line of their own; the general hint, on
        // the line after them, goes.
        const std::size_t words = kept.find("\r\n");
        const std::size_t hintAt = words == std::string::npos ? words : kept.find("\r\n", words + 2);
        if (hintAt != std::string::npos) kept.resize(hintAt);
    }
    return kept + "\r\n" + hintLine;
}

const EndShown& MainWindow::RunEnded(const RunEnd& end, const FindingHint& findingHint) {
    running_ = false;
    versionWaiting_ = false;
    EndShown shown;
    shown.closeProgram = end.closeProgram;
    if (!end.message.empty()) {
        shown.box = true;
        shown.caption = end.caption;
        shown.icon = end.icon;
        shown.text = end.message;
        const HintPlace place = HintPlaceFor(end);
        if (place != HintPlace::None && findingHint) {
            const std::string line = findingHint();
            shown.text = WithHintLine(end.message, place, line);
            shown.hinted = !line.empty();
        }
    }
    end_ = std::move(shown);
    return end_;
}

bool MainWindow::Ask(const Question& question) {
    switch (question.kind) {
        case QuestionKind::Version:
            version_ = question;
            versionWaiting_ = true;
            return true;
        case QuestionKind::PreviousRun:
            previous_ = question;
            previousWaiting_ = true;
            ++previousId_;
            return true;
        case QuestionKind::Cancel: return false;
    }
    return false;
}

void MainWindow::Notice(const std::string& text) { notices_.push_back(text); }

bool MainWindow::Withdraw(QuestionKind kind) {
    switch (kind) {
        case QuestionKind::Version:
            versionWaiting_ = false;
            return true;  // the version dialog goes, if it is up
        case QuestionKind::PreviousRun:
            previousWaiting_ = false;
            ++previousId_;  // the open box's answer no longer counts
            return open_ == BoxKind::PreviousRun;
        case QuestionKind::Cancel: return false;
    }
    return false;
}

std::optional<Box> MainWindow::Next() {
    if (open_) return std::nullopt;  // its answer shows the next one
    if (!notices_.empty()) {
        Box box;
        box.kind = BoxKind::Notice;
        for (const std::string& notice : notices_) box.text += (box.text.empty() ? "" : "\r\n\r\n") + notice;
        notices_.clear();
        open_ = BoxKind::Notice;
        return box;
    }
    if (previousWaiting_) {
        previousWaiting_ = false;
        openId_ = previousId_;
        open_ = BoxKind::PreviousRun;
        return Box{BoxKind::PreviousRun, previous_.text, previous_};
    }
    if (versionWaiting_) {
        versionWaiting_ = false;
        return Box{BoxKind::Version, {}, version_};
    }
    return std::nullopt;
}

std::optional<Answer> MainWindow::Closed(Answer answer) {
    const std::optional<BoxKind> was = open_;
    open_.reset();
    if (was == BoxKind::PreviousRun && openId_ == previousId_) return answer;
    return std::nullopt;
}

TraceStep MainWindow::Trace(const TraceEntry& entry) {
    if (entry.kind == TraceEntry::Kind::Received) received_ = entry.count;
    if (entry.kind == TraceEntry::Kind::Sent) sent_ = entry.count;
    TraceStep step;
    step.added = entry.text;
    trace_ += entry.text;
    traceChars_ += Characters(entry.text);
    // Keep only the newest part; the trace must not grow for ever during a long transfer.
    int excess = traceChars_ - kTraceLimit;
    if (excess > 0) {
        std::size_t cut = 0;
        while (cut < trace_.size() && excess > 0) {
            ++cut;
            while (cut < trace_.size() && !StartsCharacter(trace_[cut])) ++cut;
            --excess;
            --traceChars_;
        }
        step.dropped = trace_.substr(0, cut);
        trace_.erase(0, cut);
    }
    return step;
}

}  // namespace verup
