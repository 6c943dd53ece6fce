#pragma once
// The settings check: the listing read back from the adapter after the replay, compared with the
// lines that went back (settings/Listing.h's CompareListings is the rule), what the front end is
// told of it, the run log's line for each difference, and the lines of the failure message that
// name them. The engine owns one and calls it when phase 16's listing is in; it decides the run's
// end from the verdict.

#include <string>
#include <vector>

#include "update/RunLog.h"
#include "update/View.h"

namespace verup {

class SettingsCheck {
public:
    explicit SettingsCheck(RunLog& log) : log_(log) {}

    struct Verdict {
        SettingsCheckReport report;  // for the view (View::SettingsChecked)
        // When a setting is not held: "\r\n\r\n", the differences' heading and at most
        // kSettingsDiffShown lines "sent → read", then how many more; empty when all held.
        std::string differences;
    };
    // `replayed`: the lines that went back; `notReplayed`: the listing's lines that are not
    // commands (kept, not sent); `read`: the lines of the listing read back.
    Verdict Compare(const std::vector<std::string>& replayed, const std::vector<std::string>& notReplayed,
                    const std::vector<std::string>& read);

private:
    RunLog& log_;
};

}  // namespace verup
