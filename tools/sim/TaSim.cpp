/*
 * Plays the adapter's side of a firmware update, working only on the times its callers pass in.
 * Receive feeds each byte to HandleByte, which calls Advance to finish what has come due (a
 * restart, the erase, a stalled payload) and then acts on mode_: command lines, the loader's two
 * questions, the start record, the payload. For a reply, Reach sets up the faults tied to a step,
 * then Emit queues the bytes in out_ with a due time, and Take hands them out once that time has
 * come; this order keeps noise in front of the reply it disturbs. Running version, flash state and
 * settings pass between runs through PowerOn and MemoryNow. What arrived is kept, so that
 * Problems, VerdictProblems and Finished can judge the run.
 */
#include "TaSim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tasim {

namespace {

// Also ends the identification, version and listing texts, so a reader can wait for the same
// closing bytes on each of them.
constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";
// Bytes past this length are dropped, but the CR still ends the line: a line of 1100 characters is
// handled as its first 1024.
constexpr std::size_t kMaxLine = 1024;
// Bigger than any flash such an adapter carries; a start record announcing more is garbage.
constexpr long kMaxImage = 16L * 1024 * 1024;

// One table serves both directions: StepFromName reads fault arguments with it and StepName writes
// the event log with it.
struct StepNameEntry {
    Step step;
    const char* name;
};
// The order of the entries has no effect. A step left out cannot be named in a fault and shows as
// "?" in the log.
constexpr StepNameEntry kStepNames[] = {
    {Step::Start, "start"},          {Step::Ident, "ident"},          {Step::Version, "version"},
    {Step::Listing, "listing"},      {Step::Mlr, "mlr"},              {Step::MlrBack, "mlr-back"},
    {Step::Prompt, "prompt"},        {Step::Confirm, "confirm"},      {Step::Erase, "erase"},
    {Step::Com, "com"},              {Step::Transfer, "transfer"},    {Step::LoadResult, "loadcomp"},
    {Step::Back, "back"},            {Step::NewVersion, "new-version"}, {Step::Replay, "replay"},
    {Step::Readback, "readback"},
    {Step::Never, "never"},
};

// Takes a whole decimal number that is not negative: "12" gives 12, while "", "-1", "12x" and
// "abc" are refused. On refusal out keeps its old value, so callers can return their message
// without undoing anything.
bool ParseLong(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Text behind the digits leaves end short of the terminator; with no digits at all end stays
    // at the start, so that is refused here too.
    if (*end != '\0' || v < 0) return false;
    out = v;
    return true;
}

// Removes CR, LF and spaces at both ends and keeps those inside. A line of nothing else gives an
// empty string, which HandleLine takes as an empty command.
std::string Strip(const std::string& raw) {
    std::size_t b = 0;
    while (b < raw.size() && (raw[b] == '\r' || raw[b] == '\n' || raw[b] == ' ')) ++b;
    std::size_t e = raw.size();
    while (e > b && (raw[e - 1] == '\r' || raw[e - 1] == '\n' || raw[e - 1] == ' ')) --e;
    return raw.substr(b, e - b);
}

// A command that sets something, as the adapter's own listing writes them: "AT" and then basic
// commands of a letter and digits ("E1", "X4"), registers ("S0=1"), and "&" or "%" commands with
// digits and an optional value ("&D2", "%B1=0312345678"). Anything else ("ATZZ") is unknown.
bool IsSettingCommand(const std::string& cmd) {
    // "AT" and "at" are taken, mixed case is not, and a bare "AT" is too short to set anything.
    if (cmd.size() < 3 || (cmd.compare(0, 2, "AT") != 0 && cmd.compare(0, 2, "at") != 0)) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::size_t i = 2;
    // Each pass consumes one complete command: "ATE1&D2%B1=03" goes through as E1, &D2 and %B1=03.
    while (i < cmd.size()) {
        const char c = cmd[i];
        if (c == '&' || c == '%') {
            // The index moves on inside the condition, so a line that ends in "&" or "%" is
            // refused before anything behind its end is read.
            if (++i >= cmd.size() || !letter(cmd[i])) return false;
            ++i;
        } else if (letter(c)) {
            ++i;
        } else {
            return false;
        }
        const std::size_t digits = i;
        while (i < cmd.size() && digit(cmd[i])) ++i;
        // At least one digit is required, so "AT&W" fails here; HandleLine has to recognise it
        // before it asks this function.
        if (i == digits) return false;
        if (i < cmd.size() && cmd[i] == '=') {
            ++i;
            const std::size_t value = i;
            // Letters belong to a value, so it runs on until a character outside this set:
            // "ATS0=1E1" is one register with the value 1E1, while "ATS0=1&D2" is two commands.
            while (i < cmd.size() && (digit(cmd[i]) || letter(cmd[i]) || cmd[i] == '*' || cmd[i] == '#' || cmd[i] == ','))
                ++i;
            if (i == value) return false;
        }
    }
    return true;
}

}  // namespace

const char* StepName(Step s) {
    for (const auto& e : kStepNames)
        if (e.step == s) return e.name;
    return "?";
}

// The match is exact, case included. "never" is a valid name and gives Step::Never, so callers
// must test the optional and not the step.
std::optional<Step> StepFromName(std::string_view name) {
    for (const auto& e : kStepNames)
        if (name == e.name) return e.step;
    return std::nullopt;
}

