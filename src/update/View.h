#pragma once
// Everything an update run does to the user interface. The Qt windows implement it in the app,
// a recording view in the tests. Display texts are UTF-8 with CR LF line breaks, exactly as the
// messages are written.

#include <string>
#include <utility>
#include <vector>

#include "update/Stage.h"

namespace verup {

enum class Icon { Information, Error };

// The listing read back after a replay, compared with the replayed lines (byte strings; listing
// lines are printable ASCII).
struct SettingsCheckReport {
    int confirmed = 0;                                          // lines held as sent
    std::vector<std::pair<std::string, std::string>> differs;  // sent, read
    std::vector<std::string> missing;                           // sent, no longer listed
    std::vector<std::string> added;                             // listed, never sent (new firmware)
    bool ok() const { return differs.empty() && missing.empty(); }
};

// The question about an unfinished earlier update (View::PreviousRunAsk).
struct PreviousRunQuestion {
    std::string text;          // the whole question, display text
    bool defaultYes = true;    // false: the settings may belong to another adapter, "いいえ" is the default
    bool restoreOnly = false;  // the adapter has the image's version: the settings alone would go back
    std::string port;          // where that update was interrupted (empty: not recorded)
    std::string started;       // "2026/12/15 14:25:30"
};

// Its answers: the saved settings, the adapter's own, or not now (the run ends, nothing changes).
enum class PreviousRunChoice { Saved, Adapter, NotNow };

class View {
public:
    virtual ~View() = default;

    // Progress dialog (StatusDlg).
    virtual void StatusShow() = 0;
    virtual void StatusHide() = 0;
    virtual void StatusSetCaption(const std::string& text) = 0;
    virtual void StatusSetMessage(const std::string& text) = 0;      // Lb_msg
    virtual void StatusSetMessage2Visible(bool visible) = 0;          // Lb_msg_2
    virtual void StatusSetGaugeVisible(bool visible) = 0;             // Gauge1
    virtual void StatusSetGauge(int progress) = 0;                    // Gauge1, clamped to 0..100 by the gauge
    virtual void StatusSetCancelEnabled(bool enabled) = 0;            // CancelBtn
    // Shows CancelBtn and hides Bt_yes/Bt_no: a pending cancel question is dropped.
    virtual void StatusDropQuestion() = 0;
    // The stage the run has entered (told once per change, Stage::Idle once the run has ended or
    // waits for an answer), so that a front end names it by its id rather than by the caption
    // it shows. The windows show the captions alone.
    virtual void StatusSetStage(Stage stage) { (void)stage; }

    // Version dialog (VerCheckDlg).
    virtual void VerSetCurrentVersion(const std::string& text) = 0;  // Lb_ver
    virtual void VerSetNewVersion(const std::string& text) = 0;      // Lb_upver
    // Asks the version question and returns at once. The front end answers later through
    // Engine::VersionAnswered: true for "はい", false for "いいえ", Enter, Esc and closing the
    // window. The timers keep running while it is asked.
    virtual void VerAsk() = 0;
    // Takes the question away if it is still asked: the run ended underneath it. An answer that
    // still arrives is ignored by the engine.
    virtual void VerDismiss() = 0;

    // The question about an update that did not finish on this port (its run journal names the
    // settings saved then), asked after identification and before the version question, once
    // the adapter's listing has been read and found to differ from the saved one: "ご確認下さい",
    // the information icon, "はい" and "いいえ", the default as `question.defaultYes` says.
    // Returns at once; the answer comes later through Run::AnswerPreviousRun, and the timers keep
    // running meanwhile. Closing the question without an answer (Esc, the close button, Ctrl-C)
    // is PreviousRunChoice::NotNow. A front end that cannot ask returns false, and the engine
    // decides (the saved settings only for an adapter left with its loader alone; otherwise the
    // run ends before anything changes, DecisionNeeded).
    virtual bool PreviousRunAsk(const PreviousRunQuestion& question) {
        (void)question;
        return false;
    }
    // Takes that question away if it is still asked: the run ended underneath it.
    virtual void PreviousRunDismiss() {}
    // A line of information that needs no answer (an unfinished update of another port exists;
    // which settings were taken without a question): the command line prints it, the windows
    // leave it to the run log.
    virtual void Notice(const std::string& text) { (void)text; }
    // The settings read back after a replay: the command line reports it; the windows leave it to
    // the run log and the message box.
    virtual void SettingsChecked(const SettingsCheckReport& report) { (void)report; }

    // Application.
    // A modal box with a single OK button, owned by the application.
    virtual void MessageBox(const std::string& text, const std::string& caption, Icon icon) = 0;
    virtual void SetMainEnabled(bool enabled) = 0;
    // Ends the program once the current handler has returned.
    virtual void RequestExit() = 0;

    // Hidden trace of the line traffic (Memo2, Edit1, Edit2). Implementations keep it bounded.
    virtual void TraceAppend(const std::string& text) = 0;
    virtual void TraceSetRecvCount(int n) = 0;   // Edit1
    virtual void TraceSetSendLength(int n) = 0;  // Edit2
};

}  // namespace verup
