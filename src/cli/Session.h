#pragma once
// One run of the engine on the real port with the real-time loop, from its start to its end: the
// run, its view on the console, the answers typed, Ctrl-C, the log's warning and the result.

#include <functional>
#include <memory>
#include <string>

#include "cli/CliView.h"
#include "cli/Output.h"
#include "cli/RealTimeLoop.h"
#include "update/Run.h"

namespace verup::cli {

class Session {
public:
    explicit Session(Output& out) : Session(out, nullptr) {}
    // With `shared`: one of several runs served by one loop (the update of several adapters at
    // once); the loop's owner drives it, and a fault in this run's handlers ends this run alone.
    Session(Output& out, RealTimeLoop* shared);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    verup::Run& run() { return run_; }
    CliView& view() { return view_; }
    bool Interrupted() const { return interrupted_; }

    // Starts the run and drives it until it has ended; returns the exit status.
    int Run(const std::function<bool(verup::Run&)>& start);

    // One of several runs: started without driving the loop (false: it ended at once).
    bool Start(const std::function<bool(verup::Run&)>& start);
    // Called from the shared loop's idle: the log's warning and the view.
    void Tick();
    // After the shared loop: the port closed, the exit status.
    int End();
    // The run log's file, when it holds a line.
    std::string LogText() const;

    // Ctrl-C: "中止" where the window offers it, a clean end before the erase, and a word on
    // why not while the adapter restarts or gets its settings back. Returns why it was refused.
    CancelRefusal Interrupt();

    // The log's place and, with --json, the result.
    void Finish(int status);

private:
    // Once per run: the log could not be started, or stopped on the way (a full disk).
    void WarnAboutLog();
    void Idle();
    // A handler of one of several runs under the run's own net; the single run's as it comes.
    void Handle(const std::function<void()>& handler);

    Output& out_;
    std::unique_ptr<RealTimeLoop> ownLoop_;
    RealTimeLoop& loop_;
    std::unique_ptr<TimerSet> set_;
    std::unique_ptr<Port> port_;
    CliView view_;
    verup::Run run_;
    bool interrupted_ = false;
    bool log_warned_ = false;
};

}  // namespace verup::cli
