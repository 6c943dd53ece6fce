#pragma once
// A terminal adapter in software: its AT command mode (identification, version, settings listing,
// restart, settings replay) and its firmware loader (prompt, confirmation, erase, start record,
// payload, LOADCOMP/LOADERR, restart with the new version), on a clock that the caller supplies.
//
// The simulator never reads a clock itself: every call carries "now" in milliseconds. Bytes the
// utility writes go in with Receive(); replies come out of Take() once their moment has come.
// Every reply, delay and fault is part of the Config, so a test can play a well-behaved adapter
// or a broken one. Everything received is kept, and UpdateComplete() judges whether what the
// adapter saw was a whole, correct update.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tasim {

// Points of the dialogue in the order an update passes them. Faults are tied to them ("silent
// from the erase on", "unplugged when the transfer starts"), and every reply is labelled with the
// step it belongs to.
enum class Step {
    Start,       // reply to "ATE0Q0V1\Q3" CR (and to "ATE0Q0V1" CR before any restart)
    Ident,       // identification, "ATI3\I1" CR / "AT\I1" CR
    Version,     // "AT\I" CR before the update
    Listing,     // "AT&Vset" CR
    Mlr,         // "AT%MLR" CR
    MlrBack,     // "ATE0Q0V1" CR answered after the restart that "AT%MLR" caused
    Prompt,      // "Version up? Y/N"
    Confirm,     // the loader names the product
    Erase,       // the asterisks
    Com,         // "COM": ready for the start record
    Transfer,    // the start record has arrived; payload flowing
    LoadResult,  // "LOADCOMP" or "LOADERR"
    Back,        // "ATE0Q0V1" CR answered after the update's restart (and the start-up banner)
    NewVersion,  // "AT\I" CR after the update
    Replay,      // answers to the replayed settings lines
    Readback,    // "AT&Vset" CR once settings were stored with "AT&W" (the listing read back)
    Never,
};
const char* StepName(Step s);
std::optional<Step> StepFromName(std::string_view name);

enum class Answer { None, Ok, Error };

// What the adapter keeps across a power cycle: its flash (whole, being erased, partly written, or
// just written by the loader and not yet started), the version it runs at power-on, and the
// settings it holds (the lines of its settings listing).
struct Memory {
    enum class Firmware {
        Present,  // a whole firmware; `version` is its version
        Erased,   // the erase has started, nothing written yet
        Partial,  // part of an image written
        Loaded,   // a whole image written by the loader (LOADCOMP), not yet started
    };
    Firmware firmware = Firmware::Present;
    // Present, Loaded: the firmware's version. Erased, Partial: what the adapter runs instead at
    // power-on (Config::brokenFlash): the other area's version, or the loader's.
    std::string version;
    std::vector<std::string> settings;

    bool operator==(const Memory& o) const {
        return firmware == o.firmware && version == o.version && settings == o.settings;
    }
    bool operator!=(const Memory& o) const { return !(*this == o); }
};
const char* FirmwareName(Memory::Firmware f);

// The text form of a Memory (the ta-sim --state file), one "key=value" line each, LF line ends:
//
//   # comment lines and empty lines are allowed
//   firmware=present            (present, erased, partial or loaded)
//   version=2.11
//   settings=ATE1M1Q1V0X4       (one line per setting, in listing order; none for an empty listing)
//   end                         (always the last line: a file cut short has none)
//
// Values are taken as they stand, from behind the first "=" to the line end; they are printable
// ASCII (0x20 to 0x7E).
std::string MemoryText(const Memory& m);
// Reads MemoryText's form into out. Returns why the text is not one (naming the line), empty when
// it is.
std::string ParseMemory(const std::string& text, Memory& out);

struct Config {
    // --- identity ----------------------------------------------------------------------------
    std::string productId = "RV230";
    std::string modelLine = "ISDN TERMINAL ADAPTER";
    std::string idWord = "Product";             // the word in front of the product ID
    std::string idTail = "(C)2004";             // text behind the product ID on its line
    bool firmArea = false;                      // the identification holds "Firm area : 1"
    // What the adapter runs at its next power-on when its flash was erased and not completely
    // written: the other firmware area, which still holds the firmware it ran before the erase
    // (and reports that version), or the loader alone (reporting loaderVersion). Auto: the other
    // area for an adapter with two (firmArea), the loader otherwise.
    enum class BrokenFlash { Auto, OtherArea, LoaderOnly };
    BrokenFlash brokenFlash = BrokenFlash::Auto;
    std::string loaderVersion = "0.00";
    bool identBareFirst = false;                // "ATI3\I1" CR gets a bare OK; "AT\I1" CR the ID
    std::string version = "2.10";               // reported before the update (4 characters)
    std::string newVersion = "2.11";            // reported after the update
    // Settings listing (each line is sent followed by CR LF), and what the adapter holds after
    // the new firmware has started.
    std::vector<std::string> settings = {"ATE1M1Q1V0X4", "ATS0=1", "AT&D2"};
    std::vector<std::string> factorySettings = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"};
    std::string listingLineEnd = "\r\n";       // behind every line of the listing ("\r" for CR only)
    // A page header the listing shows behind every pageLines lines (0: none): a line that is not
    // a command, never a setting; it is listed again in the listing read back.
    std::string pageHeader;
    int pageLines = 0;

