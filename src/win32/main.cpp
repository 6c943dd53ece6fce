// Windows program entry: single-instance guard, the windows, the start confirmation, the
// message loop. A GUI-subsystem program with no console; the process always ends with code 0.

#include "win32/Win.h"
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/CommandLine.h"
#include "serial/SystemPort.h"
#include "platform/SystemLibraries.h"
#include "update/Texts.h"
#include "win32/Fonts.h"
#include "win32/MainForm.h"
#include "win32/Pictures.h"
#include "win32/SingleInstance.h"
#include "win32/TestHooks.h"
#include "win32/Wide.h"
#include "win32/resource.h"

using namespace verup;
using namespace verup::win32;

namespace {

// The window programs' grammar (layout/CommandLine.h). A program without a console has nowhere
// to print help or a version, so those options are ignored here, as unknown ones are.
layout::WindowCommandLine ParseCommandLine() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return {};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    LocalFree(argv);
    return layout::ParseWindowCommandLine(args);
}

constexpr UINT_PTR kQuitTimer = 0x7200;

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before anything loads a DLL: from here on DLLs come from the system folder only, never from
    // the program's own folder (a Downloads folder can hold anything). The program imports known
    // DLLs only; winmm.dll is loaded at run time (platform/SystemLibraries.h).
    syslib::LoadDllsFromSystemFolderOnly();
    SingleInstance guard;
    const SingleInstance::Outcome outcome = guard.Acquire();
    if (outcome == SingleInstance::Outcome::Running) {
        // Bring the running copy forward and end quietly: no window, no question.
        const bool found = SingleInstance::BringRunningCopyForward();
        testhooks::Log(found ? "second found" : "second not-found");
        return 0;
    }
    testhooks::Log(outcome == SingleInstance::Outcome::First ? "first" : "unguarded");

    // The file dialog wants a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    GdiPlus gdiplus;

    HICON icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TA_VERUP), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    HICON smallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TA_VERUP), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    RegisterWindowClasses(instance, icon, smallIcon);

    {
        FontSet fonts;
        const std::unique_ptr<Port> port = MakeSystemPort();
        TMain_Form form(instance, *port, fonts);
        Form::onError = [&form](const std::exception& e) {
            ShowMessageBox(form.hwnd(), e.what(), text::kAppTitle, Icon::Error);
        };
        if (!form.Create()) {
            MessageBoxW(nullptr, L"ウィンドウを作成できません。", Widen(text::kAppTitle).c_str(), MB_OK | MB_ICONERROR);
            testhooks::Log("exit 0");
            return 0;
        }
        if (!form.ConfirmStart()) {
            testhooks::Log("exit 0");
            return 0;
        }
        const layout::WindowCommandLine cl = ParseCommandLine();
        form.FormCreate(Widen(cl.file));
        form.SetPortText(Widen(cl.port));
        form.Show();
        testhooks::Log("window shown");
        if (const int ms = testhooks::QuitAfterMs()) SetTimer(form.hwnd(), kQuitTimer, static_cast<UINT>(ms), nullptr);

        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_TIMER && msg.hwnd == form.hwnd() && msg.wParam == kQuitTimer) {
                KillTimer(form.hwnd(), kQuitTimer);
                form.Bt_endClick();
                continue;
            }
            if (form.IsDialogMessageForUs(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Form::onError = nullptr;
    }
    if (SUCCEEDED(com)) CoUninitialize();
    testhooks::Log("exit 0");
    return 0;
}
