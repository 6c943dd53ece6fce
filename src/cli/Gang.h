#pragma once
// Several adapters updated at once, one run per port on one real-time loop: each port has its
// own engine, timers, port, view, backup and log; the version question is asked once for all;
// Ctrl-C stops what can stop; at the end a table (and with --json a summary event) gives each
// port's outcome.
//
// Staged starts: with --canary N the first N ports run first and the others start only once all
// N ended done; with --jobs N at most N run at once, the next starting as one ends; with
// --max-failures N no further port starts once N have failed; after Ctrl-C none starts. A port
// held back is never opened (no session is made for it); the summary names it and why.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/Presenter.h"
#include "cli/RealTimeLoop.h"
#include "cli/Session.h"

namespace verup::cli {

class Gang {
public:
    // `options.port.ports`: two or more devices, or "all" alone (every offered port whose adapter
    // names the image's product). --settings as for one port; without it, on a terminal each
    // port's question about its unfinished update is asked in turn behind the port's name.
    Gang(Output& out, const UpdateOptions& options);
    Gang(const Gang&) = delete;
    Gang& operator=(const Gang&) = delete;

    // The whole update of every port; the exit status (kExitSomeFailed when not every port was
    // updated, each port's own status in the table).
    int Run();

private:
    using Clock = std::chrono::steady_clock;
    // One port of several: its own output (lines behind the port's name), its own run.
    struct Member {
        std::string port;
        std::unique_ptr<Output> out;
        std::unique_ptr<Session> session;  // made when the port is started (Launch), never before
        bool waitsForAnswer = false;  // its question is waiting for the one question for all
        // Its question about an unfinished update, waiting for its turn on the terminal.
        std::optional<verup::Question> previous;
        bool ended = false;
        Clock::time_point started{};
        Clock::time_point finished{};
        int status = kExitInternal;
    };

    // --canary, --max-failures and --jobs against the ports: kExitDone, or kExitUsage once said.
    int CheckStaging();
    // Makes the port's run and starts it.
    void Start(Member& m);
    // Starts the ports that may start now, in the order given, as far as the canary, the bound
    // and the failures let; once a port is held back, holds back every port not started and says
    // so (held_).
    void Launch();
    void Hold(NotStarted why);
    // A port started that ended with 完了 or as already current: a good canary.
    static bool Good(const Member& m);
    static bool Running(const Member& m);
    // "all": the ports whose adapters name the image's product. kExitDone, or the refusal's status.
    int TakeAll(const std::string& product);
    // The one question for all, asked once every run has either reached it or ended.
    void Question();
    // The ports' questions about their unfinished updates, one at a time on the terminal; true
    // while one is asked.
    bool PreviousQuestions();
    // Ctrl-C: each run takes it as its own "中止"; the program says which ones it waits for.
    void Interrupt();
    void Idle();
    std::string ResultOf(const Member& m) const;
    // The end: the table for people, the summary event, the result.
    int Summary();

    Output& out_;
    UpdateOptions options_;
    std::vector<std::string> ports_;
    RealTimeLoop loop_;
    std::vector<Member> members_;
    bool block_ = false;  // the ports' block drawn in place on a terminal
    bool asking_ = false;
    int askingPrevious_ = -1;  // the member whose question about an unfinished update is asked
    console::LineReader reader_;
    int portWidth_ = 0;
    Clock::time_point drawn_{};
    std::shared_ptr<JournalClaims> claims_;
    ImageTrust trust_;
    NotStarted held_ = NotStarted::No;  // why the ports not started are held back
    bool canarySaid_ = false;
};

}  // namespace verup::cli
