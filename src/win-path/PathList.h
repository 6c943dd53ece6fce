#pragma once
// The PATH value as a list of folders separated by ";": a folder added once at the end, or every
// entry naming it taken away, the other entries (and their order, and any %VARIABLE% in them) as
// they were. Folders are compared as Windows compares them: without case, and a trailing "\" or
// quotes around the entry not counting. Headers only; the suite tests/restore-launcher checks it.

#include <cwctype>
#include <string>
#include <vector>

namespace verup::winpath {

inline std::vector<std::wstring> Split(const std::wstring& value) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = value.find(L';', start);
        parts.push_back(value.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
        if (semi == std::wstring::npos) break;
        start = semi + 1;
    }
    return parts;
}

inline std::wstring Key(std::wstring entry) {
    while (!entry.empty() && std::iswspace(entry.back())) entry.pop_back();
    while (!entry.empty() && std::iswspace(entry.front())) entry.erase(entry.begin());
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
    while (entry.size() > 3 && (entry.back() == L'\\' || entry.back() == L'/')) entry.pop_back();
    for (auto& c : entry) c = static_cast<wchar_t>(std::towlower(c));
    return entry;
}

inline bool Holds(const std::wstring& value, const std::wstring& folder) {
    for (const auto& p : Split(value)) {
        if (!Key(p).empty() && Key(p) == Key(folder)) return true;
    }
    return false;
}

// `value` with `folder` at its end, or `value` itself when it names the folder already.
inline std::wstring WithFolder(const std::wstring& value, const std::wstring& folder) {
    if (Holds(value, folder)) return value;
    if (value.empty()) return folder;
    return value + (value.back() == L';' ? L"" : L";") + folder;
}

// `value` without any entry naming `folder`.
inline std::wstring WithoutFolder(const std::wstring& value, const std::wstring& folder) {
    std::wstring out;
    bool first = true;
    for (const auto& p : Split(value)) {
        if (!Key(p).empty() && Key(p) == Key(folder)) continue;
        if (!first) out.push_back(L';');
        out += p;
        first = false;
    }
    return out;
}

}  // namespace verup::winpath
