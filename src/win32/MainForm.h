#pragma once
// The main window on Win32, of the window class "TMain_Form" (the name by which a second copy
// finds it): the user picks the image file, the port and the speed and starts an update run with
// "実行" or leaves with "終了". It owns the two dialogs, the view that joins them to the update
// engine, the engine's timers and the engine itself.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/ImageBox.h"
#include "serial/Port.h"
#include "update/Run.h"
#include "win32/Form.h"
#include "win32/StatusDlg.h"
#include "win32/VerCheckDlg.h"
#include "win32/Win32Timers.h"

namespace verup::win32 {

class Win32View;

class TMain_Form : public Form {
public:
    TMain_Form(HINSTANCE instance, Port& port, FontSet& fonts);
    ~TMain_Form() override;

    // Makes the main window (hidden, centred on the screen, Close disabled), then the version
    // dialog and the progress dialog, both hidden, then the engine.
    bool Create();

    // The start confirmation; false when the user did not answer OK.
    bool ConfirmStart();
    // The defaults of every start; commandLineFile (may be empty) becomes the chosen file.
    void FormCreate(const std::wstring& commandLineFile);
    // Selects a port in the port box, as if the user had chosen it ("--port COMn"). A COM port
    // above COM20 that the box does not hold joins it, in number order after COM20.
    void SetPortText(const std::wstring& port);
    // Shows the window; FormShow gives the focus to "参照".
    void Show();

    // The buttons' handlers; from the start of a run to its end they do nothing.
    void Bt_refClick();
    void Bt_jikkouClick();
    void Bt_endClick();
    // From the start of a run to its end: the window is disabled and stays so.
    bool RunGoingOn() const;

    // Ends the program once the running handler has returned (the message loop ends).
    void RequestExit();
    bool Ending() const { return ending_; }

    // Runs a handler; a failure that escapes it ends a run that may have started and is
    // reported like the application's generic error report (captioned with the title).
    void Guarded(const std::function<void()>& f);

    Run& run() { return *run_; }
    TStatusDlg& statusDlg() { return *statusDlg_; }
    TVerCheckDlg& verCheckDlg() { return *verCheckDlg_; }
    Win32Timers& timers() { return *timers_; }

    // Dialogs the message loop must hand keyboard input to (Tab, Enter, Esc).
    bool IsDialogMessageForUs(MSG& msg);

protected:
    bool Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) override;
    void OnCommand(int id, int code) override;

private:
    // The reason Windows shows for a held-off shutdown, there while the host is kept awake.
    void SyncShutdownBlock();
    bool shutdownBlocked_ = false;
    std::wstring PickFile();
    // True (and logged for the tests) when a run is going on: the button's click does nothing.
    bool IgnoredDuringRun(const char* button) const;
    // The port box's tooltip: the names Windows gives the ports that exist.
    void ShowPortNames(HWND combo, const std::vector<std::string>& ports);

    HINSTANCE instance_;
    Port& port_;
    bool ending_ = false;

    // Built in this order, destroyed in reverse.
    std::unique_ptr<TVerCheckDlg> verCheckDlg_;
    std::unique_ptr<TStatusDlg> statusDlg_;
    std::unique_ptr<Win32View> view_;
    std::unique_ptr<Win32Timers> timers_;
    std::unique_ptr<Run> run_;
    layout::ImageBox imageBox_;
};

// The application's message box with a single OK button, owned by the main window when that
// takes input, else by the application (task-modal), so that the box can always be answered;
// it comes to the front with the focus.
void ShowMessageBox(HWND main, const std::string& text, const std::string& caption, Icon icon);

}  // namespace verup::win32