// Adds one fault, written "key" or "key=argument", to cfg. Returns an empty string on success and
// a message otherwise; each branch checks its argument before it writes, so a refused fault leaves
// cfg as it was. Calls add up: several faults can be applied to one Config.
std::string ApplyFault(Config& cfg, const std::string& fault) {
    const auto eq = fault.find('=');
    // Only the first "=" separates, so an argument may itself contain "=", as a command in
    // replay-error-text can. Without one, eq is npos and the whole text is the key.
    const std::string key = fault.substr(0, eq);
    const bool hasArg = eq != std::string::npos;
    const std::string arg = hasArg ? fault.substr(eq + 1) : std::string();
    // Turns the argument into a step. It writes out only for a known name and returns the message
    // otherwise, so its result can be passed straight on.
    auto step = [&](Step& out) -> std::string {
        const auto s = StepFromName(arg);
        if (!s) return "unknown step '" + arg + "' in --fault " + fault;
        out = *s;
        return {};
    };
    long n = 0;
    if (key == "silence-from") return step(cfg.silenceFrom);
    if (key == "noise") {
        // A local takes the step first, since an entry must not be added for a name that turns out
        // to be unknown.
        Step s = Step::Never;
        if (auto e = step(s); !e.empty()) return e;
        cfg.noiseBefore.emplace_back(s, "#~@%&!?");
        return {};
    }
    if (key == "split") {
        Step s = Step::Never;
        if (auto e = step(s); !e.empty()) return e;
        cfg.split.insert(s);
        return {};
    }
    if (key == "unplug-at") return step(cfg.unplugAt);
    if (key == "error-once") {
        Step s = Step::Never;
        if (auto e = step(s); !e.empty()) return e;
        cfg.errorOnce.insert(s);
        return {};
    }
    if (key == "replay-error") {
        if (!ParseLong(arg, n) || n < 1) return "replay-error needs a line number from 1 on: " + fault;
        // Counted from 1 by the user and from 0 in HandleReplay, so "replay-error=3" stores 2 and
        // refuses the third line.
        cfg.replayErrorAt.insert(static_cast<int>(n - 1));
        return {};
    }
    if (key == "replay-error-text") {
        // The text is compared with the command after Strip, so it is given without line ends.
        if (arg.empty()) return "replay-error-text needs a command: " + fault;
        cfg.replayErrorText.insert(arg);
        return {};
    }
    if (key == "loaderr") {
        // Without an argument the whole payload is taken and then refused; with one, the loader
        // fails as soon as that many bytes are in. A count of 0 fails at the first payload byte.
        if (!hasArg) {
            cfg.loadErr = true;
            return {};
        }
        if (!ParseLong(arg, n)) return "loaderr takes a payload byte count: " + fault;
        cfg.loadErrAfter = n;
        return {};
    }
    if (key == "mlr-error" && !hasArg) {
        cfg.mlrError = true;
        return {};
    }
    if (key == "hangup-during-transfer") {
        if (!hasArg) {
            // The length is not known until the start record arrives, so PayloadByte turns this
            // marker into a byte count.
            cfg.unplugAfterBytes = -2;  // half the announced payload
            return {};
        }
        if (!ParseLong(arg, n)) return "hangup-during-transfer takes a payload byte count: " + fault;
        cfg.unplugAfterBytes = n;
        return {};
    }
    if (key == "cts-off-ms") {
        if (!ParseLong(arg, n)) return "cts-off-ms needs milliseconds: " + fault;
        // The window opens when the start record has been accepted. ParseLong refuses negative
        // numbers, so the endless window that a negative duration means cannot be asked for here,
        // and 0 gives a window that holds nothing back.
        cfg.ctsOff.push_back({Step::Transfer, 0, static_cast<int>(n)});
        return {};
    }
    if (key == "cts-busy") {
        const auto colon = arg.find(':');
        long every = 0, ms = 0;
        // "512:40" holds CTS off for 40 ms after every 512 payload bytes. A count of 0 is refused
        // because PayloadByte reads it as the fault being off.
        if (colon == std::string::npos || !ParseLong(arg.substr(0, colon), every) || every < 1 ||
            !ParseLong(arg.substr(colon + 1), ms))
            return "cts-busy needs BYTES:MS: " + fault;
        cfg.ctsBusyEvery = static_cast<int>(every);
        cfg.ctsBusyMs = static_cast<int>(ms);
        return {};
    }
    if (key == "banner") {
        // "banner=" with nothing behind it sets an empty banner, and Advance then sends none.
        cfg.banner = hasArg ? arg : "\r\nBOOT V1.00\r\nSYSTEM START\r\n";
        return {};
    }
    if (key == "stale-reply") {
        // By default another adapter's identification, as an adapter that answered an
        // interrupted run too late leaves it.
        if (!hasArg) {
            cfg.staleReply = "\r\nISDN TERMINAL ADAPTER\r\n\r\nProduct RV999 (C)2004\r\nOK\r\n";
            return {};
        }
        std::string text;
        // Turns the two-character sequences \r and \n into CR and LF. A backslash in front of
        // anything else, or at the very end, stays as it is.
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '\\' && i + 1 < arg.size() && (arg[i + 1] == 'r' || arg[i + 1] == 'n')) {
                text.push_back(arg[++i] == 'r' ? '\r' : '\n');
            } else {
                text.push_back(arg[i]);
            }
        }
        if (text.empty()) return "stale-reply needs a text: " + fault;
        cfg.staleReply = text;
        return {};
    }
    return "unknown fault: " + fault;
}

// --- the adapter's memory ---------------------------------------------------------------------

namespace {

// These words are the file format that MemoryText writes and ParseMemory reads; a changed word
// makes files written earlier unreadable.
constexpr std::pair<Memory::Firmware, const char*> kFirmwareNames[] = {
    {Memory::Firmware::Present, "present"},
    {Memory::Firmware::Erased, "erased"},
    {Memory::Firmware::Partial, "partial"},
    {Memory::Firmware::Loaded, "loaded"},
};

// Accepts space to tilde, so tabs and bytes of non-ASCII text are refused; an empty string passes.
bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

const char* FirmwareName(Memory::Firmware f) {
    for (const auto& [firmware, name] : kFirmwareNames)
        if (firmware == f) return name;
    return "?";
}

// Writes one key=value per line with no escaping. It reads back through ParseMemory only if the
// version is not empty and the version and settings hold printable ASCII; "end" comes last so that
// a cut file can be told.
std::string MemoryText(const Memory& m) {
    std::string s = "# ta-sim: what the adapter keeps across a power cycle\n";
    s += std::string("firmware=") + FirmwareName(m.firmware) + "\n";
    s += "version=" + m.version + "\n";
    for (const auto& l : m.settings) s += "settings=" + l + "\n";
    return s + "end\n";
}

// Returns an empty string on success, otherwise the reason, with its line number where one
// applies. Keys may come in any order; the settings keep the order they have in the file.
std::string ParseMemory(const std::string& text, Memory& out) {
    // Everything is collected here and moved to out only after the last check, so a refused file
    // leaves the caller's Memory unchanged.
    Memory m;
    bool haveFirmware = false, haveVersion = false, ended = false;
    std::size_t from = 0;
    int lineNo = 0;
    while (from < text.size()) {
        // The last line may lack its line end (a file written by hand); a file cut short has no
        // "end" line.
        std::size_t lf = text.find('\n', from);
        if (lf == std::string::npos) lf = text.size();
        const std::string line = text.substr(from, lf - from);
        // When the last line has no line end, lf equals the text's size and this puts from behind
        // it, which ends the loop.
        from = lf + 1;
        const std::string where = "line " + std::to_string(++lineNo) + ": ";
        // Tested ahead of "ended", so blank lines and remarks may still follow "end".
        if (line.empty() || line[0] == '#') continue;
        if (ended) return where + "text behind \"end\"";
        // CR counts as not printable, so a file with CR LF line ends is refused at its first line
        // with content.
        if (!Printable(line)) return where + "a byte that is not printable ASCII";
        if (line == "end") {
            ended = true;
            continue;
        }
        // Splits at the first "=", so "settings=ATS0=1" keeps the value "ATS0=1".
        const auto eq = line.find('=');
        if (eq == std::string::npos) return where + "not key=value: " + line;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "firmware") {
            if (haveFirmware) return where + "firmware given twice";
            bool known = false;
            for (const auto& [firmware, name] : kFirmwareNames)
                if (value == name) {
                    m.firmware = firmware;
                    known = true;
                }
            if (!known) return where + "unknown firmware state '" + value + "' (present, erased, partial, loaded)";
            haveFirmware = true;
        } else if (key == "version") {
            if (haveVersion) return where + "version given twice";
            if (value.empty()) return where + "empty version";
            m.version = value;
            haveVersion = true;
        } else if (key == "settings") {
            if (value.empty()) return where + "empty settings line";
            m.settings.push_back(value);
        } else {
            return where + "unknown key '" + key + "'";
        }
    }
    if (!ended) return "no \"end\" line: the file is incomplete";
    if (!haveFirmware) return "no firmware line";
    if (!haveVersion) return "no version line";
    out = std::move(m);
    return {};
}

