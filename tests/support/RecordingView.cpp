/*
 * Records what a run tells its view as an ordered list of events, and mirrors what a user would
 * see in plain fields. Each progress report is applied to the dialog model, and the differences
 * before and after become events; the fields are then copied from the model. A question is only
 * noted and left open, so its answer comes later, from the test. The filters at the top read the
 * one event list, so their results keep the order of recording.
 */
#include "support/RecordingView.h"

#include <algorithm>

namespace verup::test {

std::vector<RecordingView::Event> RecordingView::Boxes() const {
    std::vector<Event> out;
    for (const auto& e : events)
        if (e.kind == Kind::MessageBox) out.push_back(e);
    return out;
}

std::vector<int> RecordingView::Gauges() const {
    std::vector<int> out;
    for (const auto& e : events)
        if (e.kind == Kind::StatusGauge) out.push_back(e.value);
    return out;
}

// The same caption can come twice in a row, since a new stage with a caption of its own is
// recorded even when the text stays the same.
std::vector<std::string> RecordingView::Captions() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == Kind::StatusCaption) out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingView::Messages() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == Kind::StatusMessage) out.push_back(e.text);
    return out;
}

int RecordingView::Count(Kind k) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [k](const Event& e) { return e.kind == k; }));
}

// The fields are copies, so every method that changes the dialog calls this afterwards.
void RecordingView::Sync() {
    statusVisible = dialog.Visible();
    statusCaption = dialog.Caption();
    statusMessage = dialog.Message();
    message2Visible = dialog.Message2Visible();
    gaugeVisible = dialog.GaugeVisible();
    gauge = dialog.Gauge();
    cancelEnabled = dialog.CancelEnabled();
    questionShown = dialog.QuestionShown();
    savedMessage = dialog.StageMessage();
}

// clear alone would keep the capacity, so shrink_to_fit asks for it to be given back. The dialog
// and the state fields stay: the next report is still compared with the last one, but its stage is
// listed anew because stages is empty.
void RecordingView::ForgetRecords() {
    auto forget = [](auto& v) {
        v.clear();
        v.shrink_to_fit();
    };
    forget(events);
    forget(reports);
    forget(ends);
    forget(stages);
    forget(previousQuestions);
    forget(notices);
    forget(settingsChecks);
}

// The dialog's question as the windows play it, on the dialog's model.
bool RecordingView::PressCancel() {
    if (!dialog.PressCancel()) return false;
    Sync();
    return true;
}

void RecordingView::AnswerNo() {
    dialog.AnswerNo();
    Sync();
}

void RecordingView::AnswerYes(const std::function<void()>& endRun) {
    // A refused answer records no hide and never calls endRun.
    if (!dialog.AnswerYes()) {
        Sync();
        return;
    }
    Sync();
    // Recorded by hand, before endRun, because ProgressChanged only notices a hide that happens
    // within its own Apply.
    Push(Kind::StatusHide);
    endRun();
}

