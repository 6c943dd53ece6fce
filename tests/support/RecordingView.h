#pragma once
// A view that records what the run told, in order, keeps the state a user would see (the progress
// dialog's model, as the windows draw it), and answers the questions as the test says.

#include <functional>
#include <string>
#include <vector>

#include "update/ProgressDialog.h"
#include "update/View.h"

namespace verup::test {

// What the test lets the user answer to the version question: Ok for "はい", Cancel for
// everything else.
enum class ModalResult { None = 0, Ok = 1, Cancel = 2 };

class RecordingView : public View {
public:
    enum class Kind {
        StatusShow, StatusHide, StatusCaption, StatusMessage, StatusMessage2Visible,
        StatusGaugeVisible, StatusGauge, StatusCancelEnabled, StatusDropQuestion,
        VerCurrent, VerNew, VerAsk, VerDismiss, MessageBox, MainEnabled, Exit, PreviousAsk, PreviousDismiss,
    };
    // What the windows' widgets would do: one event per part of the progress dialog that changed
    // with a report, and per question, message, enabling and end.
    struct Event {
        Kind kind;
        std::string text;     // texts, captions
        std::string caption;  // message boxes
        Icon icon = Icon::Error;
        int value = 0;        // gauge, flags
    };

    // --- answers ----------------------------------------------------------------------------
    // Answer of the version dialog; default "はい". May let time pass before answering.
    std::function<ModalResult()> verAnswer = [] { return ModalResult::Ok; };
    // Called when the question is asked; the harness uses it to deliver the answer after the
    // asking handler has returned.
    std::function<void()> onVerAsk;
    // Takes the test's answer (verAnswer) and closes the dialog: true for "はい".
    bool TakeVerAnswer();
    // The question about an unfinished earlier update: called with it when it is asked (the test
    // answers through the engine, as a window would after the asking tick returned). With
    // canAskPrevious false the view cannot ask (the command line without a terminal).
    std::function<void(const Question&)> onPreviousAsk;
    bool canAskPrevious = true;
    bool previousOpen = false;
    std::vector<Question> previousQuestions;
    bool verOlder = false;  // the version question said the image is older
    std::vector<VersionDecision> versionDecisions;
    void VersionDecided(const VersionDecision& d) override { versionDecisions.push_back(d); }
    std::vector<std::string> notices;
    std::vector<SettingsCheckReport> settingsChecks;  // the listings read back after a replay
    // Called while a message box is open.
    std::function<void(const Event&)> onMessageBox;

    // --- record -----------------------------------------------------------------------------
    std::vector<Event> events;
    std::vector<ProgressReport> reports;              // every report, in order
    std::vector<Event> Boxes() const;                 // message boxes in order
    std::vector<int> Gauges() const;                  // the gauge: at each show, then each change
    std::vector<std::string> Captions() const;        // progress captions in order
    std::vector<std::string> Messages() const;        // Lb_msg texts in order
    int Count(Kind k) const;
    // Forgets what was recorded (events, reports, ends, stages, questions, notices, checks),
    // their memory too, for a test that measures the program's own memory across many runs.
    void ForgetRecords();

    // --- state as a user sees it ------------------------------------------------------------
    ProgressDialog dialog;         // the progress dialog
    bool statusVisible = false;
    std::string statusCaption = "バージョンアップ中";
    std::string statusMessage = "機器のプログラムを消去中です。";  // Lb_msg: the question while asked
    bool message2Visible = false;
    bool gaugeVisible = true;
    int gauge = 0;                 // as shown: clamped to 0..100
    bool cancelEnabled = false;
    bool questionShown = false;
    std::string savedMessage;      // the stage's message under the cancel question
    std::string verCurrent = "     ";
    std::string verNew = "     ";
    bool verOpen = false;          // the version dialog is on screen
    bool mainEnabled = true;
    bool exitRequested = false;
    std::string trace;             // newest kTraceLimit bytes
    int recvCount = 0;
    int sendLength = 0;
    static constexpr std::size_t kTraceLimit = 64 * 1024;

    // The progress dialog's cancel button and question, as the real dialog does them. Returns
    // false when the button could not be pressed (hidden window, disabled or hidden button).
    bool PressCancel();
    void AnswerNo();
    // "はい": the dialog hides itself, then calls back endRun (the run's answer).
    void AnswerYes(const std::function<void()>& endRun);

    // The stages the run told, in order (each change once).
    std::vector<Stage> stages;

    // --- View -------------------------------------------------------------------------------
    void ProgressChanged(const ProgressReport& report) override;
    bool Ask(const Question& question) override;
    void Withdraw(QuestionKind kind) override;
    void RunStarted() override;
    void RunEnded(const RunEnd& end) override;
    std::vector<RunEnd> ends;  // every end told
    void Trace(const TraceEntry& entry) override;
    void Notice(const std::string& text) override { notices.push_back(text); }
    void SettingsChecked(const SettingsCheckReport& report) override { settingsChecks.push_back(report); }

private:
    void Push(Kind kind, std::string text = {}, int value = 0) { events.push_back({kind, std::move(text), {}, Icon::Error, value}); }
    void Sync();  // the state fields from the dialog
};

}  // namespace verup::test
