// ta-verup-restore: "設定値の書き戻し" in the Start menu. For a user who never opens a command
// prompt: it asks for a settings backup (the Windows file dialog, opened in the settings folder of
// the program's data folder) and for the port (typed in this console, the default shown), runs
//
//   ta-verup-cli restore-settings FILE --port COMn
//
// from the program's own folder in this console, and keeps the window open with the result until
// a key is pressed. A backup whose name names no product (a file renamed by hand) is offered after
// a second question, which shows the product of the adapter on the port (ta-verup-cli identify);
// yes runs restore-settings with --force. The file and the port reach ta-verup-cli as arguments of their own: no shell
// is started, the port must be a COM name, and the file name is quoted so that nothing in it can
// become another argument. `--file FILE --port COMn [--speed N]` give them on the command line
// (no dialog, no question), for scripts and the tests.
//
// Exit status: ta-verup-cli's own; 2 for a usage error or nothing typed, 7 when no file was
// picked or the second question was not answered yes, 1 when ta-verup-cli cannot be started.

#include "platform/WindowsApi.h"
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/Files.h"
#include "platform/WideText.h"
#include "restore-launcher/Launch.h"

namespace fs = std::filesystem;
using namespace verup::launcher;

namespace {

constexpr int kDefaultSpeed = 115200;

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// To the console as UTF-16, elsewhere (a file, a pipe) as UTF-8.
void Say(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD n = 0;
    if (IsConsole(out)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    } else if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        const std::string bytes = verup::Narrow(text);
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    }
}

// One line typed by the user; false at the end of the input.
bool ReadLine(std::wstring& line) {
    line.clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(in)) {
        wchar_t buf[256];
        DWORD n = 0;
        if (!ReadConsoleW(in, buf, 255, &n, nullptr) || n == 0) return false;
        line.assign(buf, n);
        // The rest of a line longer than the buffer is read and dropped.
        while (line.find(L'\n') == std::wstring::npos) {
            if (!ReadConsoleW(in, buf, 255, &n, nullptr) || n == 0) break;
            if (std::wstring(buf, n).find(L'\n') != std::wstring::npos) break;
        }
    } else {
        std::string bytes;
        char c = 0;
        DWORD n = 0;
        bool any = false;
        while (ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
            any = true;
            if (c == '\n') break;
            if (bytes.size() < 1024) bytes.push_back(c);
        }
        if (!any) return false;
        line = verup::Widen(bytes);
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return true;
}

// The window stays open until a key is pressed, when there is a console to press it in.
void WaitForKey() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(in)) return;
    Say(L"\n何かキーを押すと閉じます。");
    FlushConsoleInputBuffer(in);
    INPUT_RECORD rec;
    DWORD n = 0;
    while (ReadConsoleInputW(in, &rec, 1, &n) && n == 1) {
        if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown) break;
    }
    Say(L"\n");
}

int Finish(int status) {
    WaitForKey();
    return status;
}

// The folder this program was started from: ta-verup-cli.exe is beside it.
fs::path OwnFolder() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return fs::path(buf).parent_path();
}

// The COM ports Windows has now (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), in number order.
std::vector<std::wstring> PresentPorts() {
    std::vector<std::pair<int, std::wstring>> found;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            wchar_t data[64] = {};
            DWORD nameLen = 256, dataLen = sizeof(data) - sizeof(wchar_t), type = 0;
            const LONG rc = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataLen);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
            const std::wstring port = NormalizePort(data);
            if (!port.empty()) found.emplace_back(std::stoi(port.substr(3)), port);
        }
        RegCloseKey(key);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::wstring> ports;
    for (const auto& f : found) {
        if (ports.empty() || ports.back() != f.second) ports.push_back(f.second);
    }
    return ports;
}

