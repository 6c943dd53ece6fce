#pragma once
// The view as the engine speaks to it: every call goes on to the front end's view unchanged,
// except that the run log hears the run's steps and messages, and that a failure message shown
// after the erase was confirmed gets one more line naming the settings backup, so that the user
// knows where the settings are. It also keeps what the progress dialog shows of "中止" and the
// gauge, so that the engine can say whether the run may stop now and how far it is.

#include <algorithm>
#include <string>

#include "update/CancelQuestion.h"
#include "update/RunLog.h"
#include "update/View.h"

namespace verup {

class RunView final : public View {
public:
    RunView(View& inner, RunLog& log) : inner_(inner), log_(log) {}

    View& inner() { return inner_; }
    // The line added to every error box while it is not empty.
    std::string backupLine;
    // "中止" as the progress dialog offers it, and the gauge as it shows it.
    const CancelQuestion& cancel() const { return cancel_; }
    int gauge() const { return gauge_; }

    void StatusShow() override {
        cancel_.SetDialogVisible(true);
        inner_.StatusShow();
    }
    void StatusHide() override {
        cancel_.SetDialogVisible(false);
        inner_.StatusHide();
    }
    void StatusSetCaption(const std::string& text) override {
        log_.Note("stage: " + RunLog::OneLine(text));
        inner_.StatusSetCaption(text);
    }
    void StatusSetMessage(const std::string& text) override { inner_.StatusSetMessage(text); }
    void StatusSetMessage2Visible(bool visible) override { inner_.StatusSetMessage2Visible(visible); }
    void StatusSetGaugeVisible(bool visible) override { inner_.StatusSetGaugeVisible(visible); }
    void StatusSetGauge(int progress) override {
        gauge_ = std::clamp(progress, 0, 100);
        inner_.StatusSetGauge(progress);
    }
    void StatusSetCancelEnabled(bool enabled) override {
        cancel_.SetCancelEnabled(enabled);
        inner_.StatusSetCancelEnabled(enabled);
    }
    void StatusDropQuestion() override {
        cancel_.Drop();
        inner_.StatusDropQuestion();
    }
    void StatusSetStage(Stage stage) override { inner_.StatusSetStage(stage); }
    void VerSetCurrentVersion(const std::string& text) override { inner_.VerSetCurrentVersion(text); }
    void VerSetNewVersion(const std::string& text) override { inner_.VerSetNewVersion(text); }
    void VerAsk() override {
        log_.Note("version question asked");
        inner_.VerAsk();
    }
    void VerDismiss() override { inner_.VerDismiss(); }
    bool PreviousRunAsk(const PreviousRunQuestion& question) override {
        const bool asked = inner_.PreviousRunAsk(question);
        log_.Note(std::string("previous-run question ") + (asked ? "asked" : "not asked (no way to ask)") +
                  (question.defaultYes ? " (default yes): " : " (default no): ") + RunLog::OneLine(question.text));
        return asked;
    }
    void PreviousRunDismiss() override { inner_.PreviousRunDismiss(); }
    void Notice(const std::string& text) override {
        log_.Note("notice: " + RunLog::OneLine(text));
        inner_.Notice(text);
    }
    void SettingsChecked(const SettingsCheckReport& report) override { inner_.SettingsChecked(report); }
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override {
        std::string shown = text;
        if (icon == Icon::Error && !backupLine.empty()) shown += "\r\n" + backupLine;
        log_.Note("message \"" + caption + "\": " + RunLog::OneLine(shown));
        inner_.MessageBox(shown, caption, icon);
    }
    void SetMainEnabled(bool enabled) override { inner_.SetMainEnabled(enabled); }
    void RequestExit() override { inner_.RequestExit(); }
    void TraceAppend(const std::string& text) override { inner_.TraceAppend(text); }
    void TraceSetRecvCount(int n) override { inner_.TraceSetRecvCount(n); }
    void TraceSetSendLength(int n) override { inner_.TraceSetSendLength(n); }

private:
    View& inner_;
    RunLog& log_;
    CancelQuestion cancel_;
    int gauge_ = 0;
};

}  // namespace verup
