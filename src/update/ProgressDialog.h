#pragma once
// The progress dialog without a toolkit: what it shows, drawn from the run's progress reports,
// and the steps of its cancel question. The Qt and the Win32 dialogs hold one and only draw it;
// the command line and the test view read it.
//
// From the report:
//   the caption and the message are the stage's (the erase, the transfer, a restart, the replay,
//   the settings' check); a stage without its own keeps the last ones (the start record goes on
//   under the erase's, the loader's entry after a restart and the version's check under the
//   restart's, the loader's verdict under the transfer's)
//   the second line ("しばらくお待ち下さい。") while the adapter restarts, the gauge otherwise
//   "中止" enabled while the run may be stopped
//
// The cancel question: "中止" (also Esc, or a request to close the dialog), only while CanAsk():
//   the buttons become "はい"/"いいえ" (focus on "いいえ") and the dialog shows
//   "バージョンアップを中止します。よろしいですか？" in place of the stage's message
//   "いいえ": "中止" again, and the message of the stage the run is in now
//   "はい":  "中止" again; the dialog hides itself, then the run is told
//   the question goes unanswered when the run can no longer be stopped (its restart began) or
//   the dialog goes: a late "はい" must not stop a restart.

#include <algorithm>
#include <string>

#include "update/Texts.h"
#include "update/View.h"

namespace verup {

// The caption and the message a stage gives the dialog (its row of kStages, update/Stage.h); null
// where it keeps the last ones.
struct StageTexts {
    const char* caption = nullptr;
    const char* message = nullptr;
};
inline StageTexts TextsOf(Stage stage) { return {FactsOf(stage).caption, FactsOf(stage).message}; }

class ProgressDialog {
public:
    // The run's report; returns whether anything the dialog shows changed.
    bool Apply(const ProgressReport& report) {
        const ProgressDialog before = *this;
        if (report.stage != report_.stage) {
            const StageTexts t = TextsOf(report.stage);
            if (t.caption != nullptr) caption_ = t.caption;
            if (t.message != nullptr) message_ = t.message;
        }
        report_ = report;
        visible_ = report.shown;
        if (!visible_ || !report.cancellable) asked_ = false;
        return !(before == *this);
    }
    const ProgressReport& Report() const { return report_; }

    // --- what it shows --------------------------------------------------------------------------
    bool Visible() const { return visible_; }
    const std::string& Caption() const { return caption_; }
    // Lb_msg: the stage's message, or the question while it is asked.
    std::string Message() const { return asked_ ? std::string(text::kCancelQuestion) : message_; }
    // The stage's message, also while the question covers it.
    const std::string& StageMessage() const { return message_; }
    bool Message2Visible() const { return report_.waiting; }
    bool GaugeVisible() const { return !report_.waiting; }
    int Gauge() const { return std::clamp(report_.percent, 0, 100); }
    bool CancelEnabled() const { return report_.cancellable; }
    // "はい"/"いいえ" in place of "中止".
    bool QuestionShown() const { return asked_; }

    // --- the cancel question ----------------------------------------------------------------------
    bool CanAsk() const { return visible_ && report_.cancellable && !asked_; }
    // "中止" pressed (or Esc, a close request): false, and nothing changes, unless CanAsk().
    bool PressCancel() {
        if (!CanAsk()) return false;
        asked_ = true;
        return true;
    }
    // "いいえ": false when no question was asked.
    bool AnswerNo() {
        const bool was = asked_;
        asked_ = false;
        return was;
    }
    // "はい": true when the question was asked; the dialog is hidden then, and the caller tells
    // the run (Run::AnswerQuestion(QuestionKind::Cancel, Answer::Yes)).
    bool AnswerYes() {
        if (!asked_) return false;
        asked_ = false;
        visible_ = false;
        return true;
    }

    bool operator==(const ProgressDialog&) const = default;

private:
    ProgressReport report_;
    // As the dialog is built: the update's caption and the erase's message.
    std::string caption_ = text::kCapUpdating;
    std::string message_ = text::kMsgErasing;
    bool visible_ = false;
    bool asked_ = false;
};

}  // namespace verup