// Starts the adapter from kept memory in place of the version and settings the constructor took
// from the Config. It leaves mode_, queued replies and received bytes alone, so it belongs before
// the first exchange.
void TaSim::PowerOn(const Memory& m) {
    version_ = m.version;
    flash_ = m.firmware;
    switch (m.firmware) {
        case Memory::Firmware::Present:
            // Only an intact firmware finds its own settings again; the other states below start
            // from the factory settings.
            current_ = m.settings;
            break;
        case Memory::Firmware::Loaded:
            // The new firmware's first start: it begins with its factory settings, as after the
            // restart that follows LOADCOMP.
            flash_ = Memory::Firmware::Present;
            current_ = cfg_.factorySettings;
            break;
        case Memory::Firmware::Erased:
        case Memory::Firmware::Partial:
            // The other area or the loader runs, with the factory settings; the flash stays as
            // it is until a whole image has been loaded.
            brokenFlashVersion_ = m.version;
            current_ = cfg_.factorySettings;
            break;
    }
    // Lines that were sent but not yet written with AT&W do not survive a power cycle.
    stored_.clear();
    Note(0, std::string("power on: firmware ") + FirmwareName(m.firmware) + ", running version " + version_);
}

// The version given is the one that would run at the next power-on, which need not be the one
// running. Between the end of the payload and the restart version_ is still the old one, but the
// memory already names the new.
Memory TaSim::MemoryNow() const {
    Memory m;
    m.firmware = flash_;
    // These are the settings last stored; commands collected in stored_ without an AT&W are left
    // out.
    m.settings = current_;
    switch (flash_) {
        case Memory::Firmware::Present: m.version = version_; break;
        case Memory::Firmware::Loaded: m.version = cfg_.newVersion; break;
        case Memory::Firmware::Erased:
        case Memory::Firmware::Partial: m.version = brokenFlashVersion_; break;
    }
    return m;
}

TaSim::TaSim(Config cfg) : cfg_(std::move(cfg)) {
    version_ = cfg_.version;
    current_ = cfg_.settings;
    // This noise is tied to fixed times and to no step. Its times are remembered as well, so
    // NoiseInsideListing can take it into account.
    for (const auto& [at, bytes] : cfg_.noiseAt) {
        Schedule(at, bytes);
        noiseTimes_.push_back(at);
    }
}

// Tells whether noise fell between the parts of a split listing. With parts at 100 and 150, noise
// at 150 counts and noise at 100 does not; a listing sent in one piece has equal ends and gives
// false.
bool TaSim::NoiseInsideListing() const {
    // Noise due at the same moment as a part went out in front of that part.
    for (auto t : noiseTimes_)
        if (t > listingFirst_ && t <= listingLast_) return true;
    return false;
}

// --- output ----------------------------------------------------------------------------------

void TaSim::Schedule(std::int64_t at, const std::string& bytes) {
    // An empty entry would make NextDue announce a moment at which nothing arrives.
    if (bytes.empty()) return;
    // Keeps out_ sorted by due time, and puts an entry behind those already due at the same
    // moment. Equal times therefore leave in the order they were scheduled, which Reach relies on
    // for its noise.
    auto it = std::upper_bound(out_.begin(), out_.end(), at, [](std::int64_t t, const Out& o) { return t < o.due; });
    out_.insert(it, Out{at, bytes});
}

// Marks a step as reached at a time that usually lies ahead, the moment its reply is due. CTS
// windows open each time the step is reached, the unplug is set once, and noise comes only with
// the first time.
void TaSim::Reach(Step s, std::int64_t at) {
    for (const auto& w : cfg_.ctsOff) {
        if (w.step != s) continue;
        const std::int64_t from = at + w.afterMs;
        // An end of -1 means that CTS never returns. A step at 1000 with a delay of 50 and a
        // duration of 200 gives the window 1050 to 1250.
        ctsOffWindows_.emplace_back(from, w.durationMs < 0 ? -1 : from + w.durationMs);
        Note(at, std::string("CTS off at ") + std::to_string(from) +
                     (w.durationMs < 0 ? " for good" : " for " + std::to_string(w.durationMs) + " ms"));
    }
    // A negative unplugAt_ means the line is still to be cut; once a time is set, reaching the
    // step again must not move it.
    if (cfg_.unplugAt == s && unplugAt_ < 0) {
        unplugAt_ = at + cfg_.unplugDelayMs;
        Note(at, std::string("line gone (unplugged) at step ") + StepName(s) + " + " +
                     std::to_string(cfg_.unplugDelayMs) + " ms");
    }
    // Noise comes with the first time a step is reached; asked again, the adapter answers cleanly.
    if (!reached_.insert(s).second) return;
    // Scheduled for the same moment as the reply, and sent in front of it because callers run
    // Reach before Emit.
    for (const auto& [step, bytes] : cfg_.noiseBefore)
        if (step == s) {
            Schedule(at, bytes);
            noiseTimes_.push_back(at);
            Note(at, "> noise " + Escape(bytes));
        }
    for (const auto& n : cfg_.noiseAfter)
        if (n.step == s) {
            Schedule(at + n.afterMs, n.bytes);
            noiseTimes_.push_back(at + n.afterMs);
            Note(at + n.afterMs, "> noise " + Escape(n.bytes));
        }
}

int TaSim::Extra(Step s) const {
    const auto it = cfg_.extraDelayMs.find(s);
    return it == cfg_.extraDelayMs.end() ? 0 : it->second;
}

// True the first time a listed step is asked for and false from then on: errorsSent_ remembers the
// step, so a repeated command gets its normal answer.
bool TaSim::RefuseOnce(Step s) {
    if (!cfg_.errorOnce.count(s)) return false;
    return errorsSent_.insert(s).second;
}

// Events are kept in the order they were noted. Replies are noted when they are queued, with the
// later time at which they are due, so the times in the log can step back.
void TaSim::Note(std::int64_t now, const std::string& text) {
    std::string line = "t=" + std::to_string(now) + " " + text;
    events_.push_back(line);
    if (onEvent) onEvent(line);
}

