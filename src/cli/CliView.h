#pragma once
// The update run's view on a console: the progress dialog becomes the stage and a progress line
// (percent, bytes, rate and time left), the version question is asked on the terminal (y/N) or
// answered by --yes, message boxes become the printed messages.

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "cli/Console.h"
#include "cli/Output.h"
#include "update/Run.h"
#include "update/View.h"

namespace verup::cli {

class CliView : public View {
public:
    using Clock = std::chrono::steady_clock;

    explicit CliView(Output& out) : out_(out) {}

    // The run whose figures (bytes sent, listing lines) the progress line shows.
    void Attach(const Run* run) { run_ = run; }
    // The version question: answered yes without asking (--yes), asked on the terminal, or
    // refused when there is no terminal. `answer` delivers it to the engine later.
    bool assumeYes = false;
    bool canAsk = false;
    std::function<void(bool)> answer;
    // Several ports at once: the question is handed to `askAll` (one question for all ports)
    // when it is to be asked on the terminal, and with `stageLines` off a terminal shows the
    // stages in the ports' block instead of a line each.
    std::function<void()> askAll;
    bool stageLines = true;

    // The versions of the question, as the run set them.
    const std::string& CurrentVersion() const { return currentVersion_; }
    const std::string& NewVersion() const { return newVersion_; }
    // The stage and its figures on one short line (the ports' block); empty when no stage shows.
    std::string StageLine() const;
    // The question about an unfinished earlier update: answered by --settings (previous: the
    // saved settings, adapter: the adapter's own), or asked on the terminal with the default the
    // run gives ([Y/n] or [y/N]); Ctrl-C there is "not now". Without a terminal and without
    // --settings it is not asked, and the run decides (the saved settings for an adapter that
    // runs its loader alone, else it stops: a decision is needed). The saved settings alone going
    // back (the adapter has the image's version already) take --yes as well without a terminal.
    enum class SettingsChoice { Ask, Previous, Adapter };
    SettingsChoice settingsChoice = SettingsChoice::Ask;
    std::function<void(PreviousRunChoice)> previousAnswer;
    // Off for several ports at once: no question per port on the terminal; --settings or the
    // run's own rule decides.
    bool askPrevious = true;

    // Called from the loop: a typed answer, the progress line, the backup's announcement.
    void Refresh();
    bool StatusVisible() const { return statusVisible_; }
    bool GaugeVisible() const { return gaugeVisible_; }
    int MessagesShown() const { return messages_; }

    void StatusShow() override;
    void StatusHide() override;
    void StatusSetCaption(const std::string& text) override;
    void StatusSetMessage(const std::string& text) override;
    void StatusSetMessage2Visible(bool visible) override;
    void StatusSetGaugeVisible(bool visible) override;
    void StatusSetGauge(int progress) override;
    void StatusSetCancelEnabled(bool) override {}
    void StatusDropQuestion() override {}
    void StatusSetStage(Stage stage) override;
    void VerSetCurrentVersion(const std::string& text) override { currentVersion_ = text; }
    void VerSetNewVersion(const std::string& text) override { newVersion_ = text; }
    void VerAsk() override;
    void VerDismiss() override;
    bool PreviousRunAsk(const PreviousRunQuestion& question) override;
    void PreviousRunDismiss() override;
    void Notice(const std::string& text) override;
    void SettingsChecked(const SettingsCheckReport& report) override;
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
    void SetMainEnabled(bool) override {}
    void RequestExit() override {}
    void TraceAppend(const std::string&) override {}
    void TraceSetRecvCount(int) override {}
    void TraceSetSendLength(int) override {}

private:
    struct Figures {
        int percent = 0;
        long long bytes = -1;  // -1: no byte count for this stage
        long long total = 0;
    };
    Figures Current() const;
    void ShowStage();
    void ShowProgress(bool force);
    bool GaugeMeans() const;
    void Answered(bool yes);

    Output& out_;
    const Run* run_ = nullptr;
    Stage stage_ = Stage::Idle;  // as the run told it; the last one once it has ended

    bool statusVisible_ = false;
    bool gaugeVisible_ = true;
    bool message2Visible_ = false;
    int gauge_ = 0;
    std::string caption_;
    std::string message_;
    std::string shownStage_;
    const char* shownId_ = nullptr;
    Clock::time_point stageSince_{};

    std::deque<std::pair<Clock::time_point, long long>> samples_;  // bytes over the last seconds
    Clock::time_point lastDrawn_{};
    int lastPercentShown_ = -1;
    double lastRate_ = 0;
    long long lastEta_ = -1;

    std::string currentVersion_;
    std::string newVersion_;
    bool asking_ = false;
    bool askingPrevious_ = false;
    bool previousDefaultYes_ = true;
    console::LineReader reader_;
    bool backupAnnounced_ = false;
    int messages_ = 0;
};

}  // namespace verup::cli
