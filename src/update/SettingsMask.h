#pragma once
// Settings values masked for a text that leaves the user's computer (the support report): every
// setting keeps its name, as the listing's own rule names it (settings/Listing.h: "AT%B1=..." is
// "%B1", its index kept), and each character of its value becomes "*":
// "AT%B1=0312345678" is "AT%B1=**********". The names masked are gathered, so that the text can
// say which.

#include <set>
#include <string>
#include <string_view>

namespace verup {

// One command line ("AT" and its commands) with its values masked. A line that the rule cannot
// take apart keeps only its "AT": nothing of it can be told from a value (its name in `masked`
// is "?"). The line keeps its length.
std::string MaskSettingsLine(std::string_view line, std::set<std::string>* masked = nullptr);

// A run log (update/RunLog.h) with every settings value masked: in the listing the adapter sent
// (its chunks of a reply taken as one stream, so that a value split between two lines is
// masked whole), in the lines replayed, and in the run's notes and messages ("setting differs:
// sent ATS0=2, read ATS0=0"). The program's own commands ("AT&Vset", "ATE0Q0V1\Q3") stay as
// they were sent.
std::string MaskRunLog(std::string_view log, std::set<std::string>* masked = nullptr);

}  // namespace verup