    // --- timing (ms) -------------------------------------------------------------------------
    int replyDelayMs = 20;
    std::map<Step, int> extraDelayMs;           // added to the delay of these steps' replies
    int mlrRestartMs = 4000;     // silent after "AT%MLR" CR has been answered
    int restartMs = 8000;        // silent after LOADCOMP
    int eraseStars = 8;
    int eraseStepMs = 300;       // one asterisk every so often, "COM" one step after the last
    int loadResultDelayMs = 100; // from the last payload byte to LOADCOMP
    // A loader that has received a start record but then no byte for this long gives up with
    // LOADERR, instead of waiting for ever for bytes that will not come.
    int loaderQuietMs = 10000;

    // --- loader texts --------------------------------------------------------------------------
    std::string prompt = "\r\nVersion up? Y/N";
    std::string loaderName;      // the product the loader names; empty: productId (or "RV118")
    std::string comText = "\r\nCOM\r\n";
    std::string banner;          // start-up banner sent when the adapter comes back from a restart
    // A late reply to an earlier run, already waiting in the line when the utility opens it (the
    // ta-sim program writes it into its pseudo-terminal before it prints the device's path).
    std::string staleReply;

    // --- CTS ---------------------------------------------------------------------------------
    struct CtsOff {
        Step step;               // the window starts this long after the step is reached
        int afterMs = 0;
        int durationMs = -1;     // -1: for good
    };
    std::vector<CtsOff> ctsOff;
    // Receive buffer "busy": after every ctsBusyEvery payload bytes CTS goes off for ctsBusyMs.
    int ctsBusyEvery = 0;
    int ctsBusyMs = 0;

    // --- faults ------------------------------------------------------------------------------
    Step silenceFrom = Step::Never;             // no reply from this step on
    // Bytes sent just before a step's reply, the first time the step is reached (asked again,
    // the adapter answers cleanly).
    std::vector<std::pair<Step, std::string>> noiseBefore;
    std::vector<std::pair<std::int64_t, std::string>> noiseAt; // bytes sent at a moment
    struct NoiseAfter {
        Step step;               // the first time this step is reached ...
        int afterMs = 0;         // ... this much later
        std::string bytes;
    };
    std::vector<NoiseAfter> noiseAfter;
    std::set<Step> split;                       // replies of these steps come in two parts
    int splitGapMs = 250;
    struct SplitAt {
        Step step;               // every reply of this step is cut ...
        double at = 0.5;         // ... at this fraction of its length (at least one byte each side)
        int gapMs = 250;         // ... and its rest follows this much later
    };
    std::vector<SplitAt> splits;
    std::set<Step> errorOnce;                   // the first reply of these steps is "ERROR" CR LF
    bool mlrError = false;                      // "AT%MLR" CR answered "ERROR" CR LF
    bool loadErr = false;                       // LOADERR instead of LOADCOMP
    long loadErrAfter = -1;                     // LOADERR as soon as this many payload bytes came
    Step unplugAt = Step::Never;                // the line is gone from this step on
    int unplugDelayMs = 0;                      // ... this long after the step is reached
    long unplugAfterBytes = -1;                 // ... or after this many payload bytes (-2: half)
    std::set<int> replayErrorAt;                // replayed lines (0-based) answered "ERROR" CR LF
    std::set<std::string> replayErrorText;      // ... or these commands (without LF and CR)
    // Settings answered "OK" and not kept as sent: a line that starts with one of ignoreSettings
    // is not kept (the adapter keeps the value it had, or none); one that starts with the first
    // of a clampSettings pair is kept as that prefix followed by the second.
    std::vector<std::string> ignoreSettings;
    std::vector<std::pair<std::string, std::string>> clampSettings;
    // Lines the new firmware lists behind its settings (a setting the old one did not have), once
    // it runs: after the update, or from the start when `version` is already `newVersion`.
    std::vector<std::string> newSettings;

    // --- what a correct update looks like ------------------------------------------------------
    std::optional<std::vector<std::uint8_t>> expectedPayload;  // the image file behind offset 24
    std::optional<std::vector<std::uint8_t>> expectedAddress;  // the 4 start-address bytes
};