// Queues a reply, whole or in parts. False means that silence swallowed it; LoadResult and
// HandleReplay use that to know whether an answer went out.
bool TaSim::Emit(Step s, std::int64_t at, const std::string& bytes) {
    // Compares steps by their order in the enum, so silence covers the named step and those
    // declared behind it; reordering Step changes this fault. Noise still goes out, because Reach
    // does not look at silenceFrom.
    if (s >= cfg_.silenceFrom) {
        Note(at, std::string("(silent at step ") + StepName(s) + ", not sent: " + Escape(bytes) + ")");
        return false;
    }
    std::vector<std::pair<std::size_t, int>> cuts;  // cut point, gap in front of the part behind it
    for (const auto& sp : cfg_.splits) {
        // A reply of one byte, such as an erase star, cannot be cut.
        if (sp.step != s || bytes.size() < 2) continue;
        const auto cut = static_cast<std::size_t>(sp.at * static_cast<double>(bytes.size()));
        // The cut is given as a fraction of the length, 0.5 of 10 bytes being 5. Keeping it
        // between 1 and the length less 1 leaves bytes on both sides even for 0 or 1.
        cuts.emplace_back(std::clamp<std::size_t>(cut, 1, bytes.size() - 1), sp.gapMs);
    }
    if (!cuts.empty()) {
        std::sort(cuts.begin(), cuts.end());
        std::size_t from = 0;
        std::int64_t when = at;
        std::string note = "> ";
        for (const auto& [cut, gap] : cuts) {
            // Two fractions can land on the same byte in a short reply. The first one, which after
            // sorting has the smaller gap, is used and the other skipped.
            if (cut <= from) continue;
            Schedule(when, bytes.substr(from, cut - from));
            note += Escape(bytes.substr(from, cut - from)) + " ... (+" + std::to_string(gap) + " ms) ";
            // Gaps add up: a reply at 100 with cuts of +20 and +30 ms goes out at 100, 120 and
            // 150.
            when += gap;
            from = cut;
        }
        Schedule(when, bytes.substr(from));
        Note(at, note + Escape(bytes.substr(from)));
        if (s == Step::Listing) {
            // The times of the first and last part are what NoiseInsideListing measures against.
            listingFirst_ = at;
            listingLast_ = when;
        }
    } else if (cfg_.split.count(s) && bytes.size() >= 2) {
        // The six bytes of the OK reply become CR LF "O" and then "K" CR LF. This plain split
        // applies only when no entry in splits has cut the reply.
        const std::size_t half = bytes.size() / 2;
        Schedule(at, bytes.substr(0, half));
        Schedule(at + cfg_.splitGapMs, bytes.substr(half));
        if (s == Step::Listing) {
            listingFirst_ = at;
            listingLast_ = at + cfg_.splitGapMs;
        }
        Note(at, "> " + Escape(bytes.substr(0, half)) + " ... (+" + std::to_string(cfg_.splitGapMs) + " ms) " +
                     Escape(bytes.substr(half)));
    } else {
        Schedule(at, bytes);
        Note(at, "> " + Escape(bytes));
        if (s == Step::Listing) listingFirst_ = listingLast_ = at;
    }
    return true;
}

// Counts the bytes that are due without taking them. Advance comes first because a restart that
// has ended may just now put a banner in the queue.
std::size_t TaSim::Available(std::int64_t now) {
    Advance(now);
    std::size_t n = 0;
    for (const auto& o : out_) {
        // out_ is sorted by due time, so nothing behind the first later entry can be due.
        if (o.due > now) break;
        n += o.bytes.size();
    }
    return n;
}

// Hands out due bytes, at most max of them, and runs entries together as a serial line does.
std::string TaSim::Take(std::int64_t now, std::size_t max) {
    Advance(now);
    std::string got;
    while (!out_.empty() && out_.front().due <= now && got.size() < max) {
        Out& o = out_.front();
        const std::size_t room = max - got.size();
        if (o.bytes.size() <= room) {
            got += o.bytes;
            out_.erase(out_.begin());
        } else {
            got += o.bytes.substr(0, room);
            // The rest keeps its place and due time: with room for 4 of 6 bytes, the other 2 come
            // first at the next call.
            o.bytes.erase(0, room);
        }
    }
    return got;
}

// Throws away what has come due by now; replies due later stay queued.
void TaSim::DropDue(std::int64_t now) {
    Advance(now);
    while (!out_.empty() && out_.front().due <= now) out_.erase(out_.begin());
}

// Gives -1 for an empty queue. It does not call Advance, so the banner of a restart still under
// way is not foreseen.
std::int64_t TaSim::NextDue() const { return out_.empty() ? -1 : out_.front().due; }

// A window includes its start and excludes its end: one from 1050 to 1250 is off at 1249 and on at
// 1250.
bool TaSim::Cts(std::int64_t now) const {
    for (const auto& [from, to] : ctsOffWindows_)
        if (now >= from && (to < 0 || now < to)) return false;
    return true;
}

// The adapter still counts as up between the command that restarts it and downFrom_, so bytes in
// that short time are handled.
bool TaSim::Up(std::int64_t now) const { return !(pendingUp_ && now >= downFrom_ && now < upAt_); }

// --- time ------------------------------------------------------------------------------------

void TaSim::GoDown(std::int64_t from, int ms, bool afterUpdate) {
    // Only books the restart. Version, settings and mode change in Advance once upAt_ is reached,
    // and afterUpdate decides there which kind of restart it was.
    downFrom_ = from;
    upAt_ = from + ms;
    downAfterUpdate_ = afterUpdate;
    pendingUp_ = true;
    Note(from, "restarting, silent for " + std::to_string(ms) + " ms");
}

// Brings the state up to now. Whoever handles a byte or looks at the output must call it first, or
// an old mode_ would decide. Calling it again with the same time changes nothing more.
void TaSim::Advance(std::int64_t now) {
    if (pendingUp_ && now >= upAt_) {
        pendingUp_ = false;
        ++restarts_;
        mode_ = Mode::At;
        // A command cut off by the restart is forgotten, so its beginning cannot join the first
        // line sent afterwards.
        line_.clear();
        pendingRaw_.clear();
        Step back = Step::MlrBack;
        if (downAfterUpdate_) {
            // The new firmware starts with its factory settings: only the replay brings the
            // user's configuration back.
            version_ = cfg_.newVersion;
            current_ = cfg_.factorySettings;
            flash_ = Memory::Firmware::Present;
            stored_.clear();
            back = Step::Back;
        } else {
            afterMlr_ = true;
        }
        Note(upAt_, "up again, version " + version_);
        // Uses the time the restart ended, not now. If upAt_ is 5000 and the next call comes at
        // 5600, the banner is due at 5000 and available at once.
        Reach(back, upAt_);
        if (!cfg_.banner.empty()) Emit(back, upAt_, cfg_.banner);
    }
    // From this moment bytes belong to the start record; until then HandleByte counts them as sent
    // too early.
    if (mode_ == Mode::Erasing && now >= eraseDoneAt_) mode_ = Mode::StartRecord;
    if (mode_ == Mode::Payload) {
        // A loader that gets nothing for a while gives up, but it does not count the time in
        // which it held CTS off itself.
        std::int64_t quietFrom = lastPayloadAt_;
        for (const auto& [from, to] : ctsOffWindows_) {
            if (from > now) continue;
            if (to < 0) return;  // holding the line for good: nothing to expect
            // The quiet time starts anew when CTS returns, and stands at zero while CTS is off.
            // With a limit of 1000 ms, a last byte at 2000 and CTS off from 2100 to 2800, the
            // loader gives up at 3800.
            if (to > quietFrom) quietFrom = std::min<std::int64_t>(to, now);
        }
        if (now - quietFrom >= cfg_.loaderQuietMs) {
            Note(now, "no payload byte for " + std::to_string(cfg_.loaderQuietMs) + " ms");
            // The failure is dated to when the limit ran out, so a late call does not delay the
            // LOADERR.
            LoadResult(quietFrom + cfg_.loaderQuietMs, false, "payload stalled");
        }
    }
}

// --- input -----------------------------------------------------------------------------------