// The Windows file dialog, opened in the settings folder of the data folder; empty when cancelled.
std::wstring PickFile() {
    std::wstring initial;
    const verup::DataFolder data = verup::DefaultDataFolder();
    if (!data.path.empty()) {
        std::error_code ec;
        const fs::path settings = data.path / "settings";
        initial = (fs::is_directory(settings, ec) ? settings : data.path).wstring();
    }
    std::wstring file(32768, L'\0');
    static const wchar_t kFilter[] = L"設定値のバックアップ (*.txt)\0*.txt\0すべてのファイル (*.*)\0*.*\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetConsoleWindow();
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    ofn.lpstrTitle = L"書き戻す設定値のバックアップを選んでください";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                OFN_DONTADDTORECENT;
    if (!GetOpenFileNameW(&ofn)) return {};
    file.resize(wcslen(file.c_str()));
    return file;
}

// Asks until a COM name is typed; empty at the end of the input.
std::wstring AskPort() {
    const std::vector<std::wstring> present = PresentPorts();
    const std::wstring def = present.empty() ? L"COM1" : present.front();
    if (present.empty()) {
        Say(L"この PC に COM ポートが見つかりません。USB シリアル変換ケーブルが挿さっているか確かめてください。\n");
    } else {
        std::wstring list;
        for (const auto& p : present) list += (list.empty() ? L"" : L" ") + p;
        Say(L"この PC の COM ポート: " + list + L"\n");
    }
    for (;;) {
        Say(L"本機をつないだポートを入力して Enter を押してください [" + def + L"]: ");
        std::wstring line;
        if (!ReadLine(line)) return {};
        if (line.find_first_not_of(L" \t") == std::wstring::npos) return def;
        const std::wstring port = NormalizePort(line);
        if (!port.empty()) return port;
        Say(L"COM と番号で入力してください (例: COM3)。\n");
    }
}

// Asks until 38400 or 115200 is typed; 0 at the end of the input.
int AskSpeed() {
    for (;;) {
        Say(L"通信速度 (38400 または 115200) を入力して Enter を押してください [" + std::to_wstring(kDefaultSpeed) +
            L"]: ");
        std::wstring line;
        if (!ReadLine(line)) return 0;
        if (line.find_first_not_of(L" \t") == std::wstring::npos) return kDefaultSpeed;
        if (const int s = ParseSpeed(line)) return s;
        Say(L"38400 か 115200 を入力してください。\n");
    }
}