void RecordingView::ProgressChanged(const ProgressReport& report) {
    reports.push_back(report);
    // A leading Idle is left out, a later one is kept: Idle, Erase, Erase, Idle would give Erase,
    // Idle.
    if (stages.empty() ? report.stage != Stage::Idle : report.stage != stages.back()) stages.push_back(report.stage);
    const ProgressDialog before = dialog;
    dialog.Apply(report);
    // The parts of the dialog that changed, each as the widget it is.
    // A stage with texts of its own puts them up, also where they are the ones already there.
    const bool newStage = report.stage != before.Report().stage;
    if (dialog.Caption() != before.Caption() || (newStage && TextsOf(report.stage).caption != nullptr))
        Push(Kind::StatusCaption, dialog.Caption());
    // Compares the stage's own message, not the shown text, which is the cancel question while
    // that is up.
    if (dialog.StageMessage() != before.StageMessage() || (newStage && TextsOf(report.stage).message != nullptr))
        Push(Kind::StatusMessage, dialog.StageMessage());
    if (dialog.QuestionShown() != before.QuestionShown()) Push(Kind::StatusDropQuestion);
    if (dialog.Message2Visible() != before.Message2Visible()) Push(Kind::StatusMessage2Visible, {}, dialog.Message2Visible());
    if (dialog.GaugeVisible() != before.GaugeVisible()) Push(Kind::StatusGaugeVisible, {}, dialog.GaugeVisible());
    // The gauge: its value when the dialog comes up, and every change (the last one may come
    // with the end that hides the dialog: the replay's last line went, then the run ended).
    if (dialog.Gauge() != before.Gauge() || (dialog.Visible() && !before.Visible()))
        Push(Kind::StatusGauge, {}, dialog.Gauge());
    if (dialog.CancelEnabled() != before.CancelEnabled()) Push(Kind::StatusCancelEnabled, {}, dialog.CancelEnabled());
    // Visibility comes last, so the texts and gauge of a dialog coming up are recorded before its
    // StatusShow.
    if (dialog.Visible() != before.Visible()) Push(dialog.Visible() ? Kind::StatusShow : Kind::StatusHide);
    Sync();
}

bool RecordingView::Ask(const Question& question) {
    if (question.kind == QuestionKind::Version) {
        verCurrent = question.currentVersion;
        verNew = question.newVersion;
        verOlder = question.olderImage;
        Push(Kind::VerCurrent, question.currentVersion);
        Push(Kind::VerNew, question.newVersion);
        Push(Kind::VerAsk);
        // Set before the callback, which may already answer or withdraw the question.
        verOpen = true;
        if (onVerAsk) onVerAsk();
        return true;
    }
    if (question.kind != QuestionKind::PreviousRun) return false;
    // Kept even when the view cannot ask, so a test can see what was refused.
    previousQuestions.push_back(question);
    if (!canAskPrevious) return false;
    events.push_back({Kind::PreviousAsk, question.text, {}, Icon::Information, question.defaultYes ? 1 : 0});
    previousOpen = true;
    if (onPreviousAsk) onPreviousAsk(question);
    return true;
}

bool RecordingView::TakeVerAnswer() {
    // The dialog still counts as open while verAnswer runs, so a Withdraw in that time records a
    // dismissal. An empty verAnswer counts as Cancel.
    const ModalResult r = verAnswer ? verAnswer() : ModalResult::Cancel;
    verOpen = false;
    return r == ModalResult::Ok;
}

void RecordingView::Withdraw(QuestionKind kind) {
    if (kind == QuestionKind::Version && verOpen) {
        verOpen = false;
        Push(Kind::VerDismiss);
    }
    if (kind == QuestionKind::PreviousRun && previousOpen) {
        previousOpen = false;
        Push(Kind::PreviousDismiss);
    }
}

void RecordingView::RunStarted() {
    mainEnabled = false;
    Push(Kind::MainEnabled, {}, 0);
}

void RecordingView::RunEnded(const RunEnd& end) {
    ends.push_back(end);
    if (!mainEnabled) {
        mainEnabled = true;
        Push(Kind::MainEnabled, {}, 1);
    }
    if (!end.message.empty()) {
        // The callback gets this local copy, as a reference into events could dangle if more
        // events were recorded meanwhile.
        Event e{Kind::MessageBox, end.message, end.caption, end.icon, 0};
        events.push_back(e);
        if (onMessageBox) onMessageBox(e);
    }
    if (end.closeProgram) {
        exitRequested = true;
        Push(Kind::Exit);
    }
}

void RecordingView::Trace(const TraceEntry& entry) {
    if (entry.kind == TraceEntry::Kind::Received) recvCount = entry.count;
    if (entry.kind == TraceEntry::Kind::Sent) sendLength = entry.count;
    trace += entry.text;
    // Drops the oldest bytes: 65000 held plus 1000 new make 66000, so the first 464 go and 65536
    // stay. The cut may fall inside an entry.
    if (trace.size() > kTraceLimit) trace.erase(0, trace.size() - kTraceLimit);
}

}  // namespace verup::test
