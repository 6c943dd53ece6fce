#pragma once
// One port tried with the identification alone (cli/Ports.h tries them, cli/Presenter.h says
// them).

#include <string>

#include "update/Run.h"

namespace verup::cli {

// One port tried.
struct Probe {
    std::string port;
    RunOutcome outcome = RunOutcome::None;
    std::string product;  // the adapter's, when it named one
    std::string version;
    std::string why;      // for people: the product and version, or why there is none
};

}  // namespace verup::cli
