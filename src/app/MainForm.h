#pragma once
// The main window: the user picks the image file, the port and the speed and starts an update
// run with "実行" or leaves with "終了". It owns the update engine, its timers, the two dialogs
// and the view that joins them.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/ImageBox.h"
#include "serial/Port.h"
#include "serial/PortList.h"
#include "update/Run.h"
#include "update/Timers.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace verup::ui {
class TStatusDlg;
class TVerCheckDlg;
}  // namespace verup::ui

namespace verup::app {

class QtTimers;
class QtView;

class TMain_Form : public QWidget {
    Q_OBJECT
public:
    using PortLister = std::function<std::vector<std::string>()>;

    // port: the serial port the runs use. listPorts: the names for the port box (on Windows the
    // box holds "COM1".."COM20" and this is not asked). timers: the run's timers; null for the
    // window's own precise QTimers (a test passes a virtual clock and drives it itself).
    TMain_Form(Port& port, PortLister listPorts, Timers* timers = nullptr, QWidget* parent = nullptr);
    ~TMain_Form() override;

    // The defaults of every start; commandLineFile (may be empty) becomes the chosen file.
    void FormCreate(const QString& commandLineFile);

    // Puts a device into the port box, as if the user had typed or chosen it (the "--port" option).
    void SetPortText(const QString& device);

    // Shows what each device of the port box is (the adapter's maker, product and serial number):
    // describe gets the box's devices and says what the system knows of them. The devices stay
    // the items' and the edit field's text, so the engine gets the bare path.
    using PortDescriber = std::function<std::vector<PortDescription>(const std::vector<std::string>&)>;
    void DescribePorts(const PortDescriber& describe);
    // The role of a port item that holds its description (also its tooltip).
    static constexpr int kPortDescriptionRole = Qt::UserRole + 1;

    // Handlers. From the start of a run to its end the window is disabled and the buttons'
    // handlers do nothing.
    void Bt_refClick();
    void Bt_jikkouClick();
    void Bt_endClick();
    bool RunGoingOn() const;
    // A second copy asked for this window to come forward: it comes to the front with what is
    // open above it (the progress dialog during a run, a question or message box), and the top
    // one of them takes the keyboard; before the window is shown, the start confirmation does.
    void RaiseRequested();

    // Enables or disables the window (disabled during an update run). Its focus comes back to
    // the control that had it when the window was disabled.
    void SetTakesInput(bool yes);

    // Ends the program once the running handler has returned. Only now may the window close.
    void RequestExit();
    bool Ending() const { return ending_; }
    // What RequestExit does after marking the window as ending; ends every event loop of the
    // application by default (a request made inside a modal loop ends the program too).
    std::function<void()> exitAction;
    // The file dialog of "参照"; returns the picked path or an empty text on cancel.
    std::function<QString()> pickFile;
    // The question at "実行" about an image that no digest list names (its text with the size and
    // SHA-256); true is はい. A box with いいえ as the default unless set (tests answer it).
    std::function<bool(const QString&)> askUnverified;
    // Called when RaiseRequested runs (the program logs it for its tests).
    std::function<void()> onRaiseRequested;

    static QString FileFilter();

    Run& run() { return *run_; }
    // The image the next "実行" takes while the file box shows what it was last given.
    const std::string& ImagePath() const { return imageBox_.Path(); }
    QtView& view() { return *view_; }
    ui::TStatusDlg& statusDlg() { return *statusDlg_; }
    ui::TVerCheckDlg& verCheckDlg() { return *verCheckDlg_; }
    QtTimers* qtTimers() { return ownTimers_.get(); }
    QPlainTextEdit* Memo2() const { return memo2_; }
    QLineEdit* Edit1() const { return edit1_; }
    QLineEdit* Edit2() const { return edit2_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildControls();
    bool AskUnverifiedImage(const QString& text);
    // Runs a handler; a failure that escapes it is reported like the application's generic
    // error report and ends a run that may have started.
    void Guarded(const std::function<void()>& f);

    PortLister listPorts_;
    bool ending_ = false;
    QPointer<QWidget> focusWhileDisabled_;  // the control to have the focus back
    bool shownOnce_ = false;

    QLineEdit* edFilename_ = nullptr;
    QPushButton* btRef_ = nullptr;
    QComboBox* cboxCom_ = nullptr;
    QComboBox* cboxBps_ = nullptr;
    QPushButton* btJikkou_ = nullptr;
    QPushButton* btEnd_ = nullptr;
    QPlainTextEdit* memo2_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QLineEdit* edit2_ = nullptr;

    // Declared in the order they must be built; destroyed in reverse.
    std::unique_ptr<ui::TVerCheckDlg> verCheckDlg_;
    std::unique_ptr<ui::TStatusDlg> statusDlg_;
    std::unique_ptr<QtView> view_;
    std::unique_ptr<QtTimers> ownTimers_;
    std::unique_ptr<Run> run_;
    layout::ImageBox imageBox_;
};

}  // namespace verup::app
