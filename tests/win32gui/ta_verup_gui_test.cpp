// The Windows program ta-verup.exe driven from outside under Wine, as a user would: the start
// confirmation, the main window, the start errors' message boxes, the version dialog, the
// progress dialog with its cancel question, a whole update against ta-sim on a COM port, the
// final message and the end of the program, an update cancelled during its transfer, a settings
// line refused during the replay; and a second start that brings the first forward.
//
// The run script (run_gui_test.sh) starts the simulators, links the COM ports and passes:
//   VERUP_GUI_EXE           ta-verup.exe
//   VERUP_GUI_IMAGE         the firmware image the simulator on VERUP_GUI_COM_UPDATE expects
//   VERUP_GUI_COM_UPDATE    COM port of a simulator that takes a whole update
//   VERUP_GUI_COM_REFUSE    COM port of a simulator for a run that the user refuses
//   VERUP_GUI_COM_CANCEL    COM port of a simulator for an update that the user cancels
//   VERUP_GUI_COM_BUSY      COM port of a simulator for an update during which a second copy starts
//   VERUP_GUI_COM_ABSENT    COM port with no device behind it
//   VERUP_GUI_COM_RESUME_YES, VERUP_GUI_COM_RESUME_NO  COM ports of simulators that each take a whole
//                           update of VERUP_GUI_RESUME_IMAGE after the question about an
//                           unfinished earlier update, answered はい / いいえ
//   VERUP_GUI_COM_UNPLUG    COM port of a simulator that the run script ends when asked (Unplug):
//                           the line of a run whose unfinished-run question is open goes
//   VERUP_GUI_COM_ERASED, VERUP_GUI_COM_CURRENT  COM ports of adapters whose firmware is gone
//                           (version 0.00) and that already run the image's version; the runs
//                           that find an unfinished earlier update meet them on that update's port
//                           (PortLink: the run script relinks the name on request)
//   VERUP_GUI_COM_REPLAY_REFUSED  COM port of a simulator that takes a whole update of
//                           VERUP_GUI_REPLAY_REFUSED_IMAGE and answers ERROR to the settings line
//                           VERUP_GUI_REFUSED_LINE during the replay
//   VERUP_GUI_COM_HIGH      COM port above COM20 that the prefix declares to Wine (optional): a
//                           simulator on it takes a whole update of VERUP_GUI_HIGH_IMAGE
//   VERUP_GUI_ADAPTER_VERSION  the simulators' firmware version before the update
//   VERUP_GUI_SHOTS         folder for pictures of the windows (optional)
//   VERUP_GUI_TIMEOUT_S     time allowed for the whole update (default 240)
//   VERUP_GUI_DATA_ROOT     the data folder (LOCALAPPDATA) of the cancelled update, whose path its
//                           box shows (optional; the screenshot run names a usual one)

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "GuiDriver.h"
#include "layout/Layout.h"
#include "serial/PortHints.h"
#include "update/Texts.h"
#include "win32/ControlIds.h"

namespace verup::guitest {
namespace {

using win32::ControlId;

const std::wstring kConfirmCaption = Widen(text::kCapConfirm);
const std::wstring kDoneCaption = Widen(text::kCapDone);
const std::wstring kSelectCaption = Widen(text::kCapSelect);
const std::wstring kErrorCaption = Widen(text::kCapError);
constexpr const wchar_t* kBoxClass = L"#32770";
constexpr const wchar_t* kMainClass = L"TMain_Form";
constexpr const wchar_t* kVerClass = L"TVerCheckDlg";
constexpr const wchar_t* kStatusClass = L"TStatusDlg";

std::wstring Required(const wchar_t* name) {
    std::wstring v = Env(name);
    if (v.empty()) ADD_FAILURE() << "the run script sets " << Narrow(name);
    return v;
}

// The port box's items, in order.
std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring s(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
        const auto n = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(n == CB_ERR ? 0 : static_cast<std::size_t>(n));
        items.push_back(s);
    }
    return items;
}

// What the port box offers in the run script's prefix: COM1 to COM20, then the port above them
// that the prefix declares, then `more`.
std::vector<std::wstring> ExpectedPortItems(const std::vector<std::wstring>& more = {}) {
    std::vector<std::wstring> items;
    for (int i = 1; i <= 20; ++i) items.push_back(L"COM" + std::to_wstring(i));
    if (!Env(L"VERUP_GUI_COM_HIGH").empty()) items.push_back(Env(L"VERUP_GUI_COM_HIGH"));
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

std::wstring BaseName(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The version field of an image file's header (its first four bytes).
std::string ImageVersion(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    char v[4] = {};
    f.read(v, 4);
    return std::string(v, 4);
}

// The program's test log (VERUP_TEST_LOG): one line per event, "<pid> <event>".
struct HookLog {
    std::wstring path;
    HookLog() {
        wchar_t dir[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, dir);
        wchar_t file[MAX_PATH] = {};
        GetTempFileNameW(dir, L"vgl", 0, file);
        path = file;
    }
    ~HookLog() { DeleteFileW(path.c_str()); }
    std::wstring EnvEntry() const { return L"VERUP_TEST_LOG=" + path; }
    std::vector<std::string> Events(DWORD pid) const {
        std::ifstream f{std::filesystem::path(path)};
        std::vector<std::string> out;
        std::string line;
        const std::string prefix = std::to_string(pid) + " ";
        while (std::getline(f, line)) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
};

void Shot(HWND h, const char* name) {
    const std::wstring dir = Env(L"VERUP_GUI_SHOTS");
    if (dir.empty() || h == nullptr) return;
    // The pointer out of the way, in the screen's corner.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    EXPECT_TRUE(RequestPicture(h, dir, Widen(name))) << name;
}

HWND Ctl(HWND top, const layout::Window& table, const char* name) {
    HWND h = Child(top, ControlId(table, name));
    EXPECT_NE(h, nullptr) << name;
    return h;
}

bool Shown(HWND h) { return h != nullptr && (GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

// Every row of the table is a control at its place, of its size, in its panel; Tab walks the
// table's tab order.
void CheckLayout(HWND top, const layout::Window& table, bool checkVisibility) {
    SCOPED_TRACE(std::string(table.name));
    const SIZE client = ClientSize(top);
    EXPECT_EQ(client.cx, table.clientWidth);
    EXPECT_EQ(client.cy, table.clientHeight);
    for (const layout::Control& c : table.controls) {
        if (c.kind == layout::Kind::Bevel) continue;  // painted by the window
        SCOPED_TRACE(std::string(c.name));
        HWND h = Child(top, ControlId(table, c.name));
        ASSERT_NE(h, nullptr);
        HWND parent = c.parent.empty() ? top : Child(top, ControlId(table, c.parent));
        EXPECT_EQ(GetParent(h), parent);
        const RECT r = RectInParent(h);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        if (c.SizedToText()) {
            EXPECT_GT(r.right - r.left, 0);
            EXPECT_GT(r.bottom - r.top, 0);
        } else if (!c.Has(layout::kAutoSize)) {
            EXPECT_EQ(r.right - r.left, c.w);
            EXPECT_EQ(r.bottom - r.top, c.h);
        }
        if (checkVisibility) {
            EXPECT_EQ(Shown(h), c.visible);
        }
        if (!c.Has(layout::kOutside)) {
            // Everything the user sees lies within the client area.
            RECT inTop;
            GetWindowRect(h, &inTop);
            MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&inTop), 2);
            EXPECT_GE(inTop.left, 0);
            EXPECT_GE(inTop.top, 0);
            EXPECT_LE(inTop.right, table.clientWidth);
            EXPECT_LE(inTop.bottom, table.clientHeight);
        }
    }
    // Tab order, from the first stop round to it again (hidden and disabled stops are skipped
    // by the dialog manager, so only shown ones are followed).
    std::vector<const layout::Control*> stops;
    for (const layout::Control& c : table.controls) {
        if (c.tabOrder >= 0 && (!checkVisibility || c.visible)) stops.push_back(&c);
    }
    std::sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 0; i + 1 < stops.size() && checkVisibility; ++i) {
        HWND from = Child(top, ControlId(table, stops[i]->name));
        EXPECT_EQ(GetNextDlgTabItem(top, from, FALSE), Child(top, ControlId(table, stops[i + 1]->name)))
            << "after " << std::string(stops[i]->name);
    }
}

// Answers a message box once it is there.
Box AwaitBox(DWORD pid, const std::wstring& caption, DWORD ms = 10000) {
    HWND h = WaitTop(pid, kBoxClass, &caption, ms);
    if (h == nullptr) {
        ADD_FAILURE() << "no message box '" << Narrow(caption) << "'";
        return {};
    }
    return ReadBox(h);
}

void Press(const Box& b, int id) {
    if (b.hwnd != nullptr) Click(Child(b.hwnd, id));
}

struct Program {
    Process process;
    HookLog log;

    void Start(std::vector<std::wstring> args, std::vector<std::wstring> env = {}) {
        env.push_back(log.EnvEntry());
        ASSERT_TRUE(process.Start(Required(L"VERUP_GUI_EXE"), args, env)) << "cannot start ta-verup.exe";
    }
    // Confirms the start and waits for the main window.
    HWND ConfirmAndWaitMain() {
        Box confirm = AwaitBox(process.pid(), kConfirmCaption);
        Press(confirm, IDOK);
        HWND main = WaitTop(process.pid(), kMainClass, nullptr, 10000);
        EXPECT_NE(main, nullptr) << "no main window";
        return main;
    }
    void ExpectEndsWithZero(DWORD ms = 15000) {
        DWORD code = 1234;
        ASSERT_TRUE(process.Wait(ms, code)) << "the program did not end";
        EXPECT_EQ(code, 0u);
        const auto events = log.Events(process.pid());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "exit 0");
    }
    bool Logged(const std::string& event) const {
        for (const std::string& e : log.Events(process.pid())) {
            if (e == event) return true;
        }
        return false;
    }
};

// The run journal and settings backup that an update of an RV230 at 2.10 to `imageVersion`,
// begun 2026-12-15 14:25:30 and not finished, leaves in the data folder under `local` (the
// program's LOCALAPPDATA); made anew.
struct UnfinishedRun {
    std::filesystem::path backup;
    std::filesystem::path journal;
};
// A run journal and its backup in `local`'s data folder: of the first format (no port: asked
// about on any port) unless `port` is given, then of the second, naming that port.
UnfinishedRun WriteUnfinishedRun(const std::filesystem::path& local, const std::string& imageVersion,
                                 const std::string& port = {}, const std::string& versionBefore = "2.10") {
    namespace fs = std::filesystem;
    fs::remove_all(local);
    fs::create_directories(local / "ta-verup" / "journal");
    fs::create_directories(local / "ta-verup" / "settings");
    const fs::path backup = local / "ta-verup" / "settings" / "RV230_2.10_20261215-142530.txt";
    std::ofstream(backup, std::ios::binary) << "ATE1M1Q1V0X4\r\nATS0=2\r\n";
    std::string backupText = backup.string();
    std::string escaped;
    for (char ch : backupText) escaped += ch == '\\' ? std::string("\\x5C") : std::string(1, ch);
    const fs::path journal = local / "ta-verup" / "journal" / "RV230_20261215-142530.journal";
    std::ofstream out(journal, std::ios::binary);
    out << "ta-verup journal " << (port.empty() ? "1" : "2") << "\nstate=open\nproduct=RV230\nversion_before="
        << versionBefore << "\n";
    if (!port.empty()) out << "port=" << port << "\nport_id=-\n";
    out << "image_path=Z:\\x5Cold.bin\nimage_version=" << imageVersion
        << "\nimage_size=100\nimage_sha256=-\nbackup=" << escaped << "\n";
    if (!port.empty()) out << "backup_sha256=-\ntwo_areas=no\n";
    out << "started=2026-12-15 14:25:30\nstage=transfer\n";
    return {backup, journal};
}

// What the build puts into the program: the version information (Japanese, Unicode), the
// icon, and the manifest with per-monitor DPI awareness and the common controls 6.
TEST(Win32Gui, ProgramResources) {
    const std::wstring exe = Required(L"VERUP_GUI_EXE");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    auto value = [&](const wchar_t* name) {
        wchar_t* v = nullptr;
        UINT len = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&v), &len) || v == nullptr) return std::string();
        return Narrow(std::wstring(v, len > 0 ? len - 1 : 0));
    };
    EXPECT_EQ(value(L"ProductName"), text::kAppTitle);
    EXPECT_EQ(value(L"OriginalFilename"), "ta-verup.exe");
    EXPECT_EQ(value(L"ProductVersion"), "3.10");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 10u);

    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(FindResourceW(m, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr) << "icon";
    HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(res, nullptr) << "manifest";
    const char* data = static_cast<const char*>(LockResource(LoadResource(m, res)));
    const std::string manifest(data, SizeofResource(m, res));
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    FreeLibrary(m);
}

