// report: the support report, one UTF-8 text file that can be sent as it is: what the program
// knows of itself, the system, the ports, the unfinished updates, the history and the last run
// logs, with every settings value masked (update/SettingsMask.h) and the names masked said at
// its top.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/History.h"
#include "cli/Presenter.h"
#include "files/Files.h"
#include "update/SettingsMask.h"

#ifdef _WIN32
#include "platform/WideText.h"
#include "platform/WindowsApi.h"
#include <shlobj.h>
#else
#include <sys/utsname.h>
#include <cstdlib>
#endif

#ifndef VERUP_VERSION
// Used only when the build passes no version. It has to be a string literal, because
// SupportReport() joins it to the literals beside it at compile time.
#define VERUP_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace verup::cli {

namespace {

constexpr int kLogsInReport = 3;
// 4,194,304 bytes, handed to ReadRegularFile() for each log separately, not for the three
// together.
constexpr std::size_t kLogLimit = 4u * 1024u * 1024u;

// Clang is tested before GCC because it defines __GNUC__ as well; the other way round, a clang
// build would call itself gcc.
std::string Build() {
    std::string b;
#if defined(__clang__)
    b = "clang " __clang_version__;
#elif defined(__GNUC__)
    b = "gcc " __VERSION__;
#else
    b = "unknown compiler";
#endif
#ifdef _WIN32
    b += ", Windows";
#elif defined(__linux__)
    b += ", Linux";
#else
    b += ", POSIX";
#endif
    // The pointer size is the program's own, so a 32-bit build says 32-bit on a 64-bit system too.
    b += sizeof(void*) == 8 ? ", 64-bit" : ", 32-bit";
    return b;
}

std::string SystemText() {
#ifdef _WIN32
    // The version the system itself reports (GetVersionEx answers what the manifest names).
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW v{};
    // RtlGetVersion tells the structure's layout by this size, so it has to be set before the
    // call.
    v.dwOSVersionInfoSize = sizeof v;
    // GetModuleHandleW takes no reference on the module, so there is nothing to free afterwards.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        // Zero is STATUS_SUCCESS. Numbers 10, 0 and 19045 give "Windows 10.0.19045"; if the lookup
        // or the call fails, the plain name below is returned.
        if (fn != nullptr && fn(&v) == 0)
            return "Windows " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
                   std::to_string(v.dwBuildNumber);
    }
    return "Windows";
#else
    struct utsname u {};
    if (uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
#endif
}

fs::path DesktopFolder() {
#ifdef _WIN32
    PWSTR path = nullptr;
    fs::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path))) out = fs::path(path);
    // The buffer has to be freed whether the call succeeded or not, and CoTaskMemFree accepts
    // null. On failure the returned path is empty.
    CoTaskMemFree(path);
    return out;
#else
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    std::error_code ec;
    const fs::path desktop = fs::path(home) / "Desktop";
    // With ec, a Desktop that is missing or can't be examined doesn't throw; the home folder is
    // used in its place.
    return fs::is_directory(desktop, ec) ? desktop : fs::path(home);
#endif
}

// A command's text as it prints it.
template <class Options>
std::string Captured(int (*command)(Output&, const Options&), const Options& options) {
    // Output writes into this string, so it is declared first and outlives it. The command's exit
    // status is dropped: a command that fails still leaves its text in the report.
    std::string text;
    Output out = Output::Captured(text);
    command(out, options);
    return text;
}

std::string Section(const std::string& title) { return "\n==== " + title + " ====\n"; }

