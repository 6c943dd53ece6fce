/*
 * Turns what the user typed or passed into checked values, and those into one command line for
 * starting the other program. ParseOptions only sorts the raw arguments; NormalizePort and
 * ParseSpeed judge the values afterwards and answer a refusal with an empty text or 0.
 * RestoreArguments then lists the arguments, and CommandLine quotes and joins them.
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
    // "COM" and one to three digits, so the number below stays under 1000 and cannot overflow.
    if (t.size() < 4 || t.size() > 6) return {};
    if (std::towupper(t[0]) != L'C' || std::towupper(t[1]) != L'O' || std::towupper(t[2]) != L'M') return {};
    int n = 0;
    for (std::size_t i = 3; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return {};
        n = n * 10 + (t[i] - L'0');
    }
    // A leading zero is refused, not dropped: "COM05" gives an empty text, "COM10" passes.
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
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // With one backslash waiting, 1 * 2 + 1 = 3 are written: two read back as that
            // backslash, the third escapes the quote.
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
    // An empty argument is quoted as well, since it would otherwise vanish from the shown line.
    if (!arg.empty() && arg.find_first_of(L" \t\"&|<>^%!()'`;,=") == std::wstring::npos) return arg;
    return QuoteArgument(arg);
}

std::wstring CommandLine(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) line.push_back(L' ');
        line += QuoteArgument(a);
    }
    return line;
}

std::vector<std::wstring> RestoreArguments(const std::wstring& cli, const std::wstring& file, const std::wstring& port,
                                           int speed) {
    std::vector<std::wstring> args{cli, L"restore-settings", file, L"--port", port};
    // A speed of 0 is left out like the default, so it never reaches the command line.
    if (speed != 0 && speed != 115200) {
        args.push_back(L"--speed");
        args.push_back(std::to_wstring(speed));
    }
    return args;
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
        // An empty value counts as missing, because an empty field in Options means the option was
        // not given. The next argument is taken even if it looks like an option; a repeated option
        // keeps its last value.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            o.error = a + L" の後に値を指定してください。";
            return o;
        }
        *target = args[++i];
    }
    return o;
}

}  // namespace verup::launcher