TEST(Win32Gui, RefusedStartConfirmationEndsTheProgram) {
    Program p;
    p.Start({});
    Box confirm = AwaitBox(p.process.pid(), kConfirmCaption);
    EXPECT_EQ(confirm.text, Lf(text::kStartConfirm));
    EXPECT_TRUE(confirm.hasOk);
    EXPECT_TRUE(confirm.hasCancel);
    Shot(confirm.hwnd, "confirm");
    Press(confirm, IDCANCEL);
    p.ExpectEndsWithZero();
    EXPECT_TRUE(p.Logged("confirm cancel"));
    EXPECT_FALSE(p.Logged("window shown"));
}

TEST(Win32Gui, StartErrorsShowTheirMessages) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    Program p;
    p.Start({L"--port", Required(L"VERUP_GUI_COM_ABSENT")});
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    const layout::Window& t = layout::MainForm();
    HWND file = Ctl(main, t, "Ed_filename");
    HWND run = Ctl(main, t, "Bt_jikkou");

    struct Case {
        const char* name;
        std::wstring fileBox;
        std::wstring caption;
        std::string text;  // the box's text starts with it
        const char* shot;  // the picture's name
    };
    // The same image copied where no digest list names it, and where SHA256SUMS names other bytes
    // (a download cut short).
    namespace fs = std::filesystem;
    const fs::path unchecked = fs::path(image).parent_path() / "unchecked";
    const fs::path mismatched = fs::path(image).parent_path() / "mismatched";
    for (const fs::path& d : {unchecked, mismatched}) {
        fs::create_directories(d);
        fs::copy_file(image, d / fs::path(image).filename(), fs::copy_options::overwrite_existing);
    }
    std::ofstream(mismatched / "SHA256SUMS") << std::string(64, '0') << "  " << fs::path(image).filename().string() << "\n";
    const Case cases[] = {
        {"file box empty", L"", kSelectCaption, text::kNoFileName, "error_no_file"},
        {"a digest list that names other bytes", (mismatched / fs::path(image).filename()).wstring(), kSelectCaption,
         text::kImageDigestMismatch, "error_image_mismatch"},
        {"no such file", L"Z:\\nonexistent-folder\\RV230_999.BIN", kSelectCaption, text::kFileNotFound,
         "error_file_not_found"},
        {"port without device", image, kErrorCaption, text::kPortUnusable, "error_port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendMessageW(file, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.fileBox.c_str()));
        Click(run);
        Box box = AwaitBox(p.process.pid(), c.caption);
        EXPECT_EQ(box.text.substr(0, Lf(c.text).size()), Lf(c.text)) << box.text;
        if (std::string(c.shot) == "error_port") {
            // The missing port said in Japanese, the system's words kept in brackets, and where
            // to look for the right number.
            EXPECT_NE(box.text.find("\nポート "), std::string::npos) << box.text;
            EXPECT_NE(box.text.find(" が見つかりません (open "), std::string::npos) << box.text;
            EXPECT_NE(box.text.find("\n" + Lf(hint::kPortNotFoundWindows)), std::string::npos) << box.text;
        }
        EXPECT_TRUE(box.hasOk);
        EXPECT_FALSE(box.hasCancel);
        Shot(box.hwnd, c.shot);
        Press(box, IDOK);
        // The window takes input again; the user may correct the choice.
        EXPECT_TRUE(WaitFor(5000, [&] { return FindTop(p.process.pid(), kBoxClass) == nullptr && IsWindowEnabled(main); }));
    }
    // An image that no list names: asked before the port opens, いいえ the default. いいえ: nothing
    // happens; はい: the run starts (and meets the port without a device).
    SendMessageW(file, WM_SETTEXT, 0, reinterpret_cast<LPARAM>((unchecked / fs::path(image).filename()).wstring().c_str()));
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "はい" : "いいえ");
        Click(run);
        Box q = AwaitBox(p.process.pid(), kConfirmCaption);
        EXPECT_EQ(q.text.substr(0, Lf(text::kImageUnverifiedQuestion).size()), Lf(text::kImageUnverifiedQuestion)) << q.text;
        EXPECT_NE(q.text.find(Lf(text::kDigestActual)), std::string::npos) << q.text;
        HWND no = Child(q.hwnd, IDNO);
        ASSERT_NE(no, nullptr);
        EXPECT_NE(GetWindowLongW(no, GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << "いいえ is the default";
        if (answer == IDNO) Shot(q.hwnd, "image_unverified");
        Press(q, answer);
        if (answer == IDNO) {
            EXPECT_TRUE(WaitFor(5000, [&] { return FindTop(p.process.pid(), kBoxClass) == nullptr && IsWindowEnabled(main); }));
            Sleep(500);
            EXPECT_EQ(FindTop(p.process.pid(), kBoxClass), nullptr) << "a box followed いいえ";
        } else {
            Box refused = AwaitBox(p.process.pid(), kErrorCaption);
            EXPECT_EQ(refused.text.substr(0, Lf(text::kPortUnusable).size()), Lf(text::kPortUnusable)) << refused.text;
            Press(refused, IDOK);
            EXPECT_TRUE(WaitFor(5000, [&] { return FindTop(p.process.pid(), kBoxClass) == nullptr && IsWindowEnabled(main); }));
        }
    }
    // None of these runs got as far as the version question: the (hidden) version dialog was
    // never given versions, which come with its question.
    const auto ver = TopWindows(p.process.pid(), kVerClass, false);
    ASSERT_EQ(ver.size(), 1u);
    EXPECT_FALSE(IsWindowVisible(ver[0]));
    EXPECT_EQ(Narrow(TextOf(Ctl(ver[0], layout::VerCheckDlg(), "Lb_upver"))), "     ");
    Shot(main, "main_after_messages");
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapSelect) + " error"));
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapError) + " error"));
    Click(Ctl(main, t, "Bt_end"));
    p.ExpectEndsWithZero();
}