// Ctrl-C and Ctrl-Break go to ta-verup-cli, which knows what may be stopped; this program waits
// for it. (A handler, not SetConsoleCtrlHandler(nullptr, TRUE): that would be inherited.)
BOOL WINAPI OnConsoleEvent(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

// ta-verup-cli with these arguments, in this console: its standard handles are this console's
// (or the files they were redirected to); with `captured`, its standard output is read into it
// (UTF-8) instead. The program is named by its full path, so no search path is taken. Its exit
// status, or minus the system's error when it cannot be started.
int RunCli(const fs::path& cli, const std::vector<std::wstring>& args, std::string* captured) {
    std::wstring line = CommandLine(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (captured != nullptr) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return -static_cast<int>(GetLastError());
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        si.hStdOutput = writeEnd;
    }
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(cli.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    const DWORD error = GetLastError();
    if (writeEnd != nullptr) CloseHandle(writeEnd);  // the child's copy is the only one left
    if (!started) {
        if (readEnd != nullptr) CloseHandle(readEnd);
        return -static_cast<int>(error != 0 ? error : 1);
    }
    CloseHandle(pi.hThread);
    if (readEnd != nullptr) {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) {
            if (captured->size() < 65536) captured->append(buf, n);
        }
        CloseHandle(readEnd);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

const wchar_t kUsage[] =
    L"使い方: ta-verup-restore [--file 設定値のファイル] [--port COMn] [--speed 38400|115200]\n"
    L"設定値のバックアップを本機に書き戻します (ta-verup-cli restore-settings)。\n"
    L"--file がなければファイルを選ぶ画面で、--port がなければこの画面で尋ねます。\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // DLLs from the system folder only, never from the folder the program lies in.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetConsoleTitleW(L"設定値の書き戻し");
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const Options opt = ParseOptions(args);
    if (opt.help) {
        Say(kUsage);
        return 0;
    }
    if (!opt.error.empty()) {
        Say(opt.error + L"\n" + kUsage);
        return Finish(2);
    }

    Say(L"設定値の書き戻し: 設定値のバックアップを選び、本機に書き戻します。\n\n");
    std::wstring file = opt.file;
    if (file.empty()) {
        Say(L"書き戻す設定値のバックアップを選んでください。\n");
        file = PickFile();
        if (file.empty()) {
            Say(L"ファイルが選ばれなかったので、何もせずに終わります。\n");
            return Finish(7);
        }
    }
    Say(L"設定値のバックアップ: " + file + L"\n");

    std::wstring port;
    if (!opt.port.empty()) {
        port = NormalizePort(opt.port);
        if (port.empty()) {
            Say(L"ポートは COM と番号で指定してください (例: COM3): " + opt.port + L"\n");
            return Finish(2);
        }
    } else {
        port = AskPort();
        if (port.empty()) return Finish(2);
    }

    int speed = kDefaultSpeed;
    if (!opt.speed.empty()) {
        speed = ParseSpeed(opt.speed);
        if (speed == 0) {
            Say(L"通信速度は 38400 か 115200 で指定してください: " + opt.speed + L"\n");
            return Finish(2);
        }
    } else if (opt.port.empty()) {
        speed = AskSpeed();
        if (speed == 0) return Finish(2);
    }

    const fs::path cli = OwnFolder() / L"ta-verup-cli.exe";
    std::error_code ec;
    if (!fs::is_regular_file(cli, ec)) {
        Say(L"ta-verup-cli.exe が見つかりません: " + cli.wstring() + L"\n");
        return Finish(1);
    }
    // A name that names no product: the adapter's product is shown and the user says whether the
    // backup is that adapter's (ta-verup-cli then takes it with --force); no, or nothing typed,
    // restores nothing.
    bool force = false;
    const std::wstring name = fs::path(file).filename().wstring();
    if (!NameStartsWithProductId(name)) {
        Say(L"\nこのファイル名には製品IDがありません: " + name + L"\n"
            L"(設定値のバックアップの名前は 製品ID_バージョン_日付-時刻.txt です。)\n"
            L"書き戻す前に、本機の製品を確かめます。\n\n");
        std::string identified;
        const int rc = RunCli(cli, IdentifyArguments(cli.wstring(), port, speed), &identified);
        if (rc < 0) {
            Say(L"ta-verup-cli を起動できません (エラー " + std::to_wstring(-rc) + L")。\n");
            return Finish(1);
        }
        Say(verup::Widen(identified));
        const std::wstring product = ProductInIdentifyOutput(verup::Widen(identified));
        if (rc != 0 || product.empty()) {
            Say(L"\n本機の製品を確かめられなかったので、設定値は書き戻していません (終了ステータス " +
                std::to_wstring(rc != 0 ? rc : 1) + L")。\n");
            return Finish(rc != 0 ? rc : 1);
        }
        Say(L"\nこのバックアップが製品 " + product + L" の本機の設定値であれば、書き戻せます。\n"
            L"別の製品の設定値を書き戻すと、本機が正しく動かなくなることがあります。\n"
            L"この本機 (" + product + L") に書き戻しますか？ [y/N]: ");
        std::wstring answer;
        if (!ReadLine(answer) || !AnsweredYes(answer)) {
            Say(L"\n書き戻しませんでした。本機の設定値は変わっていません。\n");
            return Finish(7);
        }
        force = true;
    }

    const std::vector<std::wstring> cliArgs = RestoreArguments(cli.wstring(), file, port, speed, force);
    Say(L"\n実行: ta-verup-cli");
    for (std::size_t i = 1; i < cliArgs.size(); ++i) Say(L" " + ShownArgument(cliArgs[i]));
    Say(L"\n\n");
    const int status = RunCli(cli, cliArgs, nullptr);
    if (status < 0) {
        Say(L"ta-verup-cli を起動できません (エラー " + std::to_wstring(-status) + L")。\n");
        return Finish(1);
    }

    Say(L"\n");
    if (status == 0) {
        Say(L"設定値を書き戻しました (終了ステータス 0)。\n");
    } else {
        Say(L"設定値を書き戻せませんでした (終了ステータス " + std::to_wstring(status) +
            L")。上のメッセージと、利用の手引きの「困ったときは」をご覧ください。\n");
    }
    return Finish(static_cast<int>(status));
}
