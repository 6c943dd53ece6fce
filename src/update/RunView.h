#pragma once
// The view as the engine speaks to it: every call goes on to the front end's view unchanged,
// except that the run log hears the run's stages, questions and messages, and that an error
// message told after the erase was confirmed gets one more line naming the settings backup, so
// that the user knows where the settings are.

#include <string>

#include "update/ProgressDialog.h"
#include "update/RunLog.h"
#include "update/View.h"

namespace verup {

class RunView final : public View {
public:
    RunView(View& inner, RunLog& log) : inner_(inner), log_(log) {}

    View& inner() { return inner_; }
    // The line added to every error message while it is not empty.
    std::string backupLine;

    void ProgressChanged(const ProgressReport& report) override {
        // The log names each stage that brings its own caption as it begins.
        if (report.stage != told_.stage) {
            if (const char* caption = TextsOf(report.stage).caption) log_.Note(std::string("stage: ") + caption);
        }
        told_ = report;
        inner_.ProgressChanged(report);
    }
    bool Ask(const Question& question) override {
        if (question.kind == QuestionKind::Version) {
            log_.Note("version question asked");
            return inner_.Ask(question);
        }
        const bool asked = inner_.Ask(question);
        log_.Note(std::string("previous-run question ") + (asked ? "asked" : "not asked (no way to ask)") +
                  (question.defaultYes ? " (default yes): " : " (default no): ") + RunLog::OneLine(question.text));
        return asked;
    }
    void Withdraw(QuestionKind kind) override { inner_.Withdraw(kind); }
    void RunStarted() override { inner_.RunStarted(); }
    void RunEnded(const RunEnd& end) override {
        RunEnd shown = end;
        if (!shown.message.empty()) {
            if (shown.icon == Icon::Error && !backupLine.empty()) shown.message += "\r\n" + backupLine;
            log_.Note("message \"" + shown.caption + "\": " + RunLog::OneLine(shown.message));
        }
        inner_.RunEnded(shown);
    }
    void Trace(const TraceEntry& entry) override { inner_.Trace(entry); }
    void Notice(const std::string& text) override {
        log_.Note("notice: " + RunLog::OneLine(text));
        inner_.Notice(text);
    }
    void SettingsChecked(const SettingsCheckReport& report) override { inner_.SettingsChecked(report); }
    void VersionDecided(const VersionDecision& decision) override { inner_.VersionDecided(decision); }

private:
    View& inner_;
    RunLog& log_;
    ProgressReport told_;
};

}  // namespace verup
