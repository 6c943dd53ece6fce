#pragma once
// The progress dialog's cancel question, without a toolkit: when "中止" can be pressed, what the
// question does to the dialog's message, and what "はい" and "いいえ" leave behind. The Qt and the
// Win32 dialogs draw it, the engine keeps one to answer whether a run may stop now, and the test
// view plays it.
//
//   "中止" (also Esc, or a request to close the dialog), only while CanAsk():
//       the buttons become "はい"/"いいえ" (focus on "いいえ"), the message the question replaces
//       is kept, and the dialog shows "バージョンアップを中止します。よろしいですか？"
//   "いいえ": "中止" again, and the kept message back
//   "はい":  "中止" again; the dialog hides itself, then the run is cancelled

#include <string>

#include "update/Texts.h"

namespace verup {

class CancelQuestion {
public:
    // What the dialog shows; the dialog reports it as it changes.
    void SetDialogVisible(bool visible) { visible_ = visible; }
    void SetCancelEnabled(bool enabled) { enabled_ = enabled; }
    bool DialogVisible() const { return visible_; }
    bool CancelEnabled() const { return enabled_; }

    // "中止" can be pressed: the dialog is up, the button is enabled and no question is asked.
    bool CanAsk() const { return visible_ && enabled_ && !asked_; }
    bool Asked() const { return asked_; }

    // "中止" pressed (a button can be pressed only while it is shown and enabled; Esc and a close
    // request press it only while CanAsk()): the question is asked and `message`, the text it
    // replaces, is kept for "いいえ". False, and nothing changes, while it is already asked.
    bool Press(const std::string& message) {
        if (asked_) return false;
        asked_ = true;
        saved_ = message;
        return true;
    }
    static const char* QuestionText() { return text::kCancelQuestion; }
    // "いいえ": the message to show again.
    const std::string& No() {
        asked_ = false;
        return saved_;
    }
    // "はい": true when the question was asked; the caller hides the dialog, then cancels.
    bool Yes() {
        const bool was = asked_;
        asked_ = false;
        return was;
    }
    // The run took the question away (the stage it was asked in is over).
    void Drop() { asked_ = false; }
    // The message the question replaced.
    const std::string& SavedMessage() const { return saved_; }

private:
    bool visible_ = false;
    bool enabled_ = true;
    bool asked_ = false;
    std::string saved_;
};

}  // namespace verup
