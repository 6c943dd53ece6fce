#pragma once
// A view that records every call in order and keeps the state a user would see, and answers the
// modal questions as the test says.

#include <functional>
#include <string>
#include <vector>

#include "update/CancelQuestion.h"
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
    std::function<void(const PreviousRunQuestion&)> onPreviousAsk;
    bool canAskPrevious = true;
    bool previousOpen = false;
    std::vector<PreviousRunQuestion> previousQuestions;
    std::vector<std::string> notices;
    std::vector<SettingsCheckReport> settingsChecks;  // the listings read back after a replay
    // Called while a message box is open.
    std::function<void(const Event&)> onMessageBox;

    // --- record -----------------------------------------------------------------------------
    std::vector<Event> events;
    std::vector<Event> Boxes() const;                 // message boxes in order
    std::vector<int> Gauges() const;                  // gauge values in order
    std::vector<std::string> Captions() const;        // progress captions in order
    std::vector<std::string> Messages() const;        // Lb_msg texts in order
    int Count(Kind k) const;

    // --- state as a user sees it ------------------------------------------------------------
    bool statusVisible = false;
    std::string statusCaption = "バージョンアップ中";
    std::string statusMessage = "機器のプログラムを消去中です。";
    bool message2Visible = false;
    bool gaugeVisible = true;
    int gauge = 0;                 // as shown: clamped to 0..100
    bool cancelEnabled = true;
    bool questionShown = false;
    std::string savedMessage;      // Msg_str of the cancel question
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
    // "はい": the dialog hides itself, then calls back endRun (the engine's CancelConfirmed).
    void AnswerYes(const std::function<void()>& endRun);

    // The cancel question as the state above holds it.
    CancelQuestion Question() const;

    // --- View -------------------------------------------------------------------------------
    void StatusShow() override;
    void StatusHide() override;
    void StatusSetCaption(const std::string& text) override;
    void StatusSetMessage(const std::string& text) override;
    void StatusSetMessage2Visible(bool visible) override;
    void StatusSetGaugeVisible(bool visible) override;
    void StatusSetGauge(int progress) override;
    void StatusSetCancelEnabled(bool enabled) override;
    void StatusDropQuestion() override;
    // The stages the run told, in order (kept apart from `events`, whose order the suites read).
    std::vector<Stage> stages;
    void StatusSetStage(Stage stage) override { stages.push_back(stage); }
    void VerSetCurrentVersion(const std::string& text) override;
    void VerSetNewVersion(const std::string& text) override;
    void VerAsk() override;
    void VerDismiss() override;
    bool PreviousRunAsk(const PreviousRunQuestion& question) override;
    void PreviousRunDismiss() override;
    void Notice(const std::string& text) override { notices.push_back(text); }
    void SettingsChecked(const SettingsCheckReport& report) override { settingsChecks.push_back(report); }
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
    void SetMainEnabled(bool enabled) override;
    void RequestExit() override;
    void TraceAppend(const std::string& text) override;
    void TraceSetRecvCount(int n) override { recvCount = n; }
    void TraceSetSendLength(int n) override { sendLength = n; }
};

}  // namespace verup::test