void TaSim::Record(std::int64_t now, Received::Kind kind, std::string bytes) {
    // Commands and loader answers keep an entry each, because Commands lists them one by one. The
    // other kinds arrive as single bytes and are joined into one entry that keeps the time of its
    // first byte.
    const bool merge = kind != Received::Kind::Command && kind != Received::Kind::Loader;
    if (merge && !received_.empty() && received_.back().kind == kind) {
        received_.back().bytes += bytes;
        return;
    }
    received_.push_back({now, kind, std::move(bytes)});
}

void TaSim::Receive(std::int64_t now, std::string_view bytes) {
    // One byte at a time, since a byte can change mode_ and the next one must be read under the
    // new mode.
    for (char c : bytes) HandleByte(now, static_cast<std::uint8_t>(c));
}

void TaSim::HandleByte(std::int64_t now, std::uint8_t b) {
    Advance(now);
    const std::string one(1, static_cast<char>(b));
    // Bytes sent to an adapter that is restarting or unplugged are lost, but stay on record as
    // ignored.
    if (!Up(now) || Unplugged(now)) {
        Record(now, Received::Kind::Ignored, one);
        return;
    }
    switch (mode_) {
        case Mode::At:
            // CR alone ends a line. An LF behind it becomes the start of the next line, where
            // Strip removes it from the command while the raw text keeps it.
            if (b == '\r') {
                std::string raw = line_ + "\r";
                line_.clear();
                HandleLine(now, raw, Strip(raw));
            } else if (line_.size() < kMaxLine) {
                line_.push_back(static_cast<char>(b));
            }
            return;
        case Mode::Prompt:
        case Mode::Confirm:
            // Only a capital Y moves the loader on. Any other byte, CR included, is ignored and
            // the question stays open.
            if (b != 'Y') {
                Record(now, Received::Kind::Ignored, one);
                Note(now, "< (loader ignores) " + Escape(one));
                return;
            }
            Record(now, Received::Kind::Loader, one);
            Note(now, "< Y");
            if (mode_ == Mode::Prompt) {
                // The mode changes at once although the question is due later, so a second Y sent
                // before the question has appeared already starts the erase.
                mode_ = Mode::Confirm;
                const std::string name = cfg_.loaderName.empty() ? cfg_.productId : cfg_.loaderName;
                const std::int64_t t = now + cfg_.replyDelayMs + Extra(Step::Confirm);
                Reach(Step::Confirm, t);
                Emit(Step::Confirm, t, "\r\n" + name + " Version up Y/N");
            } else {
                mode_ = Mode::Erasing;
                // From here on the flash holds no whole firmware. What runs at the next power-on
                // is decided now: the firmware running now stays in the other area.
                const bool otherArea = cfg_.brokenFlash == Config::BrokenFlash::OtherArea ||
                                       (cfg_.brokenFlash == Config::BrokenFlash::Auto && cfg_.firmArea);
                // An adapter already running from its other area keeps falling back to it.
                if (flash_ == Memory::Firmware::Present || !otherArea)
                    brokenFlashVersion_ = otherArea ? version_ : cfg_.loaderVersion;
                // Set after the test above, which needs to know the state the flash was in before
                // this erase.
                flash_ = Memory::Firmware::Erased;
                const std::int64_t t = now + cfg_.replyDelayMs;
                Reach(Step::Erase, t);
                for (int i = 0; i < cfg_.eraseStars; ++i)
                    Emit(Step::Erase, t + static_cast<std::int64_t>(i) * cfg_.eraseStepMs, "*");
                // With t at 1000, 5 stars and 200 ms a step, the stars come at 1000 to 1800 and
                // the erase ends at 2000, plus any extra delay set for Step::Com.
                eraseDoneAt_ = t + static_cast<std::int64_t>(cfg_.eraseStars) * cfg_.eraseStepMs + Extra(Step::Com);
                Reach(Step::Com, eraseDoneAt_);
                Emit(Step::Com, eraseDoneAt_, cfg_.comText);
            }
            return;
        case Mode::Erasing:
            // Nothing may come while the flash is being erased.
            earlyBytes_ = true;
            Record(now, Received::Kind::Ignored, one);
            Note(now, "< (during the erase) " + Escape(one));
            return;
        case Mode::StartRecord:
            startRecord_.push_back(static_cast<char>(b));
            Record(now, Received::Kind::StartRecord, one);
            // The count of ten ends the record, not the CR, because the binary address and length
            // may contain a CR byte themselves.
            if (startRecord_.size() == 10) HandleStartRecord(now);
            return;
        case Mode::Payload:
            Record(now, Received::Kind::Payload, one);
            PayloadByte(now, b);
            return;
        case Mode::Loaded:
            // Reached only until the restart begins; after that the test for Up catches the bytes
            // and they are not counted.
            ++trailingBytes_;
            Record(now, Received::Kind::Ignored, one);
            return;
        case Mode::Dead:
            // The loader has failed and answers nothing more; Finished takes this mode as the end
            // of the run.
            Record(now, Received::Kind::Ignored, one);
            return;
    }
}