// The newest run logs of the data folder, newest first (their names are their start times).
std::vector<fs::path> NewestLogs(const fs::path& dataFolder) {
    std::vector<fs::path> logs;
    std::error_code ec;
    // Errors go to ec instead of being thrown. A missing logs folder gives an empty list, and a
    // failure on the way ends the walk with the logs found so far.
    for (fs::directory_iterator it(dataFolder / "logs", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log") logs.push_back(it->path());
    std::sort(logs.begin(), logs.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    // Cut only after sorting, since a directory is listed in no particular order and the newest
    // could be lost.
    if (logs.size() > static_cast<std::size_t>(kLogsInReport)) logs.resize(kLogsInReport);
    return logs;
}

// Says where the report went: on the console and, for the Start menu's entry, in a box.
void SayWhere(Output& out, const std::string& said, bool box, bool error) {
    if (error) Presenter(out).Show(ErrorMessage{said});
    else out.Result(said);
#ifdef _WIN32
    if (!box) return;
    // Test hook: VERUP_TEST_MESSAGE_BOX names a file that gets the box's caption and text in its
    // place (a test has nobody to press OK).
    wchar_t hook[1024];
    // The result is 0 when the variable is unset or empty, the length without the terminator when
    // the value fits, and the size needed when it doesn't. Below 1024 therefore means that hook
    // holds the whole name.
    const DWORD n = GetEnvironmentVariableW(L"VERUP_TEST_MESSAGE_BOX", hook, 1024);
    if (n > 0 && n < 1024) {
        SaveFileAs(fs::path(hook), std::string(text::kReportTitle) + "\n" + said + "\n");
        return;
    }
    // Blocks until the box is closed, so the JSON events that SupportReport() sends after
    // SayWhere() wait for the user.
    MessageBoxW(nullptr, Widen(said).c_str(), Widen(text::kReportTitle).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
#else
    (void)box;
#endif
}

}  // namespace

// Builds the body first and the head last: the head lists the masked names, and these are known
// only once the logs have gone through MaskRunLog(). The report is then saved, its place is said,
// and the events follow.
int SupportReport(Output& out, const ReportOptions& options) {
    const DataFolder folder = DefaultDataFolder();
    // Taken once, so that the time in the head and the one in the file name are the same moment.
    const auto now = std::chrono::system_clock::now();

    // One set for all the logs: a name masked in several of them is listed once, and the names
    // come out sorted.
    std::set<std::string> masked;
    std::string body;
    body += Section(text::kReportProgram) + "ta-verup-cli " VERUP_VERSION "\n" + "build: " + Build() + "\n";
    body += Section(text::kReportSystem) + SystemText() + "\n" + text::kReportDataFolder +
            (folder.path.empty() ? folder.error : PathText(folder.path)) + "\n";
    body += Section("list-ports") + Captured(ListPorts, ListPortsOptions{});
    body += Section("doctor") + Captured(Doctor, DoctorOptions{});
    body += Section("status") + Captured(Status, StatusOptions{});
    body += Section(text::kReportHistory) + Captured(History, HistoryOptions{});
    // Without a data folder no search is made; an empty path joined with "logs" would be looked up
    // in the current folder.
    const std::vector<fs::path> logs = folder.path.empty() ? std::vector<fs::path>() : NewestLogs(folder.path);
    if (logs.empty()) body += Section(text::kReportLogs) + text::kReportNoLogs + "\n";
    for (const fs::path& log : logs) {
        body += Section(std::string(text::kReportLogs) + ": " + PathText(log.filename()));
        const BoundedRead read = ReadRegularFile(log, kLogLimit);
        // A log that can't be read costs only its own section: the reason is written in its place
        // and the next log follows.
        if (!read.ok) {
            body += text::kReportLogUnreadable + PathText(log) + (read.reason.empty() ? "" : ": " + read.reason) + "\n";
            continue;
        }
        std::string masked_log = MaskRunLog(read.bytes, &masked);
        // Closes a log that ends in the middle of a line, so that the blank line before the next
        // heading is kept.
        if (!masked_log.empty() && masked_log.back() != '\n') masked_log.push_back('\n');
        body += masked_log;
    }

    std::string head = std::string(text::kReportTitle) + "\n" + text::kReportMade + LogTimeStamp(now).substr(0, 19) +
                       "\n" + text::kReportHolds + "\n";
    if (masked.empty()) {
        head += text::kReportNothingMasked;
    } else {
        head += text::kReportMasked;
        bool first = true;
        for (const std::string& name : masked) {
            head += (first ? "" : ", ") + name;
            first = false;
        }
    }
    head += "\n" + std::string(text::kReportNotIncluded) + "\n";
    const std::string report = head + body;

    SavedFile saved;
    // A path given by the user is used as it stands and wins over the desktop option. Otherwise a
    // name is made from the time, in the desktop folder or the current one.
    if (!options.output.empty()) {
        saved = SaveFileAs(fs::u8path(options.output), report);
        // When the save hands back no path, the requested one is filled in, so the failure message
        // still names a place.
        if (!saved.ok && saved.path.empty()) saved.path = fs::u8path(options.output);
    } else {
        std::error_code ec;
        const fs::path where = options.desktop ? DesktopFolder() : fs::current_path(ec);
        saved = SaveNewFile(where, "ta-verup-report-" + FileTimeStamp(LocalTime(now)), ".txt", report);
        if (!saved.ok && saved.path.empty()) saved.path = where;
    }
    if (!saved.ok) {
        SayWhere(out, text::kReportNotSaved + PathText(saved.path) + (saved.reason.empty() ? "" : ": " + saved.reason),
                 options.desktop, true);
        // The event carries the same exit code that is returned, so a reader of the JSON and the
        // calling process see one status.
        out.Event({{"event", "result"}, {"outcome", "report-not-saved"}, {"exit_code", kExitBackupFailed}}, true);
        return kExitBackupFailed;
    }
    SayWhere(out, text::kReportSaved + PathText(saved.path) + "\n" + text::kReportSendHint, options.desktop, false);
    // Made as an array explicitly: with nothing masked the event then holds [] and not null.
    nlohmann::json names = nlohmann::json::array();
    for (const std::string& name : masked) names.push_back(name);
    out.Event({{"event", "report"}, {"file", PathText(saved.path)}, {"masked", names}}, true);
    out.Event({{"event", "result"}, {"outcome", "done"}, {"exit_code", kExitDone}}, true);
    return kExitDone;
}

}  // namespace verup::cli
