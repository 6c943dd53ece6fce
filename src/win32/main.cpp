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

// The window programs' grammar (layout/CommandLine.h). --help is answered (ShowHelp); --version
// and unknown options are ignored here.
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

// The help, in the user's interface language.
std::wstring HelpText() {
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE) {
        return L"使い方: ta-verup [--port COMn] [ファームウェアファイル]\r\n"
               L"シリアル回線でつないだ ISDN ターミナルアダプタ (本機) のファームウェアを\r\n"
               L"バージョンアップし、設定値を保ちます。バージョンアップの画面を開きます。\r\n"
               L"バージョンアップは「実行」を押すと始まります。\r\n"
               L"\r\n"
               L"  ファームウェアファイル  画面のファームウェアファイルの欄に入れます\r\n"
               L"                          (オプションでない最初の引数)\r\n"
               L"  --port COMn             画面のポートの欄に入れます (COM3 など)\r\n"
               L"  -h, --help              このヘルプを表示して終了します\r\n"
               L"\r\n"
               L"動くのは 1 つだけです。もう一度起動すると、動いている画面が前に出ます。\r\n"
               L"画面を使わないときは ta-verup-cli です。詳しくは、スタートメニューの\r\n"
               L"「ISDN TA バージョンアップ ユーティリティ 利用の手引き」をご覧ください。\r\n";
    }
    return L"Usage: ta-verup [--port COMn] [firmware-image]\r\n"
           L"Replaces the firmware of an ISDN terminal adapter on a serial line and keeps its\r\n"
           L"settings. Opens the update window; the update starts when \"実行\" is pressed.\r\n"
           L"\r\n"
           L"  firmware-image   fills in the firmware image file (the first argument that is\r\n"
           L"                   not an option)\r\n"
           L"  --port COMn      fills in the port, e.g. COM3\r\n"
           L"  -h, --help       shows this help and exits\r\n"
           L"\r\n"
           L"Only one copy runs: a second start brings the running window forward.\r\n"
           L"Without a window: ta-verup-cli. Guide: the Start menu's \"ISDN TA バージョンアップ\r\n"
           L"ユーティリティ 利用の手引き\".\r\n";
}

// The help where the user asked for it: to the console of the command prompt it was typed in
// (as wide text), to the file or pipe the output goes to (as UTF-8), or else in a message box.
void ShowHelp() {
    const std::wstring help = HelpText();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD n = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0) {
        // Handed a console as its output (started from a console program with its handles).
        WriteConsoleW(out, help.data(), static_cast<DWORD>(help.size()), &n, nullptr);
        return;
    }
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        const std::string bytes = Narrow(help);
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            WriteConsoleW(console, L"\r\n", 2, &n, nullptr);
            WriteConsoleW(console, help.data(), static_cast<DWORD>(help.size()), &n, nullptr);
            CloseHandle(console);
            FreeConsole();
            return;
        }
        FreeConsole();
    }
    MessageBoxW(nullptr, help.c_str(), Widen(text::kAppTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before anything loads a DLL: from here on DLLs come from the system folder only, never from
    // the program's own folder (a Downloads folder can hold anything). The program imports known
    // DLLs only; winmm.dll is loaded at run time (platform/SystemLibraries.h).
    syslib::LoadDllsFromSystemFolderOnly();
    if (ParseCommandLine().help) {
        ShowHelp();
        return 0;
    }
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