// Gives the port name `port` the adapter of `to` (the run script relinks it, as when the cable
// goes to another adapter) for its lifetime; then `port` leads to its own adapter again.
class PortLink {
public:
    PortLink(std::wstring port, const std::wstring& to) : port_(std::move(port)) { ok_ = Link(to); }
    ~PortLink() { Link(port_); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    bool ok() const { return ok_; }

private:
    bool Link(const std::wstring& to) {
        namespace fs = std::filesystem;
        const fs::path shots = Required(L"VERUP_GUI_SHOTS");
        const std::string request = Narrow(port_) + " " + Narrow(to);
        fs::remove(shots / "link.answer");
        // Written whole, then renamed: the run script never reads half a request.
        { std::ofstream(shots / "link.tmp") << request << "\n"; }
        fs::rename(shots / "link.tmp", shots / "link.ask");
        if (!WaitFor(10000, [&] { return fs::exists(shots / "link.answer"); })) return false;
        // The script names the link it made.
        std::string done;
        std::getline(std::ifstream(shots / "link.answer"), done);
        if (!done.empty() && done.back() == '\r') done.pop_back();
        EXPECT_EQ(done, request);
        return done == request;
    }
    std::wstring port_;
    bool ok_ = false;
};

// A port that another run holds (a copy of the command line updating the adapter, say): 実行 meets
// it before a byte is sent, and the box says so in Japanese, the system's words for a held COM
// port kept in brackets, with what to do on the line below. (Wine lets a second program open a
// COM port that one holds; the run's mark on the port is what refuses here.)
TEST(Win32Gui, PortHeldByAnotherRunIsSaidInTheBox) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    // The update's port, its name given to an adapter that no other run uses.
    const std::wstring port = Required(L"VERUP_GUI_COM_UPDATE");
    PortLink link(port, Required(L"VERUP_GUI_COM_ERASED"));
    ASSERT_TRUE(link.ok()) << "the run script did not link " << Narrow(port);
    // The other run's mark on the port, as every copy of the program makes it.
    HANDLE held = CreateMutexW(nullptr, FALSE, (L"Local\\ta-verup.port." + port).c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a run holds " << Narrow(port) << " already";
    Program p;
    p.Start({image, L"--port", port});
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
    Box box = AwaitBox(p.process.pid(), kErrorCaption, 20000);
    ASSERT_NE(box.hwnd, nullptr) << "no box for the held port";
    const std::string head = Lf(text::kPortUnusable) + "\n" + hint::BusySaid(Narrow(port)) + " (open " + Narrow(port) + ": ";
    EXPECT_EQ(box.text.substr(0, head.size()), head) << box.text;
    const std::string tail = ")\n" + Lf(hint::kPortBusy);
    EXPECT_TRUE(box.text.size() > tail.size() && box.text.compare(box.text.size() - tail.size(), tail.size(), tail) == 0)
        << box.text;
    EXPECT_TRUE(box.hasOk);
    EXPECT_FALSE(box.hasCancel);
    Shot(box.hwnd, "error_port_busy");
    Press(box, IDOK);
    EXPECT_TRUE(WaitFor(5000, [&] { return FindTop(p.process.pid(), kBoxClass) == nullptr && IsWindowEnabled(main); }));
    // Nothing came past the open: the version question never came.
    const HWND ver = FindTop(p.process.pid(), kVerClass);
    EXPECT_TRUE(ver == nullptr || !IsWindowVisible(ver));
    CloseHandle(held);
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
}

// The port box keeps its twenty numbers, followed by the prefix's higher port; its tooltip names
// the ports Windows has (the run script
// registers a port device for the update's port, as a USB serial driver's installation does:
// Wine itself makes none for the COM links of a prefix).
TEST(Win32Gui, PortBoxNamesThePortsWindowsHas) {
    const std::wstring named = Env(L"VERUP_GUI_PORT_NAME");
    if (named.empty()) GTEST_SKIP() << "no port device registered by the run script";
    const std::string port = Narrow(Required(L"VERUP_GUI_COM_UPDATE"));
    Program p;
    p.Start({});
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    HWND com = Ctl(main, layout::MainForm(), "CBox_com");
    EXPECT_EQ(ComboItems(com), ExpectedPortItems());
    EXPECT_EQ(ComboSelection(com), L"COM1");
    EXPECT_TRUE(p.Logged("port " + port + ": " + Narrow(named)));
    EXPECT_FALSE(p.Logged("port COM1: "));
    // The pointer resting on the box brings the tooltip up.
    RECT r;
    ASSERT_TRUE(GetWindowRect(com, &r));
    SetForegroundWindow(main);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT nudge{};
    nudge.type = INPUT_MOUSE;
    nudge.mi.dx = 1;
    nudge.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &nudge, sizeof nudge);
    HWND tip = nullptr;
    EXPECT_TRUE(WaitFor(5000, [&] {
        tip = FindTop(p.process.pid(), L"tooltips_class32");
        return tip != nullptr;
    }));
    const std::wstring dir = Env(L"VERUP_GUI_SHOTS");
    if (!dir.empty() && tip != nullptr) {
        Sleep(500);  // the tooltip fades in
        EXPECT_TRUE(RequestPicture(main, dir, L"main_port_tooltip"));
    }
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
}

// A COM port above COM20, as a USB serial adapter often gets, follows COM20 in the port box, and
// a whole update runs on it when the user chooses it there.
TEST(Win32Gui, HigherComPortChosenInTheBoxTakesAWholeUpdate) {
    const std::wstring high = Env(L"VERUP_GUI_COM_HIGH");
    if (high.empty()) GTEST_SKIP() << "no port above COM20 declared by the run script";
    const std::wstring image = Required(L"VERUP_GUI_HIGH_IMAGE");
    const layout::Window& mt = layout::MainForm();
    Program p;
    p.Start({image});
    const DWORD pid = p.process.pid();
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    HWND com = Ctl(main, mt, "CBox_com");
    EXPECT_EQ(ComboItems(com), ExpectedPortItems());
    EXPECT_EQ(ComboSelection(com), L"COM1");
    // The user goes to the end of the box with the keyboard.
    PressKey(com, VK_END);
    EXPECT_TRUE(WaitFor(3000, [&] { return ComboSelection(com) == high; })) << Narrow(ComboSelection(com));
    ASSERT_EQ(ComboSelection(com), high);
    Shot(main, "main_high_port");

    Click(Ctl(main, mt, "Bt_jikkou"));
    HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
    ASSERT_NE(ver, nullptr) << "no version dialog: the adapter on " << Narrow(high) << " did not answer";
    EXPECT_EQ(Narrow(TextOf(Ctl(ver, layout::VerCheckDlg(), "Lb_upver"))), ImageVersion(image));
    Click(Ctl(ver, layout::VerCheckDlg(), "OKBtn"));
    HWND done = nullptr;
    const bool finished = WaitFor(240 * 1000, [&] {
        done = FindTop(pid, kBoxClass, &kDoneCaption);
        return done != nullptr || !p.process.Running() || FindTop(pid, kBoxClass, &kErrorCaption) != nullptr;
    });
    ASSERT_TRUE(finished) << "the update did not end within 240 s";
    ASSERT_NE(done, nullptr) << "no completion message";
    Box box = ReadBox(done);
    EXPECT_EQ(box.text, Lf(text::kComplete));
    Press(box, IDOK);
    p.ExpectEndsWithZero();
}

// "--port" names a COM port of any number: one the system does not list joins the box in its
// place, after the ports the system has, and is chosen.
TEST(Win32Gui, CommandLinePortAboveTwentyJoinsTheBox) {
    Program p;
    p.Start({L"--port", L"com45"});
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    HWND com = Ctl(main, layout::MainForm(), "CBox_com");
    EXPECT_EQ(ComboItems(com), ExpectedPortItems({L"COM45"}));
    EXPECT_EQ(ComboSelection(com), L"COM45");
    EXPECT_TRUE(p.Logged("port item COM45 from the command line"));
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
}

TEST(Win32Gui, FileDialogPicksTheImage) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    Program p;
    p.Start({L"--port", Required(L"VERUP_GUI_COM_ABSENT")});
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    const layout::Window& t = layout::MainForm();
    Click(Ctl(main, t, "Bt_ref"));
    // The common file dialog: its file-type list (cmb1) holds the program's one filter.
    constexpr int kFileTypes = 0x470;  // cmb1
    constexpr int kFileName = 0x47c;   // cmb13
    HWND dlg = nullptr;
    ASSERT_TRUE(WaitFor(10000, [&] {
        for (HWND h : TopWindows(p.process.pid(), kBoxClass)) {
            if (Child(h, kFileTypes) != nullptr) dlg = h;
        }
        return dlg != nullptr;
    })) << "no file dialog";
    EXPECT_EQ(Narrow(TextOf(Child(dlg, kFileTypes))), "ﾌｧｰﾑｳｪｱﾌｧｲﾙ(RV*.*)");
    HWND name = Child(dlg, kFileName);
    ASSERT_NE(name, nullptr);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image.c_str()));
    Shot(dlg, "file_dialog");
    // The dialog's own Open button (other controls inside it may carry the ID 1 too).
    Click(GetDlgItem(dlg, IDOK));
    ASSERT_TRUE(WaitFor(10000, [&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); })) << "the file dialog stays";
    // The file box shows the name part; "実行" works on the full path (the header is read, and
    // the run stops only at the port, which has no device).
    EXPECT_TRUE(WaitFor(3000, [&] { return TextOf(Ctl(main, t, "Ed_filename")) == BaseName(image); }))
        << Narrow(TextOf(Ctl(main, t, "Ed_filename")));
    Click(Ctl(main, t, "Bt_jikkou"));
    Box box = AwaitBox(p.process.pid(), kErrorCaption);
    EXPECT_EQ(box.text.substr(0, std::string(text::kPortUnusable).size()), text::kPortUnusable) << box.text;
    Press(box, IDOK);
    EXPECT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(main) && FindTop(p.process.pid(), kBoxClass) == nullptr; }));
    Click(Ctl(main, t, "Bt_end"));
    p.ExpectEndsWithZero();
}

