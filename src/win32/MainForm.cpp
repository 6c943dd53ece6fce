#include "win32/MainForm.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string_view>
#include <vector>

#include "diagnose/Diagnose.h"
#include "serial/PortList.h"
#include "update/Texts.h"
#include "win32/ControlIds.h"
#include "win32/TestHooks.h"
#include "win32/Wide.h"
#include "win32/Win32View.h"

namespace verup::win32 {

namespace {

// The file dialog's one entry: "ﾌｧｰﾑｳｪｱﾌｧｲﾙ(RV*.*)" showing the files "RV*.???".
constexpr wchar_t kFileFilter[] = L"ﾌｧｰﾑｳｪｱﾌｧｲﾙ(RV*.*)\0RV*.???\0";

std::wstring ComboText(HWND combo) {
    const auto i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR) return {};
    std::wstring s(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
    const auto n = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(n == CB_ERR ? 0 : static_cast<std::size_t>(n));
    return s;
}

const char* IconName(Icon icon) { return icon == Icon::Information ? "information" : "error"; }

}  // namespace

void ShowMessageBox(HWND main, const std::string& text, const std::string& caption, Icon icon) {
    const bool mainTakesInput = main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main);
    // In front in every case: the window that had the focus (the progress dialog, hidden just
    // before) may have passed the activation to another program's window.
    UINT flags = MB_OK | MB_SETFOREGROUND | (icon == Icon::Information ? MB_ICONINFORMATION : MB_ICONERROR);
    if (!mainTakesInput) flags |= MB_TASKMODAL;
    testhooks::Log("message-box " + caption + " " + IconName(icon));
    MessageBoxW(mainTakesInput ? main : nullptr, Widen(text).c_str(), Widen(caption).c_str(), flags);
}

TMain_Form::TMain_Form(HINSTANCE instance, Port& port, FontSet& fonts)
    : Form(layout::MainForm(), fonts), instance_(instance), port_(port) {}

TMain_Form::~TMain_Form() {
    if (run_) run_->Shutdown();
}

bool TMain_Form::Create() {
    // A fixed dialog border: no resizing, no minimise or maximise button.
    if (!Form::Create(instance_, nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_APPWINDOW)) return false;
    // The caption's close button and the menu's Close do nothing: the program is left through
    // "終了" or at the end of an update run.
    DisableClose(hwnd_);
    CentreOnScreen(hwnd_);

    // "COM1" to "COM20", then the system's other COM ports (a USB serial adapter often gets a
    // higher number).
    HWND com = Control("CBox_com");
    const std::vector<std::string> ports = ListSerialPorts();
    for (const std::string& port : ports) {
        testhooks::Log("port item " + port);
        SendMessageW(com, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(port).c_str()));
    }
    ShowPortNames(com, ports);
    HWND bps = Control("CBox_bps");
    for (std::string_view item : layout::kSpeedItems) {
        SendMessageW(bps, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    }

    verCheckDlg_ = std::make_unique<TVerCheckDlg>(fonts_);
    // Every answer the user gives goes to the run, under the run's net for failures.
    const auto answer = [this](QuestionKind kind, Answer a) { Guarded([this, kind, a] { run_->AnswerQuestion(kind, a); }); };
    statusDlg_ = std::make_unique<TStatusDlg>(fonts_, [answer] { answer(QuestionKind::Cancel, Answer::Yes); });
    if (!verCheckDlg_->Create(instance_, hwnd_) || !statusDlg_->Create(instance_, hwnd_)) return false;
    view_ = std::make_unique<Win32View>(*this, *statusDlg_, *verCheckDlg_, answer);
    // A run that failed on the line before the erase (the model says which): the port's checks
    // (its driver's state, another program holding it) run now, after the failure, and the hint
    // line names what they found.
    view_->findingHint = [this] {
        return diagnose::FindingHint(Narrow(ComboText(Control("CBox_com"))), diagnose::Host::ForThisProgram());
    };
    timers_ = std::make_unique<Win32Timers>(hwnd_);
    run_ = std::make_unique<Run>(port_, *timers_, *view_);
    run_->SetKeepAwake(platform::SystemKeepAwake());
    return true;
}

