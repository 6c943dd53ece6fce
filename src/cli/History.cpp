#include "cli/History.h"

#include <algorithm>

#include "cli/CliTexts.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/TextHelpers.h"
#include "files/Files.h"
#include "update/UpdateHistory.h"

namespace fs = std::filesystem;

namespace verup::cli {

namespace {

// The history is never rotated: its bound is far above what years of updates leave.
constexpr std::size_t kHistoryLimit = 256u * 1024u * 1024u;

std::string Field(const nlohmann::json& r, const char* name) {
    const auto it = r.find(name);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const char* ModeText(const std::string& mode) {
    if (mode == "identify") return text::kModeIdentify;
    if (mode == "backup-settings") return text::kModeBackup;
    if (mode == "restore-settings") return text::kModeRestore;
    return text::kModeUpdate;
}

// The outcome's words as the table of several ports says them.
std::string OutcomeText(const nlohmann::json& r) {
    const std::string name = Field(r, "outcome");
    const auto code = r.find("exit_code");
    const bool hasCode = code != r.end() && code->is_number_integer();
    for (int o = static_cast<int>(RunOutcome::None); o <= static_cast<int>(RunOutcome::AlreadyCurrent); ++o) {
        const auto outcome = static_cast<RunOutcome>(o);
        if (name != RunOutcomeName(outcome)) continue;
        const int status = hasCode ? code->get<int>() : ExitFor(outcome, false);
        std::string said = ResultText(outcome, status);
        if (hasCode) said += " (" + std::to_string(status) + ")";
        return said;
    }
    return name.empty() ? "-" : Output::Printable(name);
}

}  // namespace

HistoryFile ReadHistoryFile(const fs::path& dataFolder) {
    HistoryFile h;
    if (dataFolder.empty()) return h;
    h.file = dataFolder / kHistoryFile;
    const BoundedRead read = ReadRegularFile(h.file, kHistoryLimit);
    if (!read.ok) {
        if (read.refusal != BoundedRead::Refusal::NotFound)
            h.error = PathText(h.file) + (read.reason.empty() ? std::string() : ": " + read.reason);
        return h;
    }
    std::size_t pos = 0;
    const std::string& bytes = read.bytes;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line == "\r") continue;
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            ++h.skipped;
            continue;
        }
        h.records.push_back(std::move(record));
    }
    return h;
}

bool RecordOfPort(const nlohmann::json& record, const std::string& port, const std::string& portId) {
    if (Field(record, "port") == port) return true;
    const std::string id = Field(record, "port_id");
    return !id.empty() && (id == port || id == portId);
}

Report PresentHistory(const HistoryFile& file, const std::vector<nlohmann::json>& newestFirst, const std::string& port) {
    Report r;
    if (!file.error.empty()) {
        r.text.push_back({Report::To::Error, text::kHistoryUnreadable + Output::Printable(file.error)});
        r.events.push_back({{{"event", "warning"}, {"text", text::kHistoryUnreadable + file.error}}, true});
    }
    if (file.skipped > 0) {
        const std::string said = text::kHistoryLinesSkipped1 + std::to_string(file.skipped) +
                                 text::kHistoryLinesSkipped2 + PathText(file.file);
        r.text.push_back({Report::To::Error, Output::Printable(said)});
        r.events.push_back({{{"event", "warning"}, {"text", said}}});
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back({text::kColTimeStarted, text::kColRun, text::kColPort, text::kColProduct, text::kColVersion,
                    text::kColImage, text::kColResult, text::kColTime});
    for (const nlohmann::json& rec : newestFirst) {
        const std::string before = Field(rec, "version_before");
        const std::string after = Field(rec, "version_after");
        std::string version = before.empty() ? "-" : before;
        if (Field(rec, "mode") == "update" || Field(rec, "mode").empty()) version += " → " + (after.empty() ? "?" : after);
        const std::string image = Field(rec, "image");
        const long long ms = rec.value("duration_ms", 0LL);
        rows.push_back({Field(rec, "time"), ModeText(Field(rec, "mode")), Output::Printable(Field(rec, "port")),
                        Field(rec, "product").empty() ? "-" : Output::Printable(Field(rec, "product")),
                        Output::Printable(version),
                        image.empty() ? "-" : Output::Printable(PathText(fs::u8path(image).filename())),
                        OutcomeText(rec), MinSec((ms + 500) / 1000)});
        nlohmann::json e = rec;
        e["event"] = "history";
        r.events.push_back({e, true});
    }
    if (newestFirst.empty()) {
        r.text.push_back({Report::To::Result, port.empty() ? std::string(text::kNoHistory)
                                                           : text::kNoHistoryForPort + Output::Printable(port)});
    } else {
        r.text.push_back({Report::To::Result, TableText(rows)});
    }
    r.events.push_back({{{"event", "result"},
                         {"outcome", "done"},
                         {"exit_code", kExitDone},
                         {"records", newestFirst.size()}},
                        true});
    return r;
}

}  // namespace verup::cli