// A window of the driver's own that takes the foreground, so that a copy coming forward shows.
struct ForegroundThief {
    HWND hwnd = nullptr;
    ForegroundThief() {
        hwnd = CreateWindowExW(0, L"STATIC", L"driver", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 120, 40, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    ~ForegroundThief() { DestroyWindow(hwnd); }
    bool Take() {
        return WaitFor(3000, [&] {
            SetForegroundWindow(hwnd);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            return GetForegroundWindow() == hwnd;
        });
    }
};

DWORD ForegroundPid() {
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    return pid;
}

// A second start brings forward the window of the first copy that takes input: the main window,
// its start confirmation before it is shown, and during an update run (the main window disabled)
// the version question, the question about an unfinished earlier update, the progress dialog.
TEST(Win32Gui, SecondStartBringsTheFirstForwardAndEnds) {
    namespace fs = std::filesystem;
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    const layout::Window& mt = layout::MainForm();
    const layout::Window& st = layout::StatusDlg();
    // A data folder of the first copy's own: the journals of these runs stay out of the others'.
    const fs::path local = fs::temp_directory_path() / "verup-gui-second-start";
    struct Case {
        const char* name;
        std::vector<std::wstring> args;  // the first copy's command line
        // Brings the first copy into its state (its main window into `main` once shown);
        // returns the window expected in front.
        std::function<HWND(Program&, HWND& main)> arrange;
        // From that state back to the main window taking input.
        std::function<void(Program&, HWND front, HWND& main)> finish;
        std::wstring fileBox;  // the first copy's file box, which the second start leaves alone
        bool inRun;            // the main window is disabled meanwhile
        bool earlierRunLeft;   // the data folder holds the journal of an unfinished update
        const char* shot;
    };
    auto startRun = [&](Program& p, HWND& main) {
        main = p.ConfirmAndWaitMain();
        if (main != nullptr) Click(Ctl(main, mt, "Bt_jikkou"));
    };
    auto refuseVersion = [](Program& p, HWND& main) {
        HWND ver = WaitTop(p.process.pid(), kVerClass, nullptr, 20000);
        ASSERT_NE(ver, nullptr) << "no version dialog";
        Click(Ctl(ver, layout::VerCheckDlg(), "CancelBtn"));
        EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindowVisible(ver) && IsWindowEnabled(main); }));
    };
    const Case cases[] = {
        {"main window shown", {}, [](Program& p, HWND& main) { return main = p.ConfirmAndWaitMain(); }, nullptr, L"",
         false, false, nullptr},
        {"start confirmation shown", {}, [](Program& p, HWND&) { return AwaitBox(p.process.pid(), kConfirmCaption).hwnd; },
         [](Program& p, HWND front, HWND& main) {
             Press(ReadBox(front), IDOK);
             main = WaitTop(p.process.pid(), kMainClass, nullptr, 10000);
         },
         L"", false, false, nullptr},
        {"version question open", {image, L"--port", Required(L"VERUP_GUI_COM_REFUSE")},
         [&](Program& p, HWND& main) {
             startRun(p, main);
             HWND ver = WaitTop(p.process.pid(), kVerClass, nullptr, 20000);
             EXPECT_TRUE(WaitFor(3000, [&] { return FocusOf(ver) == Ctl(ver, layout::VerCheckDlg(), "CancelBtn"); }));
             return ver;
         },
         [&](Program& p, HWND, HWND& main) { refuseVersion(p, main); }, BaseName(image), true, false, "second_start_version"},
        {"unfinished-run question open", {image, L"--port", Required(L"VERUP_GUI_COM_REFUSE")},
         [&](Program& p, HWND& main) {
             startRun(p, main);
             return AwaitBox(p.process.pid(), kConfirmCaption, 20000).hwnd;
         },
         [&](Program& p, HWND front, HWND& main) {
             Press(ReadBox(front), IDNO);
             refuseVersion(p, main);
         },
         BaseName(image), true, true, "second_start_unfinished"},
        {"progress dialog during the transfer", {image, L"--port", Required(L"VERUP_GUI_COM_BUSY")},
         [&](Program& p, HWND& main) -> HWND {
             startRun(p, main);
             HWND ver = WaitTop(p.process.pid(), kVerClass, nullptr, 20000);
             if (ver == nullptr) return nullptr;
             Click(Ctl(ver, layout::VerCheckDlg(), "OKBtn"));
             HWND status = WaitTop(p.process.pid(), kStatusClass, nullptr, 30000);
             if (status == nullptr) return nullptr;
             HWND gauge = Ctl(status, st, "Gauge1");
             EXPECT_TRUE(WaitFor(120000, [&] {
                 return Narrow(TextOf(status)) == text::kCapUpdating && std::atoi(Narrow(TextOf(gauge)).c_str()) >= 5;
             })) << "the transfer was not seen";
             return status;
         },
         [&](Program& p, HWND status, HWND& main) {
             // The transfer goes on in front; then "中止", "はい" and the box that says so.
             HWND gauge = Ctl(status, st, "Gauge1");
             const int before = std::atoi(Narrow(TextOf(gauge)).c_str());
             EXPECT_TRUE(WaitFor(30000, [&] { return std::atoi(Narrow(TextOf(gauge)).c_str()) > before; }));
             EXPECT_TRUE(IsWindowVisible(status));
             Click(Ctl(status, st, "CancelBtn"));
             ASSERT_TRUE(WaitFor(3000, [&] { return Shown(Ctl(status, st, "Bt_yes")); }));
             Click(Ctl(status, st, "Bt_yes"));
             Press(AwaitBox(p.process.pid(), kErrorCaption, 10000), IDOK);
             EXPECT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(main); }));
         },
         BaseName(image), true, false, "second_start_transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(local);
        if (c.earlierRunLeft) WriteUnfinishedRun(local, ImageVersion(image));
        fs::create_directories(local);
        Program first;
        first.Start(c.args, {L"LOCALAPPDATA=" + local.wstring()});
        HWND main = nullptr;
        HWND expectForward = c.arrange(first, main);
        ASSERT_NE(expectForward, nullptr);
        ForegroundThief thief;
        ASSERT_TRUE(thief.Take()) << "the driver's window did not come forward";

        Program second;
        second.Start({L"Z:\\another\\RV230_300.BIN"});
        bool secondShowedWindow = false;
        DWORD code = 1234;
        const bool ended = WaitFor(20000, [&] {
            if (!TopWindows(second.process.pid()).empty()) secondShowedWindow = true;
            return second.process.Wait(0, code);
        });
        ASSERT_TRUE(ended) << "the second copy did not end";
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(secondShowedWindow);
        const auto events = second.log.Events(second.process.pid());
        EXPECT_EQ(events, (std::vector<std::string>{"second found"}));
        EXPECT_TRUE(WaitFor(3000, [&] { return GetForegroundWindow() == expectForward; }))
            << "foreground: " << Narrow(TextOf(GetForegroundWindow())) << " (pid " << ForegroundPid() << ", first copy "
            << first.process.pid() << ")";
        if (main != nullptr) {
            EXPECT_EQ(IsWindowEnabled(main) == FALSE, c.inRun);
        }
        if (c.shot != nullptr) Shot(GetDesktopWindow(), c.shot);

        if (c.finish) c.finish(first, expectForward, main);
        ASSERT_NE(main, nullptr);
        // The second copy's command line is not handed over.
        EXPECT_EQ(TextOf(Ctl(main, mt, "Ed_filename")), c.fileBox);
        Click(Ctl(main, mt, "Bt_end"));
        first.ExpectEndsWithZero();
    }
    fs::remove_all(local);
}

// Keys typed on the keyboard in the main window: Tab walks from "参照" to "実行", and Return
// there starts the run (the version question comes, the window is disabled), as the space bar
// does; so does the keypad's Enter. Answered "いいえ", the window takes the keyboard again with
// the focus still on "実行". Tab on to "終了", and Return ends the program.
TEST(Win32Gui, ReturnPressesTheFocusedButton) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    const layout::Window& mt = layout::MainForm();
    Program p;
    p.Start({image, L"--port", Required(L"VERUP_GUI_COM_REFUSE")});
    const DWORD pid = p.process.pid();
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    HWND run = Ctl(main, mt, "Bt_jikkou");
    HWND end = Ctl(main, mt, "Bt_end");
    auto focusName = [&] { return Narrow(TextOf(FocusOf(main))); };
    ASSERT_TRUE(WaitFor(3000, [&] { return GetForegroundWindow() == main && FocusOf(main) == Ctl(main, mt, "Bt_ref"); }));
    // Tab, Tab, Tab: the port box, the speed box, "実行".
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(TypeKey(VK_TAB));
    ASSERT_TRUE(WaitFor(3000, [&] { return FocusOf(main) == run; })) << "focus: " << focusName();

    struct Case {
        const char* name;
        bool keypad;
    };
    for (const Case c : {Case{"Return", false}, Case{"keypad Enter", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TypeKey(VK_RETURN, c.keypad));
        HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
        ASSERT_NE(ver, nullptr) << "the run did not start";
        EXPECT_FALSE(IsWindowEnabled(main));
        Click(Ctl(ver, layout::VerCheckDlg(), "CancelBtn"));
        EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindowVisible(ver) && IsWindowEnabled(main); }));
        EXPECT_TRUE(WaitFor(3000, [&] { return GetForegroundWindow() == main && FocusOf(main) == run; }))
            << "foreground: " << Narrow(TextOf(GetForegroundWindow())) << ", focus: " << focusName();
    }
    ASSERT_TRUE(TypeKey(VK_TAB));
    ASSERT_TRUE(WaitFor(3000, [&] { return FocusOf(main) == end; })) << "focus: " << focusName();
    ASSERT_TRUE(TypeKey(VK_RETURN));
    p.ExpectEndsWithZero();
}

