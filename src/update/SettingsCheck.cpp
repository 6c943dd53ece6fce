// The settings check after the replay (update/SettingsCheck.h).

#include "update/SettingsCheck.h"

#include "settings/Listing.h"
#include "update/Texts.h"

namespace verup {

SettingsCheck::Verdict SettingsCheck::Compare(const std::vector<std::string>& replayed,
                                              const std::vector<std::string>& notReplayed,
                                              const std::vector<std::string>& read) {
    const settings::ListingCheck check = settings::CompareListings(replayed, read);
    Verdict v;
    v.report.confirmed = static_cast<int>(check.confirmed.size());
    for (const auto& d : check.differs) v.report.differs.emplace_back(d.sent, d.read);
    v.report.missing = check.missing;
    v.report.added = check.added;
    v.report.notReplayed = notReplayed;
    for (const auto& d : check.differs) log_.Note("setting differs: sent " + d.sent + ", read " + d.read);
    for (const auto& m : check.missing) log_.Note("setting missing: sent " + m + ", not listed");
    for (const auto& a : check.added) log_.Note("new setting listed: " + a);
    if (check.ok()) {
        log_.Note("settings verified: " + std::to_string(v.report.confirmed) + " lines");
        return v;
    }
    log_.Note("settings not verified: " + std::to_string(check.differs.size()) + " differ, " +
              std::to_string(check.missing.size()) + " missing, " + std::to_string(v.report.confirmed) + " confirmed");
    v.differences = std::string("\r\n\r\n") + text::kSettingsDiffer;
    std::vector<std::string> lines;
    for (const auto& d : check.differs) lines.push_back(d.sent + " → " + d.read);
    for (const auto& m : check.missing) lines.push_back(m + " → " + text::kSettingsDiffMissing);
    const auto shown = static_cast<std::size_t>(text::kSettingsDiffShown);
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i) v.differences += "\r\n" + lines[i];
    if (lines.size() > shown)
        v.differences += std::string("\r\n") + text::kSettingsDiffMore1 + std::to_string(lines.size() - shown) +
                         text::kSettingsDiffMore2;
    return v;
}

}  // namespace verup