// Applies one "--fault" text of the ta-sim program: silence-from=STEP, noise=STEP, split=STEP,
// replay-error=N (1-based), replay-error-text=CMD, loaderr[=BYTES], mlr-error,
// hangup-during-transfer[=BYTES], unplug-at=STEP, cts-off-ms=MS, cts-busy=N:MS, banner[=TEXT],
// stale-reply[=TEXT] ("\r" and "\n" in TEXT are CR and LF), error-once=STEP.
// Returns an error text, empty on success.
std::string ApplyFault(Config& cfg, const std::string& fault);

class TaSim {
public:
    enum class Mode { At, Prompt, Confirm, Erasing, StartRecord, Payload, Loaded, Dead };

    struct Received {
        enum class Kind { Command, Loader, StartRecord, Payload, Ignored };
        std::int64_t at;
        Kind kind;
        std::string bytes;
    };
    struct ReplayLine {
        std::string bytes;       // as received, leading LF and closing CR included
        Answer answer = Answer::None;
        int resends = 0;         // the same line again after it got no answer
    };

    explicit TaSim(Config cfg = {});

    const Config& config() const { return cfg_; }
    Config& config() { return cfg_; }

    // --- what survives a power cycle ---------------------------------------------------------
    // Starts the adapter from what a power cycle left, before anything has been received: a
    // whole firmware with its version and settings; a firmware just loaded and never started
    // with its version and the factory settings (its first start sets them); a flash erased or
    // partly written with the version stored for that case and the factory settings.
    void PowerOn(const Memory& m);
    // What the adapter would keep if its power went now.
    Memory MemoryNow() const;

    // --- the line ------------------------------------------------------------------------------
    void Receive(std::int64_t now, std::string_view bytes);
    // Lets time pass: restarts end, the erase ends, a stalled transfer gives up.
    void Advance(std::int64_t now);
    // Reply bytes due by now.
    std::size_t Available(std::int64_t now);
    std::string Take(std::int64_t now, std::size_t max = static_cast<std::size_t>(-1));
    // Drops reply bytes due by now (they went out while nobody listened).
    void DropDue(std::int64_t now);
    // Moment the next reply byte is due, or -1.
    std::int64_t NextDue() const;
    bool Cts(std::int64_t now) const;
    bool Up(std::int64_t now) const;
    bool Unplugged(std::int64_t now) const { return unplugAt_ >= 0 && now >= unplugAt_; }
    Mode mode() const { return mode_; }

    // --- what the adapter saw ----------------------------------------------------------------
    const std::vector<Received>& Log() const { return received_; }
    // Every byte received, in order, whether the adapter listened or not.
    std::string AllReceived() const;
    // The AT command lines (raw: leading CR or LF and closing CR included) and the loader's "Y"
    // answers, in order; neither the start record nor the payload.
    std::vector<std::string> Commands() const;
    const std::string& StartRecord() const { return startRecord_; }
    const std::vector<std::uint8_t>& Payload() const { return payload_; }
    std::uint32_t PayloadCrc32() const;
    const std::vector<ReplayLine>& Replayed() const { return replay_; }
    // The listing as the adapter sent it to "AT&Vset" CR (everything before CR LF "OK" CR LF).
    const std::string& ListingSent() const { return listingSent_; }
    // Noise went out between the first and the last byte of the listing reply: the listing the
    // utility received is not the adapter's.
    bool NoiseInsideListing() const;
    // The adapter's settings now: the factory ones after the update, then what the replay
    // stored with "AT&W" CR.
    const std::vector<std::string>& CurrentSettings() const { return current_; }
    std::string CurrentVersion() const { return version_; }
    bool LoadCompSent() const { return loadCompSent_; }
    bool LoadErrSent() const { return loadErrSent_; }
    bool Updated() const { return updated_; }
    int Restarts() const { return restarts_; }

    // The listing as a correct utility keeps it for the replay: the listing with the closing
    // commands "AT&W" CR "AT\T99" CR behind it, the digits at offsets 3, 7 and 9 set to E0, Q0,
    // V1, cut behind every CR. Empty for an empty listing.
    static std::vector<std::string> StoredPieces(const std::string& listing);
    // The lines a correct utility replays for a listing: StoredPieces less those that are not
    // commands (a page header, a blank line: after their LF and CR, no "AT" first).
    static std::vector<std::string> ExpectedReplay(const std::string& listing);

    // How the settings the adapter holds now differ from the ones it should hold: after an update,
    // those it held before (its listing's command lines, the first as the replay edits it; the
    // new firmware's new settings aside); after settings sent outside an update, those stored
    // with "AT&W" as they were sent. Each difference named by its line. Empty when they are the
    // same, or when nothing was to be held yet.
    std::vector<std::string> SettingsProblems() const;

