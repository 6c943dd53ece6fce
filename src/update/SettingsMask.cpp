// Settings values masked by the listing's own naming rule.

#include "update/SettingsMask.h"

#include <cctype>
#include <vector>

#include "settings/Listing.h"
#include "update/Protocol.h"
#include "update/Texts.h"

namespace verup {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameName(std::string_view text, std::size_t at, const std::string& name) {
    if (at + name.size() > text.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Upper(text[at + i]) != name[i]) return false;
    return true;
}

// The program's own commands, as the run log shows them (without their CR): never a setting.
bool OwnCommand(std::string_view token) {
    static const std::vector<std::string> own = [] {
        std::vector<std::string> out;
        for (const char* c : {cmd::kStart, cmd::kIdent, cmd::kIdentFallback, cmd::kVersion, cmd::kListSettings,
                              cmd::kRestart, cmd::kLoaderShort, cmd::kReopen}) {
            std::string s(c);
            while (!s.empty() && s.back() == '\r') s.pop_back();
            if (!s.empty() && s.front() == '\r') s.erase(0, 1);
            out.push_back(s);
        }
        // The closing commands of a replayed listing.
        out.emplace_back("AT&W");
        out.emplace_back("AT\\T99");
        return out;
    }();
    for (const auto& o : own)
        if (token == o) return true;
    return false;
}

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Where a command token that starts at `at` ends: traffic is cut by its escaped line ends
// ("<CR>", "<LF>", "<XX>"), a note also by blanks and the punctuation around a quoted line.
std::size_t TokenEnd(std::string_view text, std::size_t at, bool traffic) {
    std::size_t i = at;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') break;
        if (!traffic && (c == ' ' || c == ',' || c == '|' || c == '"' || c == '(' || c == ')')) break;
    }
    return i;
}

// `text` with every command token masked; as long as `text` (a masked line keeps its length).
std::string MaskText(std::string_view text, bool traffic, std::set<std::string>* masked) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool start = i + 1 < text.size() && Upper(text[i]) == 'A' && Upper(text[i + 1]) == 'T' &&
                           (i == 0 || !WordChar(text[i - 1]));
        if (!start) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        const std::size_t end = TokenEnd(text, i, traffic);
        const std::string_view token = text.substr(i, end - i);
        out += OwnCommand(token) ? std::string(token) : MaskSettingsLine(token, masked);
        i = end;
    }
    return out;
}

}  // namespace

std::string MaskSettingsLine(std::string_view line, std::set<std::string>* masked) {
    if (line.size() < 2) return std::string(line);
    const std::vector<settings::Setting> found = settings::SettingsOfLine(line);
    std::string out(line.substr(0, 2));
    std::size_t at = 2;
    bool ok = line.size() > 2;
    for (const settings::Setting& s : found) {
        if (!ok) break;
        if (!SameName(line, at, s.name)) {
            ok = false;
            break;
        }
        out.append(line.substr(at, s.name.size()));
        at += s.name.size();
        // The "=" of an indexed name ("S0=", "%B1=") is no part of the value.
        if (at < line.size() && line[at] == '=' && line.compare(at, s.value.size(), s.value) != 0) {
            out.push_back('=');
            ++at;
        }
        if (line.compare(at, s.value.size(), s.value) != 0) {
            ok = false;
            break;
        }
        std::string value = s.value;
        for (std::size_t k = 0; k < value.size(); ++k)
            if (!(k == 0 && value[k] == '=')) value[k] = '*';
        out += value;
        at += s.value.size();
        if (!s.value.empty() && masked != nullptr) masked->insert(s.name);
    }
    if (!ok || at != line.size()) {
        // Not taken apart by the rule: all but its "AT" masked.
        if (masked != nullptr && line.size() > 2) masked->insert("?");
        return std::string(line.substr(0, 2)) + std::string(line.size() - 2, '*');
    }
    return out;
}

std::string MaskRunLog(std::string_view log, std::set<std::string>* masked) {
    // The lines, and where each one's text starts. "2026-12-15 14:25:30.123 > text": the
    // direction at 24, the text from 26.
    struct Line {
        std::string_view head;
        std::string_view text;
        char direction = 0;  // '<', '>', '-', or 0: a line of no known shape
    };
    std::vector<Line> lines;
    for (std::size_t pos = 0; pos <= log.size();) {
        std::size_t end = log.find('\n', pos);
        if (end == std::string_view::npos) end = log.size();
        const std::string_view l = log.substr(pos, end - pos);
        if (l.size() >= 26 && l[23] == ' ' && l[25] == ' ' && (l[24] == '<' || l[24] == '>' || l[24] == '-'))
            lines.push_back({l.substr(0, 26), l.substr(26), l[24]});
        else
            lines.push_back({{}, l, 0});
        if (end == log.size()) break;
        pos = end + 1;
    }
    // What the adapter sent comes in chunks that may cut a line (even its "AT") anywhere: they are
    // masked as one stream and cut again where they were.
    std::string received;
    for (const Line& l : lines)
        if (l.direction == '<') received += l.text;
    const std::string receivedMasked = MaskText(received, true, masked);
    std::size_t taken = 0;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        out += l.head;
        if (l.direction == '<') {
            out += receivedMasked.substr(taken, l.text.size());
            taken += l.text.size();
        } else {
            out += MaskText(l.text, l.direction == '>', masked);
        }
        if (i + 1 < lines.size()) out.push_back('\n');
    }
    return out;
}

}  // namespace verup
