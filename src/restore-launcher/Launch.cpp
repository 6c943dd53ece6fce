/*
 * Turns what the user typed, or a child program's output, into checked values, and builds the
 * command lines that carry those values to ta-verup-cli. The functions are pure: they share no
 * state and report refusal through an empty string, 0, false or an error text, so the caller must
 * test each result before using it. A port or speed goes through its parser first, then into an
 * argument list, which is finally quoted into one line or shown piece by piece. The argument
 * builders check nothing themselves.
 */
#include "restore-launcher/Launch.h"

#include <cwctype>

namespace verup::launcher {

namespace {

std::wstring Trim(const std::wstring& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::iswspace(s[b])) ++b;
    while (e > b && std::iswspace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::wstring NormalizePort(const std::wstring& typed) {
    const std::wstring t = Trim(typed);
    // "COM" plus one to three digits. The upper bound also keeps n at 999 or less, so the sum
    // below cannot overflow.
    if (t.size() < 4 || t.size() > 6) return {};
    if (std::towupper(t[0]) != L'C' || std::towupper(t[1]) != L'O' || std::towupper(t[2]) != L'M') return {};
    int n = 0;
    for (std::size_t i = 3; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return {};
        n = n * 10 + (t[i] - L'0');
    }
    // A leading zero is refused, so "COM05" does not pass as a second spelling of COM5; "COM300"
    // fits the length but fails the range.
    if (t[3] == L'0' || n < 1 || n > 256) return {};
    return L"COM" + std::to_wstring(n);
}

int ParseSpeed(const std::wstring& typed) {
    const std::wstring t = Trim(typed);
    if (t == L"38400") return 38400;
    if (t == L"115200") return 115200;
    return 0;
}

// The rules CommandLineToArgvW reads by: inside quotes, 2n backslashes before a quote are n
// backslashes and the quote ends the argument's quoted part; 2n+1 are n and a literal quote;
// backslashes before anything else stand as they are.
std::wstring QuoteArgument(const std::wstring& arg) {
    // The quotes are put on unconditionally, so an empty argument becomes "" and keeps its place
    // in the line.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // The run of backslashes is held back until the next character shows how to write it.
            // For a\"b the count is 1 at the quote, so three backslashes and the quote are
            // written, which read back as one backslash and a literal quote.
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(L'"');
        } else {
            out.append(backslashes, L'\\');
            out.push_back(c);
        }
        backslashes = 0;
    }
    // Before the closing quote every backslash is doubled, so that none escapes it.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring ShownArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"&|<>^%!()'`;,=") == std::wstring::npos) return arg;
    return QuoteArgument(arg);
}

std::wstring CommandLine(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& a : args) {
        // Empty only before the first argument, since a quoted one has at least two characters.
        if (!line.empty()) line.push_back(L' ');
        line += QuoteArgument(a);
    }
    return line;
}

std::vector<std::wstring> RestoreArguments(const std::wstring& cli, const std::wstring& file, const std::wstring& port,
                                           int speed, bool force) {
    std::vector<std::wstring> args{cli, L"restore-settings", file, L"--port", port};
    if (speed != 0 && speed != 115200) {
        args.push_back(L"--speed");
        args.push_back(std::to_wstring(speed));
    }
    if (force) args.push_back(L"--force");
    return args;
}

std::vector<std::wstring> IdentifyArguments(const std::wstring& cli, const std::wstring& port, int speed) {
    std::vector<std::wstring> args{cli, L"identify", L"--port", port};
    if (speed != 0 && speed != 115200) {
        args.push_back(L"--speed");
        args.push_back(std::to_wstring(speed));
    }
    return args;
}

bool NameStartsWithProductId(const std::wstring& fileName) {
    std::size_t n = 0;
    for (; n < fileName.size(); ++n) {
        const wchar_t c = fileName[n];
        const bool idChar = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                            c == L'.' || c == L'-' || c == L'+';
        if (!idChar) break;
    }
    // The scan must stop at "_" after at least one ID character: "AB-1_x.txt" stops at index 4 and
    // passes, "backup.txt" runs to its end because "." counts as an ID character, and "_x.txt"
    // stops at 0.
    return n > 0 && n < fileName.size() && fileName[n] == L'_';
}

std::wstring ProductInIdentifyOutput(const std::wstring& output) {
    static const std::wstring kLabel = L"製品ID: ";
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find(L'\n', at);
        if (end == std::wstring::npos) end = output.size();
        std::wstring line = output.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        // Searching backwards from position 0 can match only there, so the label counts only at
        // the start of a line; the first such line wins.
        if (line.rfind(kLabel, 0) == 0) return line.substr(kLabel.size());
        at = end + 1;
    }
    return {};
}

bool AnsweredYes(const std::wstring& typed) {
    // U+3000 is the full-width space that Japanese input methods type.
    const std::size_t first = typed.find_first_not_of(L" \t\u3000");
    if (first == std::wstring::npos) return false;
    std::wstring word = typed.substr(first, typed.find_last_not_of(L" \t\u3000") - first + 1);
    for (auto& c : word)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return word == L"y" || word == L"yes" || word == L"はい";
}

Options ParseOptions(const std::vector<std::wstring>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        std::wstring* target = nullptr;
        if (a == L"--file") target = &o.file;
        else if (a == L"--port") target = &o.port;
        else if (a == L"--speed") target = &o.speed;
        else if (a == L"--help" || a == L"-h" || a == L"/?") {
            o.help = true;
            continue;
        } else {
            o.error = L"この引数は使えません: " + a;
            return o;
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--"; a repeated option overwrites the earlier value.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            o.error = a + L" の後に値を指定してください。";
            return o;
        }
        *target = args[++i];
    }
    return o;
}

}  // namespace verup::launcher
