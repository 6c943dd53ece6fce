#pragma once
// The update history as the command line reads it (update/UpdateHistory.h writes it): the
// records of the data folder's history file, and what the history and report commands print of
// them.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/Presenter.h"

namespace verup::cli {

struct HistoryFile {
    std::filesystem::path file;
    std::vector<nlohmann::json> records;  // oldest first, as appended
    int skipped = 0;                      // lines that are no record (one torn by a crash)
    std::string error;                    // the file is there and cannot be read; empty otherwise
};
// No file is no error: no run has reached an adapter yet.
HistoryFile ReadHistoryFile(const std::filesystem::path& dataFolder);

// Does the record belong to the port named `port`: by its name, or by the stable identity of the
// cable it was made on (`portId`: that of `port` now, empty when it has none).
bool RecordOfPort(const nlohmann::json& record, const std::string& port, const std::string& portId);

// The records newest first as a table (text) and one "history" event each (JSON), then the
// lines skipped and the result. `port`: the --port asked for (empty: all).
Report PresentHistory(const HistoryFile& file, const std::vector<nlohmann::json>& newestFirst, const std::string& port);

}  // namespace verup::cli