void TaSim::HandleLine(std::int64_t now, const std::string& raw, const std::string& cmd) {
    if (cmd.empty()) {
        // An empty command line gets no answer; its bytes belong to the next command.
        pendingRaw_ += raw;
        return;
    }
    // The bytes of empty lines stay in front: a lone CR followed by "AT&W" CR is kept as one text.
    // In the replay that whole text is compared with the expected line, so a stray CR shows as a
    // difference.
    const std::string full = pendingRaw_ + raw;
    pendingRaw_.clear();
    // The version asked again after the update, before any setting came back (its first reply
    // was not understood), is still the version question.
    // The listing asked for after the replay is a question, not a setting to store.
    if (replayMode_ && !(replay_.empty() && cmd == "AT\\I") && cmd != "AT&Vset") {
        // Every other line goes this way once the new version has been answered, even one that is
        // a question elsewhere.
        HandleReplay(now, full, cmd);
        return;
    }
    Record(now, Received::Kind::Command, full);
    Note(now, "< " + Escape(full));
    std::int64_t t = now + cfg_.replyDelayMs;
    // Sets the outer t to the reply's due time as well; AT%MLR uses it to start the restart just
    // after its OK.
    auto reply = [&](Step s, const std::string& bytes) {
        t = now + cfg_.replyDelayMs + Extra(s);
        Reach(s, t);
        Emit(s, t, bytes);
    };
    // A step whose first reply is "ERROR" CR LF: the command did nothing.
    auto refused = [&](Step s) {
        // True means that the ERROR is already queued and the caller must leave. Branches ask this
        // before they change any state, so a refused command has no effect.
        if (!RefuseOnce(s)) return false;
        reply(s, kError);
        return true;
    };
    if (cmd == "ATE0Q0V1\\Q3") {
        if (refused(Step::Start)) return;
        reply(Step::Start, kOk);
    } else if (cmd == "ATE0Q0V1") {
        // The same command opens the talk at three points: after the update, after the AT%MLR
        // restart, and at the beginning. updated_ is tested first because afterMlr_ stays set
        // through the update.
        const Step s = updated_ ? Step::Back : afterMlr_ ? Step::MlrBack : Step::Start;
        if (refused(s)) return;
        reply(s, kOk);
    } else if (cmd == "ATI3\\I1") {
        if (refused(Step::Ident)) return;
        // With identBareFirst this question gets a bare OK, and the identification is given only
        // to "AT\I1".
        reply(Step::Ident, cfg_.identBareFirst ? std::string(kOk) : IdentText());
    } else if (cmd == "AT\\I1") {
        if (refused(Step::Ident)) return;
        reply(Step::Ident, IdentText());
    } else if (cmd == "AT\\I") {
        if (updated_) {
            // Tested before replayMode_ is set, so a refused version question can be asked again
            // without being taken for a setting.
            if (refused(Step::NewVersion)) return;
            newVersionAsked_ = true;
            replayMode_ = true;  // from here on every line is a replayed setting
            reply(Step::NewVersion, VersionText(version_));
        } else {
            if (refused(Step::Version)) return;
            reply(Step::Version, VersionText(version_));
        }
    } else if (cmd == "AT&Vset" && settingsWritten_) {
        // Read back after settings were stored: what the adapter holds now.
        if (refused(Step::Readback)) return;
        reply(Step::Readback, ListingText() + kOk);
    } else if (cmd == "AT&Vset") {
        if (refused(Step::Listing)) return;
        const std::string listing = ListingText();
        // Only the listing sent before the update is kept, as it is what ExpectedReplay later
        // derives the replay from.
        if (!updated_) {
            listingAsked_ = true;
            listingSent_ = listing;
        }
        reply(Step::Listing, listing + kOk);
    } else if (cmd == "AT%MLR") {
        // mlrError refuses every time, while refused has already sent its own reply, hence the
        // second test below. With mlrError set, refused is not called at all.
        if (cfg_.mlrError || refused(Step::Mlr)) {
            if (cfg_.mlrError) reply(Step::Mlr, kError);
        } else {
            reply(Step::Mlr, kOk);
            GoDown(t + 1, cfg_.mlrRestartMs, false);
        }
    } else if (cmd == "AT&Vlup") {
        mode_ = Mode::Prompt;
        reply(Step::Prompt, cfg_.prompt);
    } else if (cmd == "AT&W" || cmd == "AT\\T99") {
        // Settings sent outside an update (a restore) are stored by "AT&W" as the replay's are.
        if (cmd == "AT&W" && !stored_.empty()) StoreSettings(now);
        reply(updated_ ? Step::Back : Step::Start, kOk);
    } else if (IsSettingCommand(cmd)) {
        // Only collected here; the setting counts as held once AT&W has run StoreSettings.
        stored_.push_back(cmd);
        reply(updated_ ? Step::Back : Step::Start, kOk);
    } else {
        reply(updated_ ? Step::Back : Step::Start, kError);
    }
}

// Takes one line of the replay: finds out whether it is new or a repeat, answers it, and collects
// or stores the setting if the answer was OK.
void TaSim::HandleReplay(std::int64_t now, const std::string& raw, const std::string& cmd) {
    Record(now, Received::Kind::Command, raw);
    Note(now, "< (replay) " + Escape(raw));
    std::size_t idx;
    if (!replay_.empty() && replay_.back().bytes == raw) {
        // Sent again: it got no answer, or the answer did not reach the utility whole.
        idx = replay_.size() - 1;
        // Only the line before is compared, and by its raw bytes; a repeat keeps its index, so a
        // refusal set for that line meets it again.
        ++replay_[idx].resends;
    } else {
        replay_.push_back({raw, Answer::None, 0});
        idx = replay_.size() - 1;
    }
    // Refused by position, by text, or because the adapter does not know the line.
    const bool refuse = cfg_.replayErrorAt.count(static_cast<int>(idx)) || cfg_.replayErrorText.count(cmd) ||
                        !KnownSetting(cmd);
    const std::int64_t t = now + cfg_.replyDelayMs + Extra(Step::Replay);
    Reach(Step::Replay, t);
    // When silence swallows the answer, the entry keeps the answer it had and the setting is not
    // taken; a line never answered is later reported as "not answered".
    if (!Emit(Step::Replay, t, refuse ? kError : kOk)) return;
    // Has to be read before the next line overwrites the answer.
    const bool takenBefore = replay_[idx].answer == Answer::Ok;
    replay_[idx].answer = refuse ? Answer::Error : Answer::Ok;
    if (refuse || takenBefore) return;  // a setting sent again is taken once
    if (cmd == "AT&W") {
        StoreSettings(now);
    } else if (cmd != "AT\\T99") {
        stored_.push_back(cmd);
    }
}

void TaSim::HandleStartRecord(std::int64_t now) {
    const auto* r = reinterpret_cast<const std::uint8_t*>(startRecord_.data());
    // The length is four bytes, highest first: 00 01 00 00 announces 65536, and 65540 bytes are
    // then expected. The record is "A", four address bytes, these four, and CR.
    const long announced = (static_cast<long>(r[5]) << 24) | (static_cast<long>(r[6]) << 16) |
                           (static_cast<long>(r[7]) << 8) | static_cast<long>(r[8]);
    char buf[96];
    std::snprintf(buf, sizeof buf, "start record: address %02X%02X%02X%02X, length %ld", r[1], r[2], r[3], r[4],
                  announced);
    Note(now, buf);
    if (r[0] != 'A' || r[9] != '\r') {
        LoadResult(now, false, "malformed start record");
        return;
    }
    // The length field leaves out the last 4 bytes of what follows, so the loader takes exactly
    // announced + 4 bytes. Counting is exact and immediate; waiting for a quiet line would make
    // every update slower and could take a pause of the sender for the end of the image.
    expectedLen_ = announced + 4;
    if (expectedLen_ > kMaxImage) {
        LoadResult(now, false, "announced length too large");
        return;
    }
    mode_ = Mode::Payload;
    // The wait for the first payload byte counts from the start record.
    lastPayloadAt_ = now;
    Reach(Step::Transfer, now);
    // PayloadByte first counts 1, so cutting the line before any payload byte has to happen here.
    if (cfg_.unplugAfterBytes == 0) unplugAt_ = now;
}

void TaSim::PayloadByte(std::int64_t now, std::uint8_t b) {
    payload_.push_back(b);
    if (flash_ == Memory::Firmware::Erased) flash_ = Memory::Firmware::Partial;
    lastPayloadAt_ = now;
    const long n = static_cast<long>(payload_.size());
    // CTS goes off after each full ctsBusyEvery bytes but not behind the last byte: with 512 and
    // 1100 expected bytes, after 512 and 1024.
    if (cfg_.ctsBusyEvery > 0 && n % cfg_.ctsBusyEvery == 0 && n < expectedLen_)
        ctsOffWindows_.emplace_back(now, now + cfg_.ctsBusyMs);
    // Half of 65540 is 32770; the minimum of 1 keeps a tiny image from giving 0, which the test
    // below would ignore.
    const long unplugAfter = cfg_.unplugAfterBytes == -2 ? std::max(1L, expectedLen_ / 2) : cfg_.unplugAfterBytes;
    if (unplugAfter > 0 && n == unplugAfter && unplugAt_ < 0) {
        unplugAt_ = now;
        Note(now, "line gone (unplugged) after " + std::to_string(n) + " payload bytes");
    }
    // Checked before the normal end, so a count equal to the full length still fails; the return
    // keeps a second result from being sent.
    if (cfg_.loadErrAfter >= 0 && n >= cfg_.loadErrAfter) {
        LoadResult(now, false, "fault after " + std::to_string(n) + " bytes");
        return;
    }
    if (n == expectedLen_) LoadResult(now, !cfg_.loadErr, cfg_.loadErr ? "fault" : "");
}

