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
#include "update/ProgressDialog.h"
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
    // refused when there is no terminal. `answer` delivers every answer to the run later.
    bool assumeYes = false;
    bool canAsk = false;
    std::function<void(QuestionKind, verup::Answer)> answer;
    // Several ports at once: the question is handed to `askAll` (one question for all ports)
    // when it is to be asked on the terminal, and with `stageLines` off a terminal shows the
    // stages in the ports' block instead of a line each.
    std::function<void()> askAll;
    bool stageLines = true;

    // The versions of the version question, as the run asked it.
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
    // Off: never asked on the terminal (--settings decides, else the run stops: a decision is
    // needed).
    bool askPrevious = true;
    // Several ports at once on a terminal: the question is handed to `askPreviousOne` (the
    // ports' questions are asked one at a time, each behind its port's name) and its answer
    // comes back through AnswerPrevious.
    std::function<void(const Question&)> askPreviousOne;
    void AnswerPrevious(verup::Answer a) { PreviousAnswered(a); }
    // The answer a line typed at the question gives: "y" or "n", the default for anything else
    // (an empty line too), and nothing changes at the end of the input.
    static verup::Answer PreviousAnswerOf(const std::string& line, bool atEnd, bool defaultYes);

    // Called from the loop: a typed answer, the progress line, the backup's announcement.
    void Refresh();
    bool GaugeVisible() const { return dialog_.GaugeVisible(); }

    // The progress as the progress dialog would show it: its caption and message make the stage
    // lines, its gauge the progress line.
    void ProgressChanged(const ProgressReport& report) override;
    bool Ask(const Question& question) override;
    void Withdraw(QuestionKind kind) override;
    void RunStarted() override {}
    // The message printed (errors on the standard error).
    void RunEnded(const RunEnd& end) override;
    void Notice(const std::string& text) override;
    void VersionDecided(const VersionDecision& decision) override;
    void SettingsChecked(const SettingsCheckReport& report) override;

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
    bool AskVersion();
    bool olderImage_ = false;  // the version question is about an older image
    bool AskPreviousRun(const Question& question);
    void PreviousAnswered(verup::Answer a);

    Output& out_;
    const Run* run_ = nullptr;
    // The image's digest and what it was checked against, under the versions.
    std::string ImageLine() const;
    Stage stage_ = Stage::Idle;  // as the run told it; the last one once it has ended

    ProgressDialog dialog_;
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
};

}  // namespace verup::cli