void TMain_Form::ShowPortNames(HWND combo, const std::vector<std::string>& ports) {
    // The box keeps its twenty numbers and its look; its tooltip names the ports Windows has,
    // one a line as Device Manager names them ("USB Serial Port (COM3)"), so that the user sees
    // which number the adapter got without opening Device Manager.
    std::wstring tip;
    for (const PortDescription& d : DescribeSerialPorts(ports)) {
        const std::string summary = PortSummary(d);
        if (summary.empty()) continue;
        testhooks::Log("port " + d.name + ": " + summary);
        const std::string line = summary.find(d.name) != std::string::npos ? summary : d.name + ": " + summary;
        tip += (tip.empty() ? L"" : L"\r\n") + Widen(line);
    }
    if (tip.empty()) return;
    HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_,
                                   nullptr);
    if (tooltip == nullptr) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(combo);
    tool.lpszText = tip.data();  // copied by the tooltip
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Several lines, each as long as it needs.
    SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 600);
    // Up to half a minute to read, as long as the pointer rests on the box.
    SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
}

bool TMain_Form::ConfirmStart() {
    if (const auto preset = testhooks::AutoConfirm()) {
        testhooks::Log(*preset ? "confirm ok" : "confirm cancel");
        return *preset;
    }
    // Owned by the (still hidden) main window, so that a second copy that brings this one
    // forward finds the question as the window's last active popup.
    const int answer = MessageBoxW(hwnd_, Widen(text::kStartConfirm).c_str(), Widen(text::kCapConfirm).c_str(),
                                   MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
    testhooks::Log(answer == IDOK ? "confirm ok" : "confirm cancel");
    return answer == IDOK;
}

void TMain_Form::FormCreate(const std::wstring& commandLineFile) {
    Guarded([&] {
        run_->Open();
        SetText("Ed_filename", Widen(imageBox_.Choose(Narrow(commandLineFile))));
        SendMessageW(Control("CBox_com"), CB_SETCURSEL, 0, 0);
        SendMessageW(Control("CBox_bps"), CB_SETCURSEL, layout::kSpeedDefaultIndex, 0);
    });
}

void TMain_Form::SetPortText(const std::wstring& port) {
    if (port.empty()) return;
    HWND com = Control("CBox_com");
    auto i = SendMessageW(com, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(port.c_str()));
    if (i == CB_ERR) {
        // A COM port that the system does not list (yet): it joins the box in its place among
        // the ports above "COM20", so that it can still be chosen.
        const int n = portlist::ComPortNumber(Narrow(port));
        if (n == 0) return;
        if (n <= layout::kWindowsComPorts) {  // "\\.\COM5"
            SendMessageW(com, CB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
            return;
        }
        const auto count = SendMessageW(com, CB_GETCOUNT, 0, 0);
        LRESULT at = layout::kWindowsComPorts;
        for (; at < count; ++at) {
            std::wstring item(static_cast<std::size_t>(SendMessageW(com, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0)) + 1,
                              L'\0');
            SendMessageW(com, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item.data()));
            if (portlist::ComPortNumber(Narrow(item.c_str())) > n) break;
        }
        const std::wstring name = L"COM" + std::to_wstring(n);
        i = SendMessageW(com, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name.c_str()));
        if (i == CB_ERR || i == CB_ERRSPACE) return;
        testhooks::Log("port item " + Narrow(name) + " from the command line");
    }
    SendMessageW(com, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void TMain_Form::Show() {
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    Focus("Bt_ref");  // FormShow
}

std::wstring TMain_Form::PickFile() {
    std::vector<wchar_t> path(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = kFileFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    // The working folder stays where it was, as in the Linux program: a name typed into the
    // file box is taken relative to the folder the program was started in.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return {};
    return std::wstring(path.data());
}

bool TMain_Form::RunGoingOn() const { return view_ && view_->RunGoingOn(); }

bool TMain_Form::IgnoredDuringRun(const char* button) const {
    if (!RunGoingOn()) return false;
    // The window is disabled then; a click that still arrives (a button's own click message
    // reaches a disabled button) does nothing.
    testhooks::Log(std::string("button ") + button + " ignored: a run is going on");
    return true;
}

void TMain_Form::Bt_refClick() {
    if (IgnoredDuringRun("参照")) return;
    Guarded([&] {
        const std::wstring path = PickFile();
        if (path.empty()) return;  // cancelled: nothing changes
        SetText("Ed_filename", Widen(imageBox_.Choose(Narrow(path))));
    });
}

void TMain_Form::Bt_jikkouClick() {
    // A second run would go to the port the run has open, into the middle of its exchange.
    if (IgnoredDuringRun("実行")) return;
    Guarded([&] {
        const auto speed = SendMessageW(Control("CBox_bps"), CB_GETCURSEL, 0, 0);
        const std::string image = imageBox_.PathFor(Narrow(Text("Ed_filename")));
        // Before the port opens: an image that no digest list names goes to the adapter only on
        // the user's yes to these very bytes (the run refuses a list that does not match).
        ImageTrust trust;
        if (const auto unverified = ImageWithoutReference(image)) {
            const int answer = MessageBoxW(hwnd_, Widen(unverified->question).c_str(), Widen(text::kCapConfirm).c_str(),
                                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
            if (answer != IDYES) return;
            trust.acceptedSha256 = unverified->sha256;
        }
        run_->SetImageTrust(trust);
        run_->StartUpdate(image, Narrow(ComboText(Control("CBox_com"))),
                          layout::BaudRateAt(speed == CB_ERR ? layout::kSpeedDefaultIndex : static_cast<int>(speed)));
    });
}

void TMain_Form::Bt_endClick() {
    // The program never ends in the middle of a run: the adapter would be left half-written.
    if (IgnoredDuringRun("終了")) return;
    RequestExit();
}

void TMain_Form::RequestExit() {
    ending_ = true;
    // Ends every message loop, the nested ones of message boxes included.
    PostQuitMessage(0);
}

void TMain_Form::Guarded(const std::function<void()>& f) {
    if (run_) run_->Guard(f);
    else f();
}

bool TMain_Form::IsDialogMessageForUs(MSG& msg) {
    HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root == nullptr) return false;
    if (root == hwnd_ || (statusDlg_ && root == statusDlg_->hwnd()) || (verCheckDlg_ && root == verCheckDlg_->hwnd())) {
        return IsDialogMessageW(root, &msg) != FALSE;
    }
    return false;
}

bool TMain_Form::Handle(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) {
    switch (msg) {
        case WM_TIMER: {
            TimerId id;
            if (timers_ && timers_->FromMessage(wp, id)) Guarded([&] { run_->OnTimer(id); });
            SyncShutdownBlock();
            result = TRUE;
            return true;
        }
        case WM_QUERYENDSESSION: {
            // From the loader's first byte to the settings check a shutdown or log-off would leave
            // the adapter without working firmware: refused, with the reason Windows shows.
            SyncShutdownBlock();
            const bool hold = run_ && run_->HoldsOffShutdown();
            if (hold) testhooks::Log("shutdown held off: the adapter is being updated");
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, hold ? FALSE : TRUE);
            result = TRUE;
            return true;
        }
        case Win32View::kPendingMessage:
            if (view_) view_->ShowPending();
            result = TRUE;
            return true;
        case WM_ENABLE:
            // A message box owned by this window enables it as it closes, even one opened while
            // the window was disabled: during a run it is disabled again at once, so that
            // neither the mouse nor the keyboard reach it before the run's end.
            if (wp != FALSE && RunGoingOn()) {
                testhooks::Log("main window kept disabled: a run is going on");
                EnableWindow(hwnd_, FALSE);
            }
            return false;
        case WM_CLOSE:
            // The title bar's close, Alt+F4 and a close message do nothing.
            result = TRUE;
            return true;
        default: return Form::Handle(msg, wp, lp, result);
    }
}

void TMain_Form::SyncShutdownBlock() {
    const bool hold = run_ && run_->HoldsOffShutdown();
    if (hold == shutdownBlocked_) return;
    if (hold) ShutdownBlockReasonCreate(hwnd_, Widen(text::kKeepAwakeWhy).c_str());
    else ShutdownBlockReasonDestroy(hwnd_);
    shutdownBlocked_ = hold;
}

void TMain_Form::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    if (id == ControlId(table_, "Bt_ref")) Bt_refClick();
    else if (id == ControlId(table_, "Bt_jikkou")) Bt_jikkouClick();
    else if (id == ControlId(table_, "Bt_end")) Bt_endClick();
}

}  // namespace verup::win32
