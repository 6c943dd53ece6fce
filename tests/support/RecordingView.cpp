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

// The dialog's question as the windows play it (CancelQuestion), on the state a user sees.
bool RecordingView::PressCancel() {
    CancelQuestion q = Question();
    if (!q.CanAsk() || !q.Press(statusMessage)) return false;
    questionShown = true;
    savedMessage = q.SavedMessage();
    statusMessage = CancelQuestion::QuestionText();
    return true;
}

void RecordingView::AnswerNo() {
    CancelQuestion q = Question();
    questionShown = false;
    statusMessage = q.No();
}

void RecordingView::AnswerYes(const std::function<void()>& endRun) {
    CancelQuestion q = Question();
    questionShown = false;
    if (!q.Yes()) return;
    StatusHide();
    endRun();
}

CancelQuestion RecordingView::Question() const {
    CancelQuestion q;
    q.SetDialogVisible(statusVisible);
    q.SetCancelEnabled(cancelEnabled);
    if (questionShown) q.Press(savedMessage);
    return q;
}

void RecordingView::StatusShow() {
    statusVisible = true;
    events.push_back({Kind::StatusShow, {}, {}, Icon::Error, 0});
}
void RecordingView::StatusHide() {
    statusVisible = false;
    events.push_back({Kind::StatusHide, {}, {}, Icon::Error, 0});
}
void RecordingView::StatusSetCaption(const std::string& text) {
    statusCaption = text;
    events.push_back({Kind::StatusCaption, text, {}, Icon::Error, 0});
}
void RecordingView::StatusSetMessage(const std::string& text) {
    statusMessage = text;
    events.push_back({Kind::StatusMessage, text, {}, Icon::Error, 0});
}
void RecordingView::StatusSetMessage2Visible(bool visible) {
    message2Visible = visible;
    events.push_back({Kind::StatusMessage2Visible, {}, {}, Icon::Error, visible});
}
void RecordingView::StatusSetGaugeVisible(bool visible) {
    gaugeVisible = visible;
    events.push_back({Kind::StatusGaugeVisible, {}, {}, Icon::Error, visible});
}
void RecordingView::StatusSetGauge(int progress) {
    gauge = std::clamp(progress, 0, 100);
    events.push_back({Kind::StatusGauge, {}, {}, Icon::Error, progress});
}
void RecordingView::StatusSetCancelEnabled(bool enabled) {
    cancelEnabled = enabled;
    events.push_back({Kind::StatusCancelEnabled, {}, {}, Icon::Error, enabled});
}
void RecordingView::StatusDropQuestion() {
    questionShown = false;
    events.push_back({Kind::StatusDropQuestion, {}, {}, Icon::Error, 0});
}
void RecordingView::VerSetCurrentVersion(const std::string& text) {
    verCurrent = text;
    events.push_back({Kind::VerCurrent, text, {}, Icon::Error, 0});
}
void RecordingView::VerSetNewVersion(const std::string& text) {
    verNew = text;
    events.push_back({Kind::VerNew, text, {}, Icon::Error, 0});
}
void RecordingView::VerAsk() {
    events.push_back({Kind::VerAsk, {}, {}, Icon::Error, 0});
    verOpen = true;
    if (onVerAsk) onVerAsk();
}
bool RecordingView::TakeVerAnswer() {
    const ModalResult r = verAnswer ? verAnswer() : ModalResult::Cancel;
    verOpen = false;
    return r == ModalResult::Ok;
}
void RecordingView::VerDismiss() {
    if (!verOpen) return;
    verOpen = false;
    events.push_back({Kind::VerDismiss, {}, {}, Icon::Error, 0});
}
bool RecordingView::PreviousRunAsk(const PreviousRunQuestion& question) {
    previousQuestions.push_back(question);
    if (!canAskPrevious) return false;
    events.push_back({Kind::PreviousAsk, question.text, {}, Icon::Information, question.defaultYes ? 1 : 0});
    previousOpen = true;
    if (onPreviousAsk) onPreviousAsk(question);
    return true;
}
void RecordingView::PreviousRunDismiss() {
    if (!previousOpen) return;
    previousOpen = false;
    events.push_back({Kind::PreviousDismiss, {}, {}, Icon::Error, 0});
}
void RecordingView::MessageBox(const std::string& text, const std::string& caption, Icon icon) {
    Event e{Kind::MessageBox, text, caption, icon, 0};
    events.push_back(e);
    if (onMessageBox) onMessageBox(e);
}
void RecordingView::SetMainEnabled(bool enabled) {
    mainEnabled = enabled;
    events.push_back({Kind::MainEnabled, {}, {}, Icon::Error, enabled});
}
void RecordingView::RequestExit() {
    exitRequested = true;
    events.push_back({Kind::Exit, {}, {}, Icon::Error, 0});
}
void RecordingView::TraceAppend(const std::string& text) {
    trace += text;
    if (trace.size() > kTraceLimit) trace.erase(0, trace.size() - kTraceLimit);
}

}  // namespace verup::test