TEST(Win32Gui, VersionQuestionAnsweredNoByEnterEscAndClose) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    Program p;
    p.Start({image, L"--port", Required(L"VERUP_GUI_COM_REFUSE")});
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    struct Case {
        const char* name;
        std::function<void(HWND ver, HWND no)> answer;
    };
    const Case cases[] = {
        {"Enter", [](HWND, HWND no) { PressKey(no, VK_RETURN); }},
        {"Esc", [](HWND, HWND no) { PressKey(no, VK_ESCAPE); }},
        {"title bar's close", [](HWND ver, HWND) { PostMessageW(ver, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
        HWND ver = WaitTop(p.process.pid(), kVerClass, nullptr, 20000);
        ASSERT_NE(ver, nullptr) << "no version dialog";
        HWND no = Ctl(ver, layout::VerCheckDlg(), "CancelBtn");
        ASSERT_TRUE(WaitFor(3000, [&] { return FocusOf(ver) == no; })) << "the focus starts on いいえ";
        c.answer(ver, no);
        // No: the dialog goes, the run ends without a message, the window takes input again.
        EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindowVisible(ver) && IsWindowEnabled(main); }));
        Sleep(1000);
        EXPECT_EQ(FindTop(p.process.pid(), kBoxClass), nullptr) << "no message box";
        EXPECT_EQ(FindTop(p.process.pid(), kStatusClass), nullptr) << "no progress dialog";
    }
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
}

// An update on this port that did not finish, as its run journal in the data folder records it:
// "実行" reads the adapter's listing and, as it differs from the saved one, asks first whether the
// settings saved then go back, in a box of the program's style that names the port ("ご確認下さい",
// はい/いいえ/キャンセル): はい the default, or いいえ where the adapter reports the version it had
// before with other settings (maybe another adapter on the port); where the adapter already runs
// the image's version, whether they go back alone. The version question follows; "いいえ" there
// ends the run, and nothing having been erased, the journal stays. キャンセル (Esc) ends the run
// at once, nothing discarded, and the next 実行 asks again.
TEST(Win32Gui, UnfinishedEarlierUpdateIsAskedAboutFirst) {
    namespace fs = std::filesystem;
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    // The earlier update stopped on the port of the whole update; each case puts there an adapter
    // in the state it found: its firmware gone (0.00), the image's version already in place, or
    // the version it had before with other settings.
    const std::wstring portW = Required(L"VERUP_GUI_COM_UPDATE");
    const std::string port = Narrow(portW);
    const std::string newVersion = ImageVersion(image);
    const std::string opening = "ポート " + port + " で前回のバージョンアップ（2026/12/15 14:25:30、RV230 ";
    const std::string runQuestion =
        "）が完了していません。\nそのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\n\n"
        "「いいえ」を選ぶと、本機が現在持っている設定値を書き戻します。";
    struct Case {
        const char* name;
        std::wstring adapter;  // the port whose adapter answers on `port`
        std::string adapterVersion;
        int button;
        bool defaultYes;
        std::string question;
        const char* shot;
    };
    const Case cases[] = {
        {"firmware gone, はい", Required(L"VERUP_GUI_COM_ERASED"), "0.00", IDYES, true,
         opening + "2.10 → " + newVersion + runQuestion, "previous_run"},
        {"the new version in place, いいえ", Required(L"VERUP_GUI_COM_CURRENT"), newVersion, IDNO, true,
         opening + "2.10 → " + newVersion + "）が完了していません。\n本機はすでにバージョン " + newVersion +
             " です。そのときに保存した設定値を本機に書き戻しますか？",
         "previous_restore"},
        {"another adapter on the port, いいえ", Required(L"VERUP_GUI_COM_REFUSE"), "2.10", IDNO, false,
         opening + "2.10 → " + newVersion + runQuestion + text::kPreviousOtherAdapter1 + "2.10" +
             text::kPreviousOtherAdapter2,
         "previous_other_adapter"},
        {"firmware gone, Esc", Required(L"VERUP_GUI_COM_ERASED"), "0.00", IDCANCEL, true, "", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortLink link(portW, c.adapter);
        ASSERT_TRUE(link.ok()) << "the run script did not link " << port;
        const fs::path local = fs::temp_directory_path() / ("verup-gui-journal-" + std::to_string(++n));
        const auto [backup, journal] = WriteUnfinishedRun(local, newVersion, port, "2.10");

        Program p;
        p.Start({image, L"--port", portW}, {L"LOCALAPPDATA=" + local.wstring()});
        HWND main = p.ConfirmAndWaitMain();
        ASSERT_NE(main, nullptr);
        for (int round = 0; round < (c.button == IDCANCEL ? 2 : 1); ++round) {
            Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
            Box q = AwaitBox(p.process.pid(), kConfirmCaption, 20000);
            ASSERT_NE(q.hwnd, nullptr) << "no question about the earlier run";
            if (!c.question.empty()) {
                EXPECT_EQ(q.text, Lf(c.question));
            }
            EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapConfirm) + " information yes-no-cancel" +
                                 (c.defaultYes ? " default-yes" : " default-no")));
            HWND yes = Child(q.hwnd, IDYES);
            HWND no = Child(q.hwnd, IDNO);
            ASSERT_NE(yes, nullptr);
            ASSERT_NE(no, nullptr);
            ASSERT_NE(Child(q.hwnd, IDCANCEL), nullptr);
            EXPECT_TRUE(WaitFor(3000, [&] { return FocusOf(q.hwnd) == (c.defaultYes ? yes : no); }))
                << (c.defaultYes ? "はい is the default" : "いいえ is the default");
            if (c.shot != nullptr) Shot(q.hwnd, c.shot);
            if (c.button == IDCANCEL) {
                PressKey(FocusOf(q.hwnd), VK_ESCAPE);
                // Not now: the run ends without a version question or a message.
                EXPECT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(main) && !IsWindowVisible(q.hwnd); }));
                Sleep(1000);
                const HWND ver = FindTop(p.process.pid(), kVerClass);
                EXPECT_TRUE(ver == nullptr || !IsWindowVisible(ver)) << "no version question";
                EXPECT_TRUE(fs::exists(journal));
                continue;
            }
            Press(q, c.button);
            HWND ver = WaitTop(p.process.pid(), kVerClass, nullptr, 20000);
            ASSERT_NE(ver, nullptr) << "no version dialog after the question";
            // The adapter that answered on the port.
            EXPECT_EQ(Narrow(TextOf(Ctl(ver, layout::VerCheckDlg(), "Lb_ver"))), c.adapterVersion);
            Click(Ctl(ver, layout::VerCheckDlg(), "CancelBtn"));
            EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindowVisible(ver) && IsWindowEnabled(main); }));
        }
        // Nothing was erased: the journal and its backup stay.
        EXPECT_TRUE(fs::exists(journal));
        EXPECT_TRUE(fs::exists(backup));
        Click(Ctl(main, layout::MainForm(), "Bt_end"));
        p.ExpectEndsWithZero();
        fs::remove_all(local);
    }
}

// The run's own log in `local`'s data folder: every run log file there, each as its lines.
std::vector<std::vector<std::string>> RunLogs(const std::filesystem::path& local) {
    namespace fs = std::filesystem;
    std::vector<std::vector<std::string>> logs;
    const fs::path folder = local / "ta-verup" / "logs";
    if (!fs::is_directory(folder)) return logs;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".log") continue;
        std::ifstream f(e.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        logs.push_back(std::move(lines));
    }
    return logs;
}

// The lines of a run log that hold `what`, from where it starts ("end of run: done").
std::vector<std::string> LogLinesWith(const std::vector<std::string>& log, const std::string& what) {
    std::vector<std::string> found;
    for (const std::string& line : log) {
        const auto at = line.find(what);
        if (at != std::string::npos) found.push_back(line.substr(at));
    }
    return found;
}

// Asks the run script to end the simulator of VERUP_GUI_COM_UNPLUG (its line goes, as when the
// adapter's cable is pulled), and waits until it has.
bool Unplug() {
    const std::filesystem::path shots = Required(L"VERUP_GUI_SHOTS");
    { std::ofstream(shots / "unplug.kill") << "now\n"; }
    return WaitFor(10000, [&] { return std::filesystem::exists(shots / "unplug.killed"); });
}

