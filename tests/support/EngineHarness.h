#pragma once
// An engine wired to the virtual clock, a port and the recording view.

#include <memory>
#include <string>

#include "support/FakePort.h"
#include "support/RecordingView.h"
#include "support/VirtualClock.h"
#include "update/Engine.h"

namespace verup::test {

template <class PortT = FakePort>
struct BasicHarness {
    VirtualClock clock;
    PortT port;
    RecordingView view;
    Engine engine;

    template <class... Args>
    explicit BasicHarness(Args&&... args)
        : port(std::forward<Args>(args)...), engine(port, clock, view) {
        clock.SetHandler([this](TimerId id) { engine.OnTimer(id); });
        // The user answers the version question right after it appears (verAnswer may let
        // time pass first), as a front end's dialog answers after the asking tick returned.
        view.onVerAsk = [this] { clock.Post(0, [this] { engine.VersionAnswered(view.TakeVerAnswer()); }); };
        engine.FormCreate("");
    }
};

struct Harness : BasicHarness<FakePort> {
    Harness() : BasicHarness<FakePort>([this] { return clock.Now(); }) {}
};

}  // namespace verup::test