    // What the utility did wrong; empty when it did its part right (the adapter may still have
    // refused a settings line).
    std::vector<std::string> Problems() const;
    bool UpdateComplete() const { return Problems().empty(); }
    // Why the adapter does not hold the image and its own settings; empty when the update is
    // complete and correct: the payload it holds equals the image behind its header, the new
    // version was confirmed, and every setting came back in order and was taken.
    std::vector<std::string> VerdictProblems() const;
    bool CompleteAndCorrect() const { return VerdictProblems().empty(); }
    // The exchange is over: the replay has been answered to its last line (or there was nothing
    // to replay and the new version has been reported), or the loader gave up.
    bool Finished() const;

    // Human-readable record of the exchange, one line per event ("t=1234 < ATI3\I1<CR>").
    const std::vector<std::string>& Events() const { return events_; }
    std::function<void(const std::string&)> onEvent;

    static std::string Escape(std::string_view bytes);

private:
    struct Out {
        std::int64_t due;
        std::string bytes;
    };

    void HandleByte(std::int64_t now, std::uint8_t b);
    void HandleLine(std::int64_t now, const std::string& raw, const std::string& cmd);
    void HandleReplay(std::int64_t now, const std::string& raw, const std::string& cmd);
    void HandleStartRecord(std::int64_t now);
    void PayloadByte(std::int64_t now, std::uint8_t b);
    void LoadResult(std::int64_t now, bool ok, const std::string& why);
    void GoDown(std::int64_t from, int ms, bool afterUpdate);

    int Extra(Step s) const;
    // Whether this step's reply is the one "ERROR" CR LF the config asks for (counted as sent).
    bool RefuseOnce(Step s);
    // Marks a step as reached at a moment: its CTS windows and its unplug fault take effect.
    void Reach(Step s, std::int64_t at);
    // Schedules a step's reply (dropped when the step is silenced, split when asked to); returns
    // whether it goes out.
    bool Emit(Step s, std::int64_t at, const std::string& bytes);
    void Schedule(std::int64_t at, const std::string& bytes);
    void Note(std::int64_t now, const std::string& text);
    void Record(std::int64_t now, Received::Kind kind, std::string bytes);

    // Commands the adapter takes in the replay: the lines of its own listing (first line
    // edited), its factory settings, "AT&W" and "AT\T99". It refuses anything else with ERROR.
    bool KnownSetting(const std::string& cmd) const;
    std::string IdentText() const;
    std::string VersionText(const std::string& ver) const;
    std::string ListingText() const;
    // "AT&W": what was sent since is stored, less the settings the adapter does not keep.
    void StoreSettings(std::int64_t now);

    Config cfg_;
    Mode mode_ = Mode::At;
    std::vector<Out> out_;
    std::set<Step> reached_;                     // steps reached at least once
    std::vector<std::int64_t> noiseTimes_;       // when noise went out
    std::int64_t listingFirst_ = -1, listingLast_ = -1;  // the listing reply's first and last part
    std::set<Step> errorsSent_;
    std::vector<std::pair<std::int64_t, std::int64_t>> ctsOffWindows_;  // [from, to), to -1 = for good
    std::int64_t downFrom_ = -1, upAt_ = -1;
    bool downAfterUpdate_ = false;
    bool pendingUp_ = false;
    std::int64_t unplugAt_ = -1;
    std::int64_t eraseDoneAt_ = -1;
    std::int64_t lastPayloadAt_ = 0;
    std::int64_t lastCtsCheck_ = 0;
    long expectedLen_ = 0;
    bool afterMlr_ = false;
    bool updated_ = false;
    bool replayMode_ = false;
    bool newVersionAsked_ = false;
    bool loadCompSent_ = false;
    bool loadErrSent_ = false;
    bool listingAsked_ = false;
    bool settingsWritten_ = false;      // "AT&W" stored settings: "AT&Vset" is the read-back
    bool earlyBytes_ = false;
    long trailingBytes_ = 0;
    int restarts_ = 0;
    std::string version_;
    std::vector<std::string> current_;
    Memory::Firmware flash_ = Memory::Firmware::Present;
    std::string brokenFlashVersion_;    // what runs at power-on while the flash is not whole
    std::vector<std::string> stored_;   // replayed settings not yet written with AT&W
    std::vector<std::string> storedSent_;  // what the last "AT&W" stored, as it was sent
    std::string line_;                  // AT command being received
    std::string pendingRaw_;            // empty lines in front of the next command
    std::string startRecord_;
    std::vector<std::uint8_t> payload_;
    std::string listingSent_;
    std::vector<ReplayLine> replay_;
    std::vector<Received> received_;
    std::vector<std::string> events_;
};

}  // namespace tasim