// A run that ends while its unfinished-run question is open (the adapter's line goes while the
// box waits) takes the question away: its box closes without an answer before the error box shows
// the port's failure; afterwards no box of that run is left, the main window takes input, the
// run log holds the failure as the run's end and the earlier run's journal is still there.
TEST(Win32Gui, AQuestionTakenAwayAtTheRunsEndClosesItsBoxBeforeTheErrorBox) {
    namespace fs = std::filesystem;
    const std::wstring image = Required(L"VERUP_GUI_RESUME_IMAGE");
    const std::wstring port = Required(L"VERUP_GUI_COM_UNPLUG");
    const fs::path local = fs::temp_directory_path() / "verup-gui-withdrawn";
    const auto [backup, journal] = WriteUnfinishedRun(local, ImageVersion(image), Narrow(port), "2.09");
    Program p;
    p.Start({image, L"--port", port}, {L"LOCALAPPDATA=" + local.wstring()});
    const DWORD pid = p.process.pid();
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
    Box q = AwaitBox(pid, kConfirmCaption, 20000);
    ASSERT_NE(q.hwnd, nullptr) << "no question about the earlier run";
    ASSERT_TRUE(Unplug()) << "the simulator did not end";
    HWND error = nullptr;
    bool questionUnderError = false;
    ASSERT_TRUE(WaitFor(20000, [&] {
        error = FindTop(pid, kBoxClass, &kErrorCaption);
        if (error != nullptr) questionUnderError = IsWindow(q.hwnd) && IsWindowVisible(q.hwnd);
        return error != nullptr;
    })) << "no error box after the line went";
    EXPECT_FALSE(questionUnderError) << "the question's box stayed up under the error box";
    Box box = ReadBox(error);
    EXPECT_EQ(box.text.substr(0, Lf(text::kNoResponse).size()), Lf(text::kNoResponse)) << box.text;
    Press(box, IDOK);
    EXPECT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(main) != FALSE; })) << "the main window takes no input";
    Sleep(500);
    EXPECT_EQ(FindTop(pid, kBoxClass), nullptr) << "a box is still up: " << ReadBox(FindTop(pid, kBoxClass)).text;
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapError) + " error"));
    const auto logs = RunLogs(local);
    ASSERT_EQ(logs.size(), 1u) << "one run log";
    EXPECT_EQ(LogLinesWith(logs[0], "end of run: "), std::vector<std::string>{"end of run: port-unusable"});
    EXPECT_TRUE(fs::exists(journal)) << "the unanswered question closed the earlier run's journal";
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
    fs::remove_all(local);
}

// A run that resumes an unfinished earlier update on this port (its run journal asks first, はい
// or いいえ, then the version question) takes no input from the main window until its end, as a
// run without that question does: during the transfer the window is disabled, and "終了" and "実行"
// clicked there (with the mouse, and as the buttons' own click message, which reaches even a
// disabled button) and a close request (SC_CLOSE, as Alt+F4 sends it, and WM_CLOSE) do nothing.
// The transfer goes on, the update completes with "完了", and the run log holds one run that
// ended done. The run script checks what the simulators received: the start command once, the
// payload whole, LOADCOMP, and the settings that the answer chose.
TEST(Win32Gui, ResumedRunTakesNoInputFromTheMainWindowUntilItsEnd) {
    namespace fs = std::filesystem;
    const std::wstring image = Required(L"VERUP_GUI_RESUME_IMAGE");
    const layout::Window& mt = layout::MainForm();
    const layout::Window& st = layout::StatusDlg();
    struct Case {
        const char* name;
        const wchar_t* portVariable;
        int button;
    };
    const Case cases[] = {
        {"はい", L"VERUP_GUI_COM_RESUME_YES", IDYES},
        {"いいえ", L"VERUP_GUI_COM_RESUME_NO", IDNO},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring port = Required(c.portVariable);
        const fs::path local = fs::temp_directory_path() / ("verup-gui-resumed-" + std::to_string(++n));
        const auto [backup, journal] = WriteUnfinishedRun(local, ImageVersion(image), Narrow(port), "2.09");
        Program p;
        p.Start({image, L"--port", port}, {L"LOCALAPPDATA=" + local.wstring()});
        const DWORD pid = p.process.pid();
        HWND main = p.ConfirmAndWaitMain();
        ASSERT_NE(main, nullptr);
        HWND run = Ctl(main, mt, "Bt_jikkou");
        HWND end = Ctl(main, mt, "Bt_end");
        Click(run);
        Box q = AwaitBox(pid, kConfirmCaption, 20000);
        ASSERT_NE(q.hwnd, nullptr) << "no question about the earlier run";
        EXPECT_FALSE(IsWindowEnabled(main)) << "while the unfinished-run question is open";
        Press(q, c.button);
        HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
        ASSERT_NE(ver, nullptr) << "no version dialog after the question";
        EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindow(q.hwnd) || !IsWindowVisible(q.hwnd); }));
        EXPECT_FALSE(IsWindowEnabled(main)) << "after the unfinished-run question, with the version question open";
        Click(Ctl(ver, layout::VerCheckDlg(), "OKBtn"));

        HWND status = WaitTop(pid, kStatusClass, nullptr, 30000);
        ASSERT_NE(status, nullptr) << "no progress dialog";
        HWND gauge = Ctl(status, st, "Gauge1");
        auto percent = [&] { return std::atoi(Narrow(TextOf(gauge)).c_str()); };
        ASSERT_TRUE(WaitFor(120000, [&] {
            return IsWindowVisible(status) && Narrow(TextOf(status)) == text::kCapUpdating && percent() >= 5 &&
                   percent() <= 50;
        })) << "the transfer was not seen";
        EXPECT_FALSE(IsWindowEnabled(main)) << "during the transfer";
        const int before = percent();
        // The user clicks "終了" and "実行" (the progress dialog does not cover them), and tries to
        // close the window.
        SetForegroundWindow(main);
        EXPECT_TRUE(MouseClick(end));
        EXPECT_TRUE(MouseClick(run));
        Click(end);
        Click(run);
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(main, WM_CLOSE, 0, 0);
        // Windows asks whether it may end the session: not while the adapter is being written.
        DWORD_PTR mayEnd = 1;
        ASSERT_NE(SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &mayEnd), 0);
        EXPECT_EQ(mayEnd, static_cast<DWORD_PTR>(FALSE)) << "a log-off was allowed during the transfer";
        Sleep(1000);
        EXPECT_TRUE(p.process.Running()) << "the program ended during the transfer";
        EXPECT_TRUE(p.Logged("shutdown held off: the adapter is being updated"));
        EXPECT_TRUE(IsWindowVisible(status));
        EXPECT_FALSE(IsWindowEnabled(main));
        EXPECT_EQ(FindTop(pid, kBoxClass), nullptr) << "a box came up: " << ReadBox(FindTop(pid, kBoxClass)).text;
        EXPECT_TRUE(p.Logged("button 終了 ignored: a run is going on"));
        EXPECT_TRUE(p.Logged("button 実行 ignored: a run is going on"));
        // The transfer goes on, and the window stays disabled up to the run's end.
        bool enabledInRun = false;
        HWND done = nullptr;
        const bool finished = WaitFor(240 * 1000, [&] {
            done = FindTop(pid, kBoxClass, &kDoneCaption);
            if (done == nullptr && IsWindowVisible(status) && IsWindowEnabled(main)) enabledInRun = true;
            return done != nullptr || !p.process.Running() || FindTop(pid, kBoxClass, &kErrorCaption) != nullptr;
        });
        ASSERT_TRUE(finished) << "the update did not end within 240 s";
        EXPECT_FALSE(enabledInRun) << "the main window took input during the run";
        ASSERT_NE(done, nullptr) << "no completion message";
        EXPECT_GT(percent(), before);
        // The run is over: the session may end again.
        mayEnd = 0;
        ASSERT_NE(SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &mayEnd), 0);
        EXPECT_EQ(mayEnd, static_cast<DWORD_PTR>(TRUE)) << "a log-off was refused after the run";
        Box box = ReadBox(done);
        EXPECT_EQ(box.text.substr(0, Lf(text::kComplete).size()), Lf(text::kComplete)) << box.text;
        Press(box, IDOK);
        p.ExpectEndsWithZero();
        // One run, ended done; the earlier run's journal closed by this run's end.
        const auto logs = RunLogs(local);
        ASSERT_EQ(logs.size(), 1u) << "one run log";
        EXPECT_EQ(LogLinesWith(logs[0], "end of run: "), std::vector<std::string>{"end of run: done"});
        EXPECT_FALSE(fs::exists(journal));
        fs::remove_all(local);
    }
}

