#pragma once
// What the command line reports, each kind defined once: a command builds a small value, and
// Present() says it both ways, as the text for people (and on which of Output's channels it
// goes) and as the --json event(s). The Presenter hands both to Output, which keeps its rules on
// which form goes out and where (--quiet, --json, a terminal, a port's prefix in a gang): with
// --json the text is left out, without it the events.
//
// What a run says as it goes (its stages, the backup, notices, the settings read back, its end)
// is here too, built by the run's view (cli/CliView.h); the progress line redrawn in place and
// the questions' prompts are the view's own.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "cli/Probe.h"
#include "diagnose/Diagnose.h"
#include "serial/PortList.h"
#include "update/Run.h"

namespace verup::cli {

// One report in both forms.
struct Report {
    // Output's channels for people, and the program's own fault, which goes to standard error
    // whatever the format (a failure the run could not say in its own words).
    enum class To { Info, Result, Error, Fault };
    struct Text {
        To to;
        std::string text;
    };
    struct Event {
        nlohmann::json event;
        bool always = false;  // kept with --quiet
    };
    std::vector<Text> text;
    std::vector<Event> events;
};

// identify: the adapter that answered.
struct IdentifiedAdapter {
    std::string port;
    std::string product;
    std::string version;
    int firmwareAreas = 1;
};

// check-image: the header as the update reads it. The fields are the file's bytes as they stand
// (BytesToDisplay); the text for people shows them escaped where they are not text.
struct ImageSummary {
    std::string path;
    std::string version;
    std::string product;
    std::string address;      // the start address's four bytes in hexadecimal
    std::string addressText;  // the header's characters the address was taken from
    std::int32_t payloadBytes = 0;
    std::uint32_t announced = 0;   // the length the loader is told
    std::string announcedBytes;    // its four bytes in hexadecimal
    std::string sha256;            // of the whole file
    std::string checkedAgainst;    // the digest list it matched; empty: none names it
};
// check-image: why the file cannot be used.
struct ImageRefusal {
    std::string path;
    std::string why;
};

// list-ports: the offered ports as the system describes them.
struct PortListing {
    std::vector<std::string> ports;
    std::vector<PortDescription> described;
};
// The trial of the ports: one port tried (said as it is known), the round's ports tried and the
// ones taken, the one port taken (--port auto), the ports taken (--port all).
struct PortTried {
    std::string port;
    std::string why;
};
struct PortsTried {
    std::vector<Probe> probes;
    std::vector<std::string> found;
    bool always = false;  // kept with --quiet (the round ends the command)
};
struct PortTaken {
    std::string port;
};
struct PortsTaken {
    std::vector<std::string> ports;
};

// An error said in the program's words (on standard error, or a message event), without an end.
struct ErrorMessage {
    std::string text;
};
// A command that ends before any port is opened (a refusal, or a wrong command line): the error
// and the result event. `outcome` is RunOutcomeName's word, or "usage".
struct Refusal {
    std::string text;
    std::string outcome;
    int status = 0;
};
// What a run left: its log, and the result event with what the run left behind.
struct RunResult {
    RunOutcome outcome = RunOutcome::None;
    int status = 0;
    std::string log;           // the run log's file, empty when it holds nothing
    std::string backup;        // the settings backup written
    std::string settingsFrom;  // saved settings that went back over the adapter's own
    int verified = -1;         // settings lines read back and held after the replay
    std::vector<std::string> notReplayed{};  // lines of the listing that are not commands, not sent
    std::string imageSha256{};          // an update's image: its SHA-256
    std::string imageCheckedAgainst{};  // and the digest list it matched (empty: not checked)
};
// The run log's file, named (one port of several, whose end is the summary's).
struct LogWritten {
    std::string log;
};
// The run log could not be written (said once per run).
struct LogWarning {
    std::string text;
};
// Ctrl-C refused while the adapter cannot be left.
struct InterruptRefused {
    std::string text;
};
// Ctrl-C with several ports: the ports that go on until they can stop.
struct WaitingFor {
    std::vector<std::string> ports;
};

// status: the journals that cannot be read ("path: why"), and the unfinished updates.
struct UnfinishedRuns {
    struct Entry {
        UnfinishedRun run;
        std::string stage;    // its stage id
        std::string problem;  // why its settings are not offered; empty: they are
    };
    std::vector<std::string> unreadable;
    std::vector<Entry> runs;
};

// status --close: the record closed, and the settings backup it named (which stays).
struct JournalClosed {
    std::string journal;
    std::string backup;
    bool backupExists = false;
};

// doctor: each port's findings, and whether a port was named (then its line was checked).
struct DoctorFindings {
    struct PortFindings {
        std::string port;
        std::vector<diagnose::Finding> findings;
    };
    std::vector<PortFindings> ports;
    bool portNamed = false;
    bool interrupted = false;  // Ctrl-C during the line check: nothing can be said of the whole
    bool Problem() const;
};

// Several adapters: each port's line of the table and its summary entry.
// Why a port of several was never started (--canary, --max-failures, Ctrl-C): it was not
// opened, nothing was sent to it.
enum class NotStarted { No, CanaryFailed, MaxFailures, Interrupted };
// Its name in the JSON ("canary-failed", "max-failures", "interrupted").
const char* NotStartedName(NotStarted why);

// The ports held back, said when the gang decides it (the same line ends the summary).
struct PortsHeld {
    NotStarted why = NotStarted::No;
    std::vector<std::string> ports;
    int maxFailures = 0;
};
// Every port of the canary ended done: the others start now.
struct CanaryDone {
    std::vector<std::string> canary;
    std::vector<std::string> next;
};

struct GangSummary {
    struct Row {
        std::string port;
        std::string product;
        std::string oldVersion;  // empty: not known
        std::string newVersion;  // empty: the run ended before the question
        RunOutcome outcome = RunOutcome::None;
        int status = 0;
        long long seconds = 0;
        std::string backup;
        int verified = -1;
        std::string log;
        std::string imageSha256{};
        std::string imageCheckedAgainst{};
        NotStarted notStarted = NotStarted::No;  // not No: never started (no status of its own)
    };
    std::vector<Row> rows;
    // The staging asked for (0: not given).
    int canary = 0;
    int maxFailures = 0;
    int jobs = 0;
    // The whole update's exit status: every port done 0, only Ctrl-C 130 (a port not started
    // because of it included), else kExitSomeFailed (a port not started is not a success).
    int Status() const;
};

// An exception that ended the program.
struct InternalError {
    std::string what;
};

// What a run says as it goes (the run's view, cli/CliView.h, builds these).
// A stage begun: its event, and for people its line where `line` (a stage whose caption and
// message differ from the last one's, in a view that prints stage lines).
struct StageBegun {
    std::string id;
    std::string caption;
    std::string message;
    bool waiting = false;  // the adapter restarts: "しばらくお待ち下さい。" follows the message
    bool line = true;
};
// The settings backup the run wrote.
struct BackupSaved {
    std::string path;
};
// Information that needs no answer.
struct RunNotice {
    std::string text;
};
// The settings read back after the replay; all held is said for people too (the lines that
// differ come with the failure's message).
struct SettingsReadBack {
    SettingsCheckReport report;
};
// The run's message at its end, with its caption (the windows' box).
struct RunMessage {
    std::string caption;
    std::string text;
    bool error = true;
};

Report Present(const IdentifiedAdapter& value);
Report Present(const ImageSummary& value);
Report Present(const ImageRefusal& value);
Report Present(const PortListing& value);
Report Present(const PortTried& value);
Report Present(const PortsTried& value);
Report Present(const PortTaken& value);
Report Present(const PortsTaken& value);
Report Present(const ErrorMessage& value);
Report Present(const Refusal& value);
Report Present(const RunResult& value);
Report Present(const LogWritten& value);
Report Present(const LogWarning& value);
Report Present(const InterruptRefused& value);
Report Present(const WaitingFor& value);
Report Present(const UnfinishedRuns& value);
Report Present(const JournalClosed& value);
Report Present(const DoctorFindings& value);
Report Present(const GangSummary& value);
Report Present(const PortsHeld& value);
Report Present(const CanaryDone& value);
Report Present(const InternalError& value);
Report Present(const StageBegun& value);
Report Present(const BackupSaved& value);
Report Present(const RunNotice& value);
Report Present(const SettingsReadBack& value);
Report Present(const RunMessage& value);

// The words for how a run ended (the table of several ports).
const char* ResultText(RunOutcome outcome, int status);

class Presenter {
public:
    explicit Presenter(Output& out) : out_(out) {}

    // One report, in the form Output lets out.
    template <class Value>
    void Show(const Value& value) {
        Say(Present(value));
    }
    void Say(const Report& report);

    // A refusal before any port is opened; returns its exit status.
    int Refuse(const std::string& text, RunOutcome outcome, int status);
    // A wrong command line; returns kExitUsage.
    int UsageError(const std::string& text);

private:
    Output& out_;
};

}  // namespace verup::cli