// Ends the load either way. Success books the restart into the new firmware; failure leaves the
// flash erased or partial and the loader dead.
void TaSim::LoadResult(std::int64_t now, bool ok, const std::string& why) {
    const std::int64_t t = now + cfg_.loadResultDelayMs + Extra(Step::LoadResult);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(PayloadCrc32()));
    Note(now, "payload: " + std::to_string(payload_.size()) + " bytes, crc32 " + buf);
    Reach(Step::LoadResult, t);
    if (ok) {
        // False when the reply was silenced: the update still goes through, and Problems reports
        // that LOADCOMP never came.
        loadCompSent_ = Emit(Step::LoadResult, t, "\r\nLOADCOMP\r\n");
        // Set before the restart, so that MemoryNow already gives the new version if the power
        // goes now.
        flash_ = Memory::Firmware::Loaded;
        mode_ = Mode::Loaded;
        updated_ = true;
        GoDown(t + 1, cfg_.restartMs, true);
    } else {
        Note(now, "loader fails: " + why);
        loadErrSent_ = Emit(Step::LoadResult, t, "\r\nLOADERR\r\n");
        mode_ = Mode::Dead;
    }
}

// --- texts -----------------------------------------------------------------------------------

std::string TaSim::IdentText() const {
    std::string s = "\r\n" + cfg_.modelLine + "\r\n\r\n" + cfg_.idWord + " " + cfg_.productId;
    if (!cfg_.idTail.empty()) s += " " + cfg_.idTail;
    s += "\r\n";
    // The same flag also decides, when brokenFlash is Auto, whether the other area takes over
    // after a failed load.
    if (cfg_.firmArea) s += "Firm area : 1\r\n";
    s += kOk;
    return s;
}

std::string TaSim::VersionText(const std::string& ver) const {
    return "\r\n" + ver + " " + cfg_.productId + " 2004/03/15\r\n" + kOk;
}

std::string TaSim::ListingText() const {
    // A copy, because the new firmware's own lines appear in the listing only; current_ must stay
    // what was stored.
    std::vector<std::string> lines = current_;
    // The new firmware's own settings, listed behind the others (also by an adapter that runs the
    // new firmware already).
    if (updated_ || version_ == cfg_.newVersion)
        for (const auto& l : cfg_.newSettings)
            if (std::find(current_.begin(), current_.end(), l) == current_.end()) lines.push_back(l);
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The header stands in front of each further page, never in front of the first: 7 lines at
        // 3 a page get it before the 4th and the 7th.
        if (cfg_.pageLines > 0 && i > 0 && i % static_cast<std::size_t>(cfg_.pageLines) == 0)
            s += cfg_.pageHeader + cfg_.listingLineEnd;
        s += lines[i] + cfg_.listingLineEnd;
    }
    return s;
}

// Replaces the held settings with the collected lines, after dropping or changing those the Config
// says the adapter does not take as sent. stored_ is not emptied, so a later AT&W writes the
// earlier lines again with the new ones.
void TaSim::StoreSettings(std::int64_t now) {
    auto startsWith = [](const std::string& l, const std::string& p) { return l.compare(0, p.size(), p) == 0; };
    // Built apart from current_, since the old value of an ignored setting is still looked up
    // there during the loop.
    std::vector<std::string> kept;
    for (const auto& line : stored_) {
        const auto ignored = std::find_if(cfg_.ignoreSettings.begin(), cfg_.ignoreSettings.end(),
                                          [&](const std::string& p) { return startsWith(line, p); });
        if (ignored != cfg_.ignoreSettings.end()) {
            // Not kept: the value it had stays, if it had one.
            const auto had = std::find_if(current_.begin(), current_.end(),
                                          [&](const std::string& l) { return startsWith(l, *ignored); });
            Note(now, "setting not kept: " + line + (had == current_.end() ? "" : ", still " + *had));
            if (had != current_.end()) kept.push_back(*had);
            continue;
        }
        // A pattern is a prefix and the value replaces all that follows it: pattern "ATS7=" with
        // value "60" turns "ATS7=90" into "ATS7=60". If several patterns match, the last one wins.
        std::string k = line;
        for (const auto& [pattern, value] : cfg_.clampSettings)
            if (startsWith(line, pattern)) k = pattern + value;
        if (k != line) Note(now, "setting kept as " + k + ", sent " + line);
        kept.push_back(k);
    }
    // The whole list is replaced, so a setting that was held but not sent again is gone.
    current_ = kept;
    // Keeps the lines as they were sent, so SettingsProblems can show what was dropped or changed
    // above.
    storedSent_ = stored_;
    settingsWritten_ = true;
    Note(now, "settings stored: " + std::to_string(current_.size()) + " lines");
}

// --- what was seen ---------------------------------------------------------------------------

std::string TaSim::AllReceived() const {
    std::string all;
    for (const auto& r : received_) all += r.bytes;
    // Adds the empty lines and the unfinished line not yet on record, in the order they arrived.
    return all + pendingRaw_ + line_;
}

std::vector<std::string> TaSim::Commands() const {
    std::vector<std::string> out;
    for (const auto& r : received_)
        if (r.kind == Received::Kind::Command || r.kind == Received::Kind::Loader) out.push_back(r.bytes);
    return out;
}

