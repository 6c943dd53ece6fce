// The stages' words, read from their table (update/Stage.h).

#include "update/Stage.h"

namespace verup {

const char* StageId(Stage stage) { return FactsOf(stage).id; }

std::optional<Stage> StageFromId(std::string_view id) {
    for (const StageFacts& f : kStages)
        if (id == f.id) return f.stage;
    return std::nullopt;
}

bool StageHasProgress(Stage stage) { return FactsOf(stage).hasProgress; }

}  // namespace verup