// The run's notices, which the command line prints, come in a box "ご確認下さい" before the
// question that follows them: an unfinished update of another port (its port and date), and an
// unfinished update of this port whose saved settings cannot be offered (its journal and why),
// both in one box, a blank line between them. The version question comes once the box is answered;
// the main window stays disabled meanwhile and after it.
TEST(Win32Gui, NoticesOfTheRunComeInABoxBeforeTheQuestion) {
    namespace fs = std::filesystem;
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    const std::string port = Narrow(Required(L"VERUP_GUI_COM_REFUSE"));
    const fs::path local = fs::temp_directory_path() / "verup-gui-notice";
    // Another port's journal, and one of this port whose backup has gone.
    const auto [otherBackup, otherJournal] = WriteUnfinishedRun(local, ImageVersion(image), "COM4");
    std::string thisJournalText;
    {
        std::ifstream in(otherJournal, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        thisJournalText = all.str();
    }
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = thisJournalText.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        thisJournalText.replace(at, from.size(), to);
    };
    replace("port=COM4\n", "port=" + port + "\n");
    replace("RV230_2.10_20261215-142530.txt", "RV230_2.10_20261216-091500.txt");
    replace("started=2026-12-15 14:25:30", "started=2026-12-16 09:15:00");
    const fs::path thisJournal = local / "ta-verup" / "journal" / "RV230_20261216-091500.journal";
    std::ofstream(thisJournal, std::ios::binary) << thisJournalText;

    Program p;
    p.Start({image, L"--port", Widen(port)}, {L"LOCALAPPDATA=" + local.wstring()});
    const DWORD pid = p.process.pid();
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
    Box box = AwaitBox(pid, kConfirmCaption, 20000);
    ASSERT_NE(box.hwnd, nullptr) << "no box with the notices";
    EXPECT_TRUE(box.hasOk);
    EXPECT_FALSE(box.hasCancel);
    EXPECT_EQ(Child(box.hwnd, IDYES), nullptr) << "a notice, not a question";
    // Each notice on lines of its own (the reason a journal is not offered under its name), as
    // the command line prints them.
    std::vector<std::string> lines;
    std::istringstream split(box.text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    const std::string otherPort = std::string(text::kPreviousOtherPort) + "COM4（2026/12/15 14:25:30）";
    EXPECT_NE(std::find(lines.begin(), lines.end(), otherPort), lines.end()) << box.text;
    const std::string notOffered = std::string(text::kPreviousNotOffered) + thisJournal.string();
    EXPECT_NE(std::find(lines.begin(), lines.end(), notOffered), lines.end()) << box.text;
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapConfirm) + " information notice"));
    EXPECT_FALSE(IsWindowEnabled(main));
    // The version question waits for the box.
    Sleep(1000);
    const HWND early = FindTop(pid, kVerClass);
    EXPECT_TRUE(early == nullptr || !IsWindowVisible(early)) << "the version question came over the notices";
    Shot(GetDesktopWindow(), "notice_other_port");
    Press(box, IDOK);
    HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
    ASSERT_NE(ver, nullptr) << "no version question after the notices";
    EXPECT_FALSE(IsWindowEnabled(main)) << "after the notices' box";
    Click(Ctl(ver, layout::VerCheckDlg(), "CancelBtn"));
    EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindowVisible(ver) && IsWindowEnabled(main); }));
    // Nothing changed: both journals stay.
    EXPECT_TRUE(fs::exists(otherJournal));
    EXPECT_TRUE(fs::exists(thisJournal));
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
    fs::remove_all(local);
}

// A data folder (LOCALAPPDATA) of the test's own, empty: `name` in the temporary folder, or the
// one the screenshot run names (VERUP_GUI_DATA_ROOT: a user's usual one, since the boxes show it).
std::filesystem::path DataFolderOfItsOwn(const char* name) {
    namespace fs = std::filesystem;
    const std::wstring root = Env(L"VERUP_GUI_DATA_ROOT");
    const fs::path local = root.empty() ? fs::temp_directory_path() / name : fs::path(root);
    fs::remove_all(local);
    fs::create_directories(local);
    return local;
}

// A whole update whose adapter refuses one settings line during the replay (ERROR): the box
// that ends the run says the settings did not all go back, names the refused line as the adapter
// received it, and the backup; OK ends the run. The run script checks that the adapter answered
// ERROR to that line and no other.
TEST(Win32Gui, ALineRefusedDuringTheReplayIsNamedInTheBox) {
    const std::wstring image = Required(L"VERUP_GUI_REPLAY_REFUSED_IMAGE");
    const std::string refused = Narrow(Required(L"VERUP_GUI_REFUSED_LINE"));
    ASSERT_FALSE(refused.empty());
    // A data folder of its own (the screenshot run names a user's usual one: the box shows it).
    namespace fs = std::filesystem;
    const fs::path local = DataFolderOfItsOwn("verup-gui-refused-line");
    Program p;
    p.Start({image, L"--port", Required(L"VERUP_GUI_COM_REPLAY_REFUSED")}, {L"LOCALAPPDATA=" + local.wstring()});
    const DWORD pid = p.process.pid();
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
    HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
    ASSERT_NE(ver, nullptr) << "no version dialog";
    Click(Ctl(ver, layout::VerCheckDlg(), "OKBtn"));

    Box box = AwaitBox(pid, kErrorCaption, 180000);
    ASSERT_NE(box.hwnd, nullptr) << "no error box after the replay";
    const std::string head = Lf(text::kReplayFailed) + "\n\n" + text::kSettingsRefused + "\n" + refused + "\n";
    EXPECT_EQ(box.text.substr(0, head.size()), head) << box.text;
    // The line is named once, and the backup that holds the settings is named.
    EXPECT_EQ(box.text.find(refused), box.text.rfind(refused)) << box.text;
    const auto backupAt = box.text.find(Lf(text::kBackupLine));
    ASSERT_NE(backupAt, std::string::npos) << box.text;
    EXPECT_GT(backupAt, head.size()) << box.text;
    std::size_t backups = 0;
    for (const auto& e : fs::directory_iterator(local / "ta-verup" / "settings")) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".txt" && name.rfind("RV230_", 0) == 0) {
            ++backups;
            EXPECT_NE(box.text.find(name, backupAt), std::string::npos) << name << " not in " << box.text;
        }
    }
    EXPECT_EQ(backups, 1u);
    EXPECT_TRUE(box.hasOk);
    EXPECT_FALSE(box.hasCancel);
    Shot(box.hwnd, "replay_refused");
    Press(box, IDOK);
    EXPECT_TRUE(WaitFor(10000, [&] { return !p.process.Running() || (FindTop(pid, kBoxClass) == nullptr && IsWindowEnabled(main)); }));
    if (p.process.Running()) Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapError) + " error"));
    fs::remove_all(local);
}

// "中止" then "はい" during the transfer: the progress dialog (always on top) is off the screen
// before the box "バージョンアップを中止しました。" comes; the box is the main window's, it is in
// front with the focus, and Return from the keyboard answers it.
TEST(Win32Gui, CancelDuringTheTransfer) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    const layout::Window& st = layout::StatusDlg();
    // A data folder of its own: the run journal this cancel leaves is looked at here, and must
    // not reach the runs of the tests that follow. The screenshot run names a user's usual one
    // (VERUP_GUI_DATA_ROOT), since the box shows the backup's path.
    namespace fs = std::filesystem;
    const fs::path local = DataFolderOfItsOwn("verup-gui-cancel");
    Program p;
    p.Start({image, L"--port", Required(L"VERUP_GUI_COM_CANCEL")}, {L"LOCALAPPDATA=" + local.wstring()});
    const DWORD pid = p.process.pid();
    HWND main = p.ConfirmAndWaitMain();
    ASSERT_NE(main, nullptr);
    Click(Ctl(main, layout::MainForm(), "Bt_jikkou"));
    HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
    ASSERT_NE(ver, nullptr) << "no version dialog";
    Click(Ctl(ver, layout::VerCheckDlg(), "OKBtn"));

    HWND status = WaitTop(pid, kStatusClass, nullptr, 30000);
    ASSERT_NE(status, nullptr) << "no progress dialog";
    HWND cancel = Ctl(status, st, "CancelBtn");
    HWND yes = Ctl(status, st, "Bt_yes");
    HWND gauge = Ctl(status, st, "Gauge1");
    ASSERT_TRUE(WaitFor(120000, [&] {
        const int percent = std::atoi(Narrow(TextOf(gauge)).c_str());
        return IsWindowVisible(status) && Narrow(TextOf(status)) == text::kCapUpdating && percent >= 10 && percent <= 60 &&
               Shown(cancel) && IsWindowEnabled(cancel);
    })) << "the transfer was not seen";
    Click(cancel);
    ASSERT_TRUE(WaitFor(3000, [&] { return Shown(yes); }));
    Click(yes);

    Box box = AwaitBox(pid, kErrorCaption, 10000);
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.text.substr(0, Lf(text::kCancelled).size()), Lf(text::kCancelled)) << box.text;
    // The adapter has no working firmware until it is updated again.
    EXPECT_EQ(box.text.substr(0, Lf(text::kCancelled).size() + 1 + Lf(text::kCancelledNoFirmware).size()),
              Lf(text::kCancelled) + "\n" + Lf(text::kCancelledNoFirmware))
        << box.text;
    // The backup named, and the journal left for the next run, which the box says.
    const std::string journalLine = "\n" + Lf(text::kJournalLeft);
    EXPECT_TRUE(box.text.size() > journalLine.size() &&
                box.text.compare(box.text.size() - journalLine.size(), journalLine.size(), journalLine) == 0)
        << box.text;
    std::size_t journals = 0;
    for (const auto& e : fs::directory_iterator(local / "ta-verup" / "journal")) journals += e.path().extension() == ".journal";
    EXPECT_EQ(journals, 1u);
    EXPECT_TRUE(box.hasOk);
    // The progress dialog is gone, not behind the box.
    EXPECT_FALSE(IsWindowVisible(status)) << "the progress dialog is on screen behind the box";
    // The box belongs to the main window (which it keeps disabled while it is open).
    EXPECT_EQ(GetWindow(box.hwnd, GW_OWNER), main);
    // In front, with the keyboard's focus on it.
    EXPECT_TRUE(WaitFor(3000, [&] { return GetForegroundWindow() == box.hwnd; }))
        << "foreground: " << Narrow(TextOf(GetForegroundWindow()));
    EXPECT_TRUE(WaitFor(3000, [&] {
        HWND f = FocusOf(box.hwnd);
        return f == box.hwnd || IsChild(box.hwnd, f);
    })) << "focus: " << Narrow(TextOf(FocusOf(box.hwnd)));
    Shot(box.hwnd, "cancelled");
    // Return, typed as on the keyboard: the box closes.
    EXPECT_TRUE(TypeKey(VK_RETURN));
    const bool closed = WaitFor(5000, [&] { return !IsWindow(box.hwnd) || !IsWindowVisible(box.hwnd); });
    EXPECT_TRUE(closed) << "Return did not answer the box";
    if (!closed) Press(box, IDOK);
    // The run has ended: the window takes input again.
    EXPECT_TRUE(WaitFor(5000, [&] { return FindTop(pid, kBoxClass) == nullptr && IsWindowEnabled(main); }));
    EXPECT_FALSE(IsWindowVisible(status));
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapError) + " error"));
    Click(Ctl(main, layout::MainForm(), "Bt_end"));
    p.ExpectEndsWithZero();
    fs::remove_all(local);
}