std::uint32_t TaSim::PayloadCrc32() const {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : payload_) {
        crc ^= b;
        // Subtracting the low bit from 0 gives all ones or all zeros, which applies the polynomial
        // only when that bit was set. The result is the common reflected CRC-32; an empty payload
        // gives 0.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Keeps only the pieces that start with "AT" once stripped, so page headers are not expected back.
// The raw bytes, with a leading LF, are kept for comparison.
std::vector<std::string> TaSim::ExpectedReplay(const std::string& listing) {
    std::vector<std::string> lines;
    for (auto& l : StoredPieces(listing))
        if (Strip(l).compare(0, 2, "AT") == 0) lines.push_back(std::move(l));
    return lines;
}

// Cuts the listing behind each CR, with the two closing commands appended. An LF therefore starts
// the next piece: "ATX4" CR LF "ATS0=1" CR LF gives "ATX4" CR, LF "ATS0=1" CR, LF "AT&W" CR and
// "AT\T99" CR.
std::vector<std::string> TaSim::StoredPieces(const std::string& listing) {
    std::vector<std::string> lines;
    // Nothing listed means nothing to replay, not even the closing commands.
    if (listing.empty()) return lines;
    std::string buf = listing + "AT&W\rAT\\T99\r";
    // The edits go by position in the buffer: "ATE1Q0V1X0" becomes "ATE0Q0V0X1". The 12 bytes
    // appended above make these positions exist for any listing.
    if (buf[3] == '1') buf[3] = '0';
    if (buf[7] == '1') buf[7] = '0';
    if (buf[9] == '0') buf[9] = '1';
    std::size_t from = 0;
    for (std::size_t i = 0; i < buf.size(); ++i)
        if (buf[i] == '\r') {
            lines.push_back(buf.substr(from, i - from + 1));
            from = i + 1;
        }
    return lines;
}

// Compares what arrived with what an update should send; an empty result means no difference was
// found. Expected address and payload are checked only if the Config gives them.
std::vector<std::string> TaSim::Problems() const {
    std::vector<std::string> p;
    if (!listingAsked_) p.push_back("the settings listing was never asked for");
    if (startRecord_.size() < 10) {
        p.push_back("no complete start record");
    } else {
        const auto* r = reinterpret_cast<const std::uint8_t*>(startRecord_.data());
        if (r[0] != 'A' || r[9] != '\r') p.push_back("malformed start record " + Escape(startRecord_));
        if (cfg_.expectedAddress && !std::equal(cfg_.expectedAddress->begin(), cfg_.expectedAddress->end(), r + 1))
            p.push_back("start address differs from the image's");
        const long announced = (static_cast<long>(r[5]) << 24) | (static_cast<long>(r[6]) << 16) |
                               (static_cast<long>(r[7]) << 8) | static_cast<long>(r[8]);
        if (static_cast<long>(payload_.size()) != announced + 4)
            p.push_back("start record announced " + std::to_string(announced) + " + 4 bytes, " +
                        std::to_string(payload_.size()) + " arrived");
    }
    if (cfg_.expectedPayload && payload_ != *cfg_.expectedPayload) {
        const auto& e = *cfg_.expectedPayload;
        std::size_t i = 0;
        while (i < e.size() && i < payload_.size() && e[i] == payload_[i]) ++i;
        // The index is the first differing byte, or the shorter length when one is the start of
        // the other: 100 matching bytes of 120 report byte 100.
        p.push_back("payload differs from the image at byte " + std::to_string(i) + " (received " +
                    std::to_string(payload_.size()) + " of " + std::to_string(e.size()) + " bytes)");
    }
    if (earlyBytes_) p.push_back("bytes arrived while the flash was being erased");
    if (trailingBytes_ > 0) p.push_back(std::to_string(trailingBytes_) + " bytes arrived behind the payload");
    if (loadErrSent_) p.push_back("the loader reported LOADERR");
    else if (!loadCompSent_) p.push_back("the loader never reported LOADCOMP");
    if (!newVersionAsked_) p.push_back("the new version was never asked for");
    const auto expected = ExpectedReplay(listingSent_);
    // Runs to the longer of the two lists to find both missing and extra lines, and stops at the
    // first difference, because one lost line would shift all that follow.
    for (std::size_t i = 0; i < std::max(expected.size(), replay_.size()); ++i) {
        if (i >= replay_.size()) {
            p.push_back("replay line " + std::to_string(i + 1) + " never arrived: " + Escape(expected[i]));
            break;
        }
        if (i >= expected.size()) {
            p.push_back("unexpected replay line " + std::to_string(i + 1) + ": " + Escape(replay_[i].bytes));
            break;
        }
        if (replay_[i].bytes != expected[i]) {
            p.push_back("replay line " + std::to_string(i + 1) + " is " + Escape(replay_[i].bytes) + ", expected " +
                        Escape(expected[i]));
            break;
        }
    }
    return p;
}

// A replayed line is known if it is in the edited listing, the configured settings or the factory
// settings. A setting of the new firmware that is in none of these is refused.
bool TaSim::KnownSetting(const std::string& cmd) const {
    if (cmd == "AT&W" || cmd == "AT\\T99") return true;
    for (const auto& l : ExpectedReplay(listingSent_))
        if (Strip(l) == cmd) return true;
    for (const auto& l : cfg_.settings)
        if (l == cmd) return true;
    for (const auto& l : cfg_.factorySettings)
        if (l == cmd) return true;
    return false;
}

// Adds to Problems how the adapter took the replay and what it holds at the end.
std::vector<std::string> TaSim::VerdictProblems() const {
    std::vector<std::string> p = Problems();
    for (std::size_t i = 0; i < replay_.size(); ++i) {
        if (replay_[i].answer == Answer::Ok) continue;
        p.push_back("replay line " + std::to_string(i + 1) + " " +
                    (replay_[i].answer == Answer::Error ? "refused" : "not answered") + ": " +
                    Escape(replay_[i].bytes));
    }
    const auto settings = SettingsProblems();
    p.insert(p.end(), settings.begin(), settings.end());
    // Both are needed: an adapter that ran the new version from the start has not been updated,
    // and updated_ is already set before the restart that changes version_.
    if (version_ != cfg_.newVersion || !updated_) p.push_back("the adapter does not run the new firmware");
    return p;
}

// Gives one message or none. What the settings should be depends on the run: the replayed listing
// after an update, the lines sent before AT&W otherwise.
std::vector<std::string> TaSim::SettingsProblems() const {
    std::vector<std::string> want;
    std::string what;
    if (updated_ && listingAsked_) {
        // Its own settings back (first line edited), or, with nothing to replay, its factory
        // settings.
        what = "the settings it held before the update";
        if (listingSent_.empty()) {
            want = cfg_.factorySettings;
        } else {
            for (const auto& l : ExpectedReplay(listingSent_)) {
                const std::string c = Strip(l);
                // The closing commands are part of the replay but are no settings, so they are
                // never held.
                if (c != "AT&W" && c != "AT\\T99") want.push_back(c);
            }
        }
    } else if (settingsWritten_) {
        what = "the settings stored with AT&W as they were sent";
        want = storedSent_;
    } else {
        // Neither an update with a listing nor an AT&W took place, so there is nothing to compare.
        return {};
    }
    // The order of the lines counts too; that case is named separately below.
    if (current_ == want) return {};
    std::string lost, extra;
    for (const auto& l : want)
        if (std::find(current_.begin(), current_.end(), l) == current_.end()) lost += (lost.empty() ? "" : " | ") + Escape(l);
    for (const auto& l : current_)
        if (std::find(want.begin(), want.end(), l) == want.end()) extra += (extra.empty() ? "" : " | ") + Escape(l);
    std::string d = "the adapter's settings differ from " + what + ":";
    if (!lost.empty()) d += " not held " + lost + ";";
    if (!extra.empty()) d += " held instead " + extra + ";";
    if (lost.empty() && extra.empty()) d += " the same lines in another order;";
    // One of the three parts above has been added, each ending in ";", so this removes just the
    // last separator.
    d.pop_back();
    return {d};
}

// Says whether the exchange is over, not whether it went well: a failed load ends it, and so does
// a last replay line that was refused.
bool TaSim::Finished() const {
    if (mode_ == Mode::Dead) return true;
    if (!newVersionAsked_) return false;
    const auto expected = ExpectedReplay(listingSent_);
    if (expected.empty()) return true;
    // An expected replay that is not empty makes the size test fail on an empty replay_, so back()
    // always has an entry.
    return replay_.size() >= expected.size() && replay_.back().answer != Answer::None;
}

// Makes bytes readable in logs and messages: CR becomes <CR> and 0x7F becomes <7F>. The loop
// variable is unsigned so that bytes from 0x80 on print as two digits and fit the buffer.
std::string TaSim::Escape(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "<CR>";
        else if (c == '\n') out += "<LF>";
        else if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace tasim
