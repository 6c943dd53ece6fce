#include "cli/CliView.h"

#include <algorithm>
#include <cstdio>

#include "cli/Presenter.h"
#include "cli/TextHelpers.h"
#include "update/SettingsBackup.h"
#include "cli/CliTexts.h"
#include "update/Texts.h"

namespace verup::cli {

namespace {

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 gets
// one with 6 left and one with 3 left, giving "1,234,567". The sign is added last, so that it does
// not count as a digit.
std::string Thousands(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return v < 0 ? "-" + out : out;
}

double Seconds(CliView::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void CliView::ProgressChanged(const ProgressReport& report) {
    // This has to come before Apply, while dialog_ still holds the old figures. Clearing the shown
    // stage lets the same stage be announced again if the progress comes back.
    if (!report.shown && dialog_.Visible()) {
        // The progress goes: its last line as it stood.
        ShowProgress(true);
        shownStage_.clear();
        shownId_ = nullptr;
        out_.EndBar();
    }
    dialog_.Apply(report);
    // Once the run has ended (or while it waits for an answer) the last stage stands.
    if (report.stage != Stage::Idle) stage_ = report.stage;
}

CliView::Figures CliView::Current() const {
    Figures f;
    f.percent = dialog_.Gauge();
    const ProgressReport& r = dialog_.Report();
    // Without a known total the byte figures keep their defaults; the callers test bytes >= 0
    // before they print them.
    if (r.total > 0) {
        f.total = r.total;
        f.bytes = r.done;
    }
    return f;
}

void CliView::ShowStage() {
    if (!dialog_.Visible()) return;
    const std::string& caption = dialog_.Caption();
    const std::string& message = dialog_.StageMessage();
    // A stage is its caption and message; the second line coming and going (the adapter is
    // back from its restart) is not a stage of its own.
    // The lines for people follow what the dialog shows; the JSON events also the stage's id
    // (one caption stands over several stages: the start record and the transfer).
    const std::string stage = caption + ": " + message;
    const char* id = StageId(stage_);
    // The ids are compared as pointers, not as text, so this relies on StageId giving the same
    // pointer for the same stage.
    if (stage == shownStage_ && id == shownId_) return;
    const bool newText = stage != shownStage_;
    // A new text restarts the elapsed time and drops the samples, so that one stage's speed does
    // not count in the next; -1 lets even 0% be printed. A new id under the same text leaves them
    // running.
    if (newText) {
        shownStage_ = stage;
        stageSince_ = Clock::now();
        samples_.clear();
        lastPercentShown_ = -1;
    }
    shownId_ = id;
    Presenter(out_).Show(StageBegun{id, caption, message, dialog_.Message2Visible(), newText && stageLines});
}

// A visible gauge is not enough: in a stage without progress of its own the percentage says
// nothing, so it is not printed.
bool CliView::GaugeMeans() const {
    if (!dialog_.GaugeVisible()) return false;
    return StageHasProgress(stage_);
}

void CliView::ShowProgress(bool force) {
    if (!dialog_.Visible()) return;
    const auto now = Clock::now();
    const Figures f = Current();
    // A sample is added only when the byte count has moved. The oldest is dropped while the one
    // after it is more than three seconds old, so the rate covers roughly the last three seconds
    // and at least two samples stay.
    if (f.bytes >= 0 && (samples_.empty() || samples_.back().second != f.bytes)) {
        samples_.emplace_back(now, f.bytes);
        while (samples_.size() > 2 && now - samples_[1].first > std::chrono::seconds(3)) samples_.pop_front();
    }
    double rate = 0;
    if (samples_.size() >= 2) {
        const double dt = Seconds(samples_.back().first - samples_.front().first);
        // Over less than half a second the rate stays 0, which leaves both rate and remaining time
        // out of the output. With 6000 bytes in 3 s the rate is 2000 B/s, and 9500 bytes left give
        // 4.75 s, rounded to 5.
        if (dt >= 0.5) rate = static_cast<double>(samples_.back().second - samples_.front().second) / dt;
    }
    long long eta = -1;
    if (rate > 0 && f.bytes >= 0) eta = static_cast<long long>(static_cast<double>(f.total - f.bytes) / rate + 0.5);
    // Kept for StageLine, which is const and takes no samples itself.
    lastRate_ = rate;
    lastEta_ = eta;

    if (out_.Json()) {
        // An unchanged percentage is not repeated, even when forced. One held back by the 250 ms
        // limit is not marked as shown, so a later call can still send it; 100 passes without
        // waiting.
        if (!GaugeMeans() || f.percent == lastPercentShown_) return;
        if (!force && f.percent != 100 && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
        nlohmann::json e = {{"event", "progress"}, {"stage", StageId(stage_)}, {"caption", dialog_.Caption()}, {"percent", f.percent}};
        if (f.bytes >= 0) {
            e["bytes"] = f.bytes;
            e["total"] = f.total;
        }
        if (rate > 0) e["rate"] = static_cast<long long>(rate + 0.5);
        if (eta >= 0) e["eta_s"] = eta;
        out_.Event(e);
        lastPercentShown_ = f.percent;
        lastDrawn_ = now;
        return;
    }
    if (out_.Terminal()) {
        if (!force && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        lastDrawn_ = now;
        // Without a gauge the line shows the time since the stage began.
        if (!dialog_.GaugeVisible()) {
            out_.Bar("  " + MinSec(static_cast<long long>(Seconds(now - stageSince_))));
            return;
        }
        if (!GaugeMeans()) return;
        constexpr int kWidth = 30;
        // Rounds down: 45% gives 13 '#' and 17 '-'. The percentage has to be within 0 to 100, or
        // one of the two counts turns negative before its cast to size_t.
        const int filled = f.percent * kWidth / 100;
        char pct[8];
        std::snprintf(pct, sizeof pct, "%3d%%", f.percent);
        std::string line = "  [" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(kWidth - filled), '-') + "] " + pct;
        if (f.bytes >= 0) line += "  " + Thousands(f.bytes) + "/" + Thousands(f.total) + text::kBytes;
        if (rate > 0) line += "  " + Thousands(static_cast<long long>(rate + 0.5)) + " B/s";
        if (eta >= 0) line += "  残り " + MinSec(eta);
        out_.Bar(line);
        return;
    }
    // Plain lines: every tenth of the way.
    if (!GaugeMeans()) return;
    // Here lastPercentShown_ holds tenths, not the percentage as in the JSON branch: 40% to 49%
    // all give step 4 and print one line.
    const int step = f.percent / 10;
    if (step == lastPercentShown_) return;
    lastPercentShown_ = step;
    std::string line = "  " + std::to_string(f.percent) + "%";
    if (f.bytes >= 0) line += " " + std::to_string(f.bytes) + "/" + std::to_string(f.total) + text::kBytes;
    if (rate > 0) line += " " + std::to_string(static_cast<long long>(rate + 0.5)) + " B/s";
    if (eta >= 0) line += " 残り " + std::to_string(eta) + " 秒";
    out_.Info(line);
}

// Gives the current state as one line without drawing it, empty while no progress is visible. Rate
// and remaining time are those of the last ShowProgress call, so they are only as fresh as that.
std::string CliView::StageLine() const {
    if (!dialog_.Visible() || dialog_.Caption().empty()) return {};
    std::string line = dialog_.Caption();
    if (!dialog_.GaugeVisible()) return line + "  " + MinSec(static_cast<long long>(Seconds(Clock::now() - stageSince_)));
    if (!GaugeMeans()) return line;
    const Figures f = Current();
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", f.percent);
    line += std::string("  ") + pct;
    if (f.bytes >= 0) line += "  " + Thousands(f.bytes) + "/" + Thousands(f.total) + text::kBytes;
    if (lastRate_ > 0) line += "  " + Thousands(static_cast<long long>(lastRate_ + 0.5)) + " B/s";
    if (lastEta_ >= 0) line += "  残り " + MinSec(lastEta_);
    return line;
}

void CliView::Refresh() {
    if (askingPrevious_) {
        if (auto line = reader_.Take()) {
            askingPrevious_ = false;
            if (reader_.AtEnd()) std::fputc('\n', stderr);
            PreviousAnswered(PreviousAnswerOf(*line, reader_.AtEnd(), previousDefaultYes_));
        }
    }
    if (asking_) {
        if (auto line = reader_.Take()) Answered(ReadAnswer(*line) == Typed::Yes);
    }
    if (run_ != nullptr && !backupAnnounced_ && run_->Mode() != RunMode::BackupSettings &&
        !run_->Snapshot().backupFile.empty()) {
        backupAnnounced_ = true;
        const std::string path = PathText(run_->Snapshot().backupFile);
        Presenter(out_).Show(BackupSaved{path});
    }
    ShowStage();
    ShowProgress(false);
}

bool CliView::Ask(const Question& question) {
    if (question.kind == QuestionKind::Version) {
        currentVersion_ = question.currentVersion;
        newVersion_ = question.newVersion;
        olderImage_ = question.olderImage;
        return AskVersion();
    }
    if (question.kind == QuestionKind::PreviousRun) return AskPreviousRun(question);
    return false;
}

void CliView::Withdraw(QuestionKind kind) {
    if (kind == QuestionKind::Version) {
        // The newline ends the prompt the cursor still stands on; with the flag cleared, Refresh
        // no longer takes a typed line as the answer.
        if (asking_) std::fputc('\n', stderr);
        asking_ = false;
    } else if (kind == QuestionKind::PreviousRun) {
        if (askingPrevious_) std::fputc('\n', stderr);
        askingPrevious_ = false;
    }
}

std::string CliView::ImageLine() const {
    if (run_ == nullptr || run_->ImageSha256().empty()) return {};
    const std::string against = run_->ImageCheckedAgainst();
    return "\n" + std::string(text::kImageDigestLine) + run_->ImageSha256() +
           (against.empty() ? std::string(text::kImageNotChecked) : text::kImageCheckedAgainst + against + ")");
}

void CliView::VersionDecided(const VersionDecision& d) {
    out_.Event({{"event", "version-policy"},
                {"current_version", d.currentVersion},
                {"new_version", d.newVersion},
                {"decision", d.decision}});
}

bool CliView::AskVersion() {
    // An older image is the person's decision: --yes does not answer it (the run asks only where
    // a terminal can, and refuses elsewhere unless --allow-older).
    const bool yes = assumeYes && !olderImage_;
    // Asked for several ports at once, the versions are listed with the one question.
    if (!askAll || yes || !canAsk)
        out_.Info(text::kCurrentVersion + currentVersion_ + "\n" + text::kNewVersion + newVersion_ + ImageLine());
    if (olderImage_) out_.Info(text::kOlderImageWarning);
    out_.Event({{"event", "question"}, {"current_version", currentVersion_}, {"new_version", newVersion_},
                {"image_sha256", run_ != nullptr ? run_->ImageSha256() : std::string()},
                {"image_checked_against", run_ != nullptr ? run_->ImageCheckedAgainst() : std::string()},
                {"older_image", olderImage_},
                {"answer", yes ? "yes" : canAsk ? "asked" : "no"}});
    if (yes) {
        out_.Info(std::string(text::kTransferQuestion) + text::kAnsweredByYes);
        Answered(true);
        return true;
    }
    if (!canAsk) {
        out_.Error(text::kNoTerminal);
        Answered(false);
        return true;
    }
    if (askAll) {
        askAll();
        return true;
    }
    // Asked even with --quiet or --json: the question needs its answer, and the versions it is
    // about (which those leave out of standard output).
    out_.EndBar();
    if (out_.Quiet() || out_.Json()) {
        const std::string versions =
            text::kCurrentVersion + currentVersion_ + "\n" + text::kNewVersion + newVersion_ + ImageLine() + "\n";
        console::Write(stderr, versions);
    }
    console::Write(stderr, text::kTransferQuestion);
    asking_ = true;
    reader_.Start();
    return true;
}

bool CliView::AskPreviousRun(const Question& question) {
    out_.EndBar();
    // --settings previous takes the saved settings of this port's unfinished update only; those
    // of another port (the adapter runs its loader alone on a port with none of its own) need
    // the question answered, on the terminal or in the window: a port name is no proof of the
    // adapter behind it.
    const bool previousRefused = question.otherPort && settingsChoice == SettingsChoice::Previous;
    const bool byOption = settingsChoice != SettingsChoice::Ask && !previousRefused;
    // Asked on the terminal one question per unfinished update of another port, in the order the
    // run asks them, as the windows ask them (not as one numbered choice): the same answers, the
    // same default, the same end when closed.
    const bool asked = !byOption && !previousRefused && canAsk && askPrevious;
    const char* how = previousRefused                             ? "not-taken-other-port"
                      : settingsChoice == SettingsChoice::Previous ? "previous"
                      : settingsChoice == SettingsChoice::Adapter  ? "adapter"
                      : asked                                      ? "asked"
                                                                   : "not-asked";
    out_.Event({{"event", "previous-run"},
                {"text", Output::Lines(question.text)},
                {"port", question.port},
                {"started", question.started},
                {"default", question.defaultYes ? "previous" : "adapter"},
                {"restore_only", question.restoreOnly},
                {"other_port", question.otherPort},
                {"answer", how}});
    if (previousRefused) return false;  // the run ends before anything changes, and says why
    if (byOption) {
        out_.Info(question.text);
        if (settingsChoice == SettingsChoice::Previous && question.restoreOnly && !assumeYes && !canAsk) {
            // The settings alone would go back at once: like the update's version question, that
            // takes --yes without a terminal.
            out_.Error(text::kNoTerminalRestore);
            PreviousAnswered(verup::Answer::Closed);
            return true;
        }
        const bool saved = settingsChoice == SettingsChoice::Previous;
        out_.Info(saved ? text::kSettingsByOptionPrevious : text::kSettingsByOptionAdapter);
        PreviousAnswered(saved ? verup::Answer::Yes : verup::Answer::No);
        return true;
    }
    if (!asked) return false;  // the run decides
    if (askPreviousOne) {
        askPreviousOne(question);
        return true;
    }
    // Asked even with --quiet or --json, on the standard error as the version question is.
    previousDefaultYes_ = question.defaultYes;
    console::Write(stderr, question.text + "\n" + (question.defaultYes ? text::kPreviousRunPrompt : text::kPreviousRunPromptNo));
    askingPrevious_ = true;
    reader_.Start();
    return true;
}

verup::Answer CliView::PreviousAnswerOf(const std::string& line, bool atEnd, bool defaultYes) {
    // The end of the input is no answer: nothing changes.
    if (atEnd) return verup::Answer::Closed;
    // An empty line takes the default the question showed.
    const Typed a = ReadAnswer(line);
    const bool saved = a == Typed::Yes || (a != Typed::No && defaultYes);
    return saved ? verup::Answer::Yes : verup::Answer::No;
}

void CliView::Notice(const std::string& text) {
    out_.EndBar();
    Presenter(out_).Show(RunNotice{text});
}

void CliView::SettingsChecked(const SettingsCheckReport& report) {
    // The report prints lines when the settings held, or when it names new settings or lines not
    // replayed; a progress bar on screen ends first.
    if (report.ok() || !report.added.empty() || !report.notReplayed.empty()) out_.EndBar();
    Presenter(out_).Show(SettingsReadBack{report});
}

void CliView::Answered(bool yes) {
    asking_ = false;
    if (answer) answer(QuestionKind::Version, yes ? verup::Answer::Yes : verup::Answer::No);
}

void CliView::PreviousAnswered(verup::Answer a) {
    if (answer) answer(QuestionKind::PreviousRun, a);
}

void CliView::RunEnded(const RunEnd& end) {
    out_.EndBar();
    if (end.message.empty()) return;
    ShowStage();
    ShowProgress(true);
    out_.EndBar();
    Presenter(out_).Show(RunMessage{end.caption, end.message, end.icon == Icon::Error});
}

}  // namespace verup::cli