TEST(Win32Gui, WholeUpdate) {
    const std::wstring image = Required(L"VERUP_GUI_IMAGE");
    const std::wstring adapterVersion = Env(L"VERUP_GUI_ADAPTER_VERSION").empty() ? L"2.10" : Env(L"VERUP_GUI_ADAPTER_VERSION");
    const int timeoutS = Env(L"VERUP_GUI_TIMEOUT_S").empty() ? 240 : std::stoi(Env(L"VERUP_GUI_TIMEOUT_S"));
    const layout::Window& mt = layout::MainForm();
    const layout::Window& vt = layout::VerCheckDlg();
    const layout::Window& st = layout::StatusDlg();

    Program p;
    p.Start({image, L"--port", Required(L"VERUP_GUI_COM_UPDATE")});
    const DWORD pid = p.process.pid();

    // The start confirmation.
    Box confirm = AwaitBox(pid, kConfirmCaption);
    EXPECT_EQ(confirm.text, Lf(text::kStartConfirm));
    Press(confirm, IDOK);

    // The main window as the user finds it.
    HWND main = WaitTop(pid, kMainClass, nullptr, 10000);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Narrow(TextOf(main)), text::kMainCaption);
    CheckLayout(main, mt, true);
    EXPECT_EQ(TextOf(Ctl(main, mt, "Ed_filename")), BaseName(image));
    EXPECT_EQ(ComboSelection(Ctl(main, mt, "CBox_com")), Required(L"VERUP_GUI_COM_UPDATE"));
    EXPECT_EQ(ComboSelection(Ctl(main, mt, "CBox_bps")), L"115200");
    EXPECT_EQ(ComboItems(Ctl(main, mt, "CBox_com")), ExpectedPortItems());
    EXPECT_TRUE(WaitFor(3000, [&] { return FocusOf(main) == Ctl(main, mt, "Bt_ref"); })) << "FormShow: focus on 参照";
    EXPECT_FALSE(GetWindowLongPtrW(main, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    // Per-monitor DPI aware (the manifest): the system does not stretch the window as a bitmap.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(main)), DPI_AWARENESS_PER_MONITOR_AWARE);
    Shot(main, "main");
    // Close does nothing: the caption's button, Alt+F4 and a close message.
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
    Sleep(500);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_TRUE(p.process.Running());

    // "実行": the window no longer takes input, the version question comes.
    Click(Ctl(main, mt, "Bt_jikkou"));
    HWND ver = WaitTop(pid, kVerClass, nullptr, 20000);
    ASSERT_NE(ver, nullptr) << "no version dialog";
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_EQ(Narrow(TextOf(ver)), "バージョンの確認");
    EXPECT_EQ(TextOf(Ctl(ver, vt, "Lb_ver")), adapterVersion);
    EXPECT_EQ(Narrow(TextOf(Ctl(ver, vt, "Lb_upver"))), ImageVersion(image));
    EXPECT_TRUE(WaitFor(3000, [&] { return FocusOf(ver) == Ctl(ver, vt, "CancelBtn"); })) << "focus on いいえ";
    CheckLayout(ver, vt, true);
    Shot(ver, "version");
    Click(Ctl(ver, vt, "OKBtn"));

    // The progress dialog through the erase, the transfer, the restart and the settings.
    HWND status = WaitTop(pid, kStatusClass, nullptr, 30000);
    ASSERT_NE(status, nullptr) << "no progress dialog";
    EXPECT_TRUE(GetWindowLongPtrW(status, GWL_EXSTYLE) & WS_EX_TOPMOST);
    CheckLayout(status, st, false);
    HWND lbMsg = Ctl(status, st, "Lb_msg");
    HWND cancel = Ctl(status, st, "CancelBtn");
    HWND yes = Ctl(status, st, "Bt_yes");
    HWND no = Ctl(status, st, "Bt_no");
    HWND gauge = Ctl(status, st, "Gauge1");
    std::vector<std::string> captions;
    bool questionTried = false;
    bool restartShot = false;
    bool eraseShot = false;
    bool restoreShot = false;
    HWND done = nullptr;
    const bool finished = WaitFor(static_cast<DWORD>(timeoutS) * 1000, [&] {
        if (IsWindowVisible(status)) {
            const std::string cap = Narrow(TextOf(status));
            if (captions.empty() || captions.back() != cap) captions.push_back(cap);
            const int percent = std::atoi(Narrow(TextOf(gauge)).c_str());
            if (!questionTried && cap == text::kCapUpdating && percent >= 10 && percent <= 60 && Shown(cancel)) {
                questionTried = true;
                Shot(status, "status_transfer");
                const std::wstring before = TextOf(lbMsg);
                // "中止" asks; "いいえ" takes the question back and the run goes on.
                Click(cancel);
                EXPECT_TRUE(WaitFor(3000, [&] { return Shown(yes) && Shown(no) && !Shown(cancel); }));
                EXPECT_EQ(Narrow(TextOf(lbMsg)), text::kCancelQuestion);
                EXPECT_TRUE(WaitFor(3000, [&] { return FocusOf(status) == no; })) << "focus on いいえ";
                Shot(status, "status_question");
                Click(no);
                EXPECT_TRUE(WaitFor(3000, [&] { return Shown(cancel) && !Shown(yes) && !Shown(no); }));
                EXPECT_EQ(TextOf(lbMsg), before);
                // A close request asks the same question.
                PostMessageW(status, WM_CLOSE, 0, 0);
                EXPECT_TRUE(WaitFor(3000, [&] { return Shown(yes) && IsWindowVisible(status); }));
                Click(no);
                EXPECT_TRUE(WaitFor(3000, [&] { return Shown(cancel); }));
            }
            if (!eraseShot && cap == text::kCapErasing) {
                eraseShot = true;
                Shot(status, "status_erase");
            }
            if (!restoreShot && cap == text::kCapRestoring) {
                restoreShot = true;
                Shot(status, "status_restore");
            }
            if (!restartShot && cap == text::kCapRestarting && !Shown(gauge)) {
                restartShot = true;
                Shot(status, "status_restart");
            }
        }
        done = FindTop(pid, kBoxClass, &kDoneCaption);
        return done != nullptr || !p.process.Running();
    });
    ASSERT_TRUE(finished) << "the update did not end within " << timeoutS << " s";
    EXPECT_TRUE(questionTried) << "the transfer was not seen";
    // The phases' captions in their order.
    std::vector<std::string> want = {text::kCapErasing, text::kCapUpdating, text::kCapRestarting, text::kCapRestoring};
    std::size_t next = 0;
    for (const std::string& c : captions) {
        if (next < want.size() && c == want[next]) ++next;
    }
    std::ostringstream seen;
    for (const std::string& c : captions) seen << c << " | ";
    EXPECT_EQ(next, want.size()) << "captions seen: " << seen.str();

    // "完了" and the end of the program.
    ASSERT_NE(done, nullptr) << "no completion message";
    Box box = ReadBox(done);
    EXPECT_EQ(box.text, Lf(text::kComplete));
    Shot(done, "complete");
    Press(box, IDOK);
    p.ExpectEndsWithZero();
    EXPECT_TRUE(p.Logged("message-box " + std::string(text::kCapDone) + " information"));
    // The 1 ms tick while the poll ran, from winmm.dll of the system folder (loaded at run time:
    // the program does not import it), and given back.
    std::string tick;
    for (const std::string& e : p.log.Events(pid)) {
        if (e.rfind("system timer: ", 0) == 0) tick = e;
    }
    std::string lower = tick;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(lower, "system timer: 1 ms tick from c:\\windows\\system32\\winmm.dll") << tick;
    EXPECT_TRUE(p.Logged("fine tick on"));
    EXPECT_TRUE(p.Logged("fine tick off"));
    EXPECT_FALSE(p.Logged("fine tick refused"));

    // What the program cost, for the benchmark.
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(p.process.handle(), &created, &exited, &kernel, &user)) {
        auto seconds = [](const FILETIME& f) {
            return static_cast<double>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
        };
        std::printf("ta-verup.exe: %.2f s wall, %.2f s user, %.2f s kernel\n", seconds(exited) - seconds(created),
                    seconds(user), seconds(kernel));
    }
}

}  // namespace
}  // namespace verup::guitest
