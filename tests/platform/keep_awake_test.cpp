// Keeping the host awake during an update: the logind inhibitor taken over a private system bus
// whose logind is python-dbusmock's, when it is taken and given back in a whole update against
// the simulated adapter (done, failed after the erase, cancelled), and a run on a host without a
// bus.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../sim/SimSupport.h"
#include "platform/KeepAwake.h"
#include "update/Texts.h"

namespace {

using namespace std::chrono_literals;

// One row of logind's answer. The texts are held as std::string because the reply they are read
// from is freed before List returns; uid and pid are read but not kept.
struct Inhibitor {
    std::string what, who, why, mode;
};

// A dbus-daemon of its own, used as the system bus, with dbusmock's logind on it (and, where
// asked, its UPower saying whether the host runs on its battery).
class PrivateLogind {
public:
    // Each early return leaves ready_ false, so a test asserts ready() before it relies on the
    // bus. Without a value for onBattery no UPower is started at all, which is a different case
    // from a UPower that answers false.
    explicit PrivateLogind(std::optional<bool> onBattery = std::nullopt) {
        int out[2];
        if (pipe(out) != 0) return;
        daemon_ = fork();
        if (daemon_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            // The daemon prints its address to descriptor 1, which dup2 has just made the pipe's
            // write end. With --nofork the daemon keeps the pid that fork returned, so the
            // destructor's kill and waitpid reach it.
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", static_cast<char*>(nullptr));
            // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers
            // the child has copied from the test process, which exit would run and flush a second
            // time.
            _exit(127);
        }
        // While the parent held a write end of its own, read would never report end of file, and a
        // daemon that failed to start would leave the loop below waiting.
        close(out[1]);
        char buf[512] = {};
        std::string line;
        // A read may bring only part of the line, so pieces are joined until the newline arrives,
        // or until the pipe ends or fails.
        for (ssize_t n; line.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
        close(out[0]);
        address_ = line.substr(0, line.find('\n'));
        if (address_.empty()) return;
        // Set before the mocks are forked, since they inherit the environment and find the bus by
        // it. The sd_bus_open_system calls in this process read the same variable.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        mock_ = fork();
        if (mock_ == 0) {
            execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template", "logind", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (onBattery) {
            // The template's parameters as JSON: for true the text is {"OnBattery": true}.
            const std::string params = std::string("{\"OnBattery\": ") + (*onBattery ? "true" : "false") + "}";
            upower_ = fork();
            if (upower_ == 0) {
                execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template", "upower", "-p",
                      params.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
        }
        // Ready once logind's name (and UPower's) has an owner on the bus.
        for (int i = 0; i < 100 && !ready_; ++i) {
            // Asked up to 100 times with 50 ms between, so about five seconds besides the calls
            // themselves. Where no battery state was asked for, logind's name alone is enough.
            ready_ = NameOwned("org.freedesktop.login1") && (!onBattery || NameOwned("org.freedesktop.UPower"));
            if (!ready_) std::this_thread::sleep_for(50ms);
        }
    }
    ~PrivateLogind() {
        // The mocks end before the bus they are connected to, and each is waited for so that no
        // zombie stays behind. The test for p > 0 matters: a pid still at -1 would make kill
        // signal every process the user may signal.
        for (pid_t p : {upower_, mock_, daemon_})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    // logind's list of inhibitors (what, who, why, mode, uid, pid).
    std::vector<Inhibitor> List() const {
        // Each call opens a connection of its own and closes it again. A failed connection or call
        // gives an empty list, the same result as no inhibitors.
        std::vector<Inhibitor> list;
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return list;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "ListInhibitors", &error, &reply, "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "(ssssuu)") > 0) {
            // These pointers point into the reply's own memory. push_back copies the texts into
            // strings, which has to happen before the reply is unreferenced below.
            const char *what, *who, *why, *mode;
            unsigned uid, pid;
            while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) list.push_back({what, who, why, mode});
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return list;
    }
    // The mock drops an inhibitor when it sees its descriptor closed, a moment later.
    bool EmptyWithin(std::chrono::milliseconds limit) const {
        // Asks every 20 ms. The list is read once more after the deadline, so that an inhibitor
        // dropped during the last sleep still counts.
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (List().empty()) return true;
        return List().empty();
    }

private:
    // The question goes to the bus daemon itself, which can answer before either mock is up. If
    // the connection or the call fails, the name counts as not owned.
    bool NameOwned(const char* name) const {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return false;
        sd_bus_message* reply = nullptr;
        // An int and not a bool, because sd-bus stores a D-Bus boolean through an int pointer.
        int owned = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               nullptr, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return owned != 0;
    }
    // -1 means not started; the destructor passes over such a process.
    pid_t daemon_ = -1, mock_ = -1, upower_ = -1;
    std::string address_;
    bool ready_ = false;
};

TEST(KeepAwake, HoldsLogindsInhibitorUntilReleased) {
    PrivateLogind logind;
    ASSERT_TRUE(logind.ready()) << "dbus-daemon or python3-dbusmock missing (scripts/setup.sh installs them)";
    auto awake = verup::platform::SystemKeepAwake();
    ASSERT_EQ(awake->Hold("ta-verup", "ファームウェアを書き換えています"), "");
    EXPECT_TRUE(awake->Held());
    EXPECT_EQ(awake->Hold("ta-verup", "again"), "") << "a second hold while held changes nothing";
    // Read after both Hold calls: one entry that still carries the first call's reason shows that
    // the second call neither added an inhibitor nor replaced the first.
    const auto list = logind.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].what, "sleep:shutdown:idle");
    EXPECT_EQ(list[0].who, "ta-verup");
    EXPECT_EQ(list[0].why, "ファームウェアを書き換えています");
    EXPECT_EQ(list[0].mode, "block");
    awake->Release();
    EXPECT_FALSE(awake->Held());
    EXPECT_TRUE(logind.EmptyWithin(3s));
}

TEST(KeepAwake, NoBusSaysWhyAndHoldsNothing) {
    // No socket exists at this path, so connecting fails. The three-second bound below checks that
    // Hold reports this promptly instead of waiting for a bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/verup-no-bus", 1);
    auto awake = verup::platform::SystemKeepAwake();
    const auto started = std::chrono::steady_clock::now();
    const std::string problem = awake->Hold("ta-verup", "x");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_NE(problem.find("no system bus"), std::string::npos) << problem;
    EXPECT_FALSE(awake->Held());
    awake->Release();  // nothing to give back: harmless
}

// UPower's OnBattery, as doctor and the start of an update read it; nothing without UPower.
TEST(KeepAwake, TellsWhetherTheHostRunsOnItsBattery) {
    // The empty optional starts no UPower, and OnBattery must then return an empty optional too:
    // false would not compare equal. Each round has its own bus, gone before the next one starts.
    for (const std::optional<bool> battery : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        SCOPED_TRACE(battery ? (*battery ? "on battery" : "on AC") : "no UPower");
        PrivateLogind bus(battery);
        ASSERT_TRUE(bus.ready());
        EXPECT_EQ(verup::platform::SystemKeepAwake()->OnBattery(), battery);
    }
}

// On its battery, the update says so before the version question, and goes on.
TEST(KeepAwakeRunOnBattery, SaysSoBeforeTheVersionQuestion) {
    PrivateLogind bus(true);
    ASSERT_TRUE(bus.ready());
    const tasim::test::TestImage img = tasim::test::MakeImage("battery.bin", "2.11", "RV230", "0000A000", 120);
    tasim::test::SimHarness h(tasim::test::ConfigFor(img));
    h.engine.SetKeepAwake(verup::platform::SystemKeepAwake());
    // A count the run is not expected to reach, so the check at the end also fails if the version
    // question never comes.
    std::size_t noticesAtQuestion = 99;
    h.view.onVerAsk = [&] {
        noticesAtQuestion = h.view.notices.size();
        // The answer is posted to the clock with no delay, not given to the engine from inside the
        // view's own callback.
        h.clock.Post(0, [&] { h.engine.VersionAnswered(h.view.TakeVerAnswer()); });
    };
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    EXPECT_EQ(h.engine.Run_outcome, verup::RunOutcome::Done);
    // The whole list is compared, so any other notice during the run fails here as well.
    EXPECT_EQ(h.view.notices, std::vector<std::string>{verup::text::kOnBattery});
    EXPECT_EQ(noticesAtQuestion, 1u) << "said before the version question";
}

// --- whole updates ----------------------------------------------------------------------------

// The system's hold, with what the adapter had received when it was taken and given back, and
// logind's list right after the hold.
class ObservedKeepAwake final : public verup::platform::KeepAwake {
public:
    // The simulator and the logind fixture are borrowed and must outlive this object. logind may
    // be null; listedAtHold then stays 0.
    ObservedKeepAwake(tasim::TaSim& sim, const PrivateLogind* logind) : sim_(sim), logind_(logind) {}
    std::string Hold(const std::string& who, const std::string& why) override {
        // The real hold comes first, so that the list read below already contains its inhibitor.
        const std::string r = real_->Hold(who, why);
        ++holds;
        commandsAtHold = sim_.Commands();
        if (logind_ != nullptr) listedAtHold = logind_->List().size();
        return r;
    }
    void Release() override {
        // Held is asked before the real release, which would clear it. A Release with nothing held
        // is not counted, though it still overwrites commandsAtRelease.
        if (real_->Held()) ++releases;
        commandsAtRelease = sim_.Commands();
        real_->Release();
    }
    bool Held() const override { return real_->Held(); }

    int holds = 0, releases = 0;
    std::size_t listedAtHold = 0;
    std::vector<std::string> commandsAtHold, commandsAtRelease;

private:
    std::unique_ptr<verup::platform::KeepAwake> real_ = verup::platform::SystemKeepAwake();
    tasim::TaSim& sim_;
    const PrivateLogind* logind_;
};

// The ways a run ends here: completed, failed through the simulator's loadErr setting, or
// cancelled during the transfer.
enum class End { Done, LoadErr, Cancelled };

class KeepAwakeRun : public ::testing::TestWithParam<End> {};

TEST_P(KeepAwakeRun, HeldFromTheLoaderEntryToTheRunsEnd) {
    PrivateLogind logind;
    ASSERT_TRUE(logind.ready());
    const tasim::test::TestImage img = tasim::test::MakeImage("awake.bin", "2.11", "RV230", "0000A000", 400);
    tasim::Config cfg = tasim::test::ConfigFor(img);
    if (GetParam() == End::LoadErr) cfg.loadErr = true;
    tasim::test::SimHarness h(cfg);
    auto observed = std::make_unique<ObservedKeepAwake>(h.sim(), &logind);
    // Kept because the unique_ptr is moved into the engine on the next line. The checks below read
    // through it, so the engine must still own the object then.
    ObservedKeepAwake* awake = observed.get();
    h.engine.SetKeepAwake(std::move(observed));

    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    if (GetParam() == End::Cancelled) {
        // The cancel waits for the transfer phase, by which time the hold has been taken; the case
        // therefore shows that a cancelled run gives a hold back.
        ASSERT_TRUE(h.clock.AdvanceUntil([&] { return h.engine.Comm_phase == verup::kPhaseTransfer; }, 10 * 60 * 1000));
        EXPECT_TRUE(h.engine.HostKeptAwake());
        h.engine.CancelConfirmed();
    }
    ASSERT_TRUE(h.RunToEnd());

    // Taken once, when the settings had been read and before the loader's entry command.
    EXPECT_EQ(awake->holds, 1);
    // An assertion that stops the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(awake->commandsAtHold.empty());
    EXPECT_EQ(awake->commandsAtHold.back(), "AT&Vset\r");
    EXPECT_EQ(awake->listedAtHold, 1u) << "logind held no inhibitor while the loader was entered";
    // Given back once, at the run's end: after the settings check for a done update.
    EXPECT_EQ(awake->releases, 1);
    EXPECT_FALSE(h.engine.HostKeptAwake());
    // The commands at release equal all those received by the end, so nothing was sent to the
    // adapter after the host was released.
    EXPECT_EQ(awake->commandsAtRelease, h.sim().Commands());
    EXPECT_TRUE(logind.EmptyWithin(3s));
    const std::string log = tasim::test::Slurp(h.engine.Log().Path());
    EXPECT_NE(log.find("host kept awake"), std::string::npos) << log;
    EXPECT_NE(log.find("host released"), std::string::npos) << log;
    switch (GetParam()) {
        case End::Done:
            EXPECT_EQ(h.engine.Run_outcome, verup::RunOutcome::Done);
            EXPECT_EQ(awake->commandsAtRelease.back(), "AT&Vset\r") << "released before the settings were read back";
            break;
        case End::LoadErr: EXPECT_EQ(h.engine.Run_outcome, verup::RunOutcome::UpdateFailed); break;
        case End::Cancelled: EXPECT_EQ(h.engine.Run_outcome, verup::RunOutcome::Cancelled); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, KeepAwakeRun, ::testing::Values(End::Done, End::LoadErr, End::Cancelled),
                         [](const auto& info) {
                             // googletest appends this name to the test's, giving for example
                             // HeldFromTheLoaderEntryToTheRunsEnd/Done, so it must be unique and
                             // hold only letters, digits or underscores.
                             switch (info.param) {
                                 case End::Done: return std::string("Done");
                                 case End::LoadErr: return std::string("LoadErr");
                                 case End::Cancelled: return std::string("Cancelled");
                             }
                             return std::string();
                         });

TEST(KeepAwakeRunWithoutBus, CompletesAndTheLogSaysWhy) {
    // Stays set until the run has ended, because the hold is attempted in the middle of the run
    // and not when the engine is given its KeepAwake.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/verup-no-bus", 1);
    const tasim::test::TestImage img = tasim::test::MakeImage("nobus.bin", "2.11", "RV230", "0000A000", 120);
    tasim::test::SimHarness h(tasim::test::ConfigFor(img));
    h.engine.SetKeepAwake(verup::platform::SystemKeepAwake());
    ASSERT_TRUE(h.engine.Bt_jikkouClick(img.path, "/dev/ttyTA", 115200));
    ASSERT_TRUE(h.RunToEnd());
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(h.engine.Run_outcome, verup::RunOutcome::Done);
    EXPECT_TRUE(h.sim().UpdateComplete());
    const std::string log = tasim::test::Slurp(h.engine.Log().Path());
    EXPECT_NE(log.find("host not kept awake: no system bus"), std::string::npos) << log;
    // Nothing was held, so the log must not speak of a release.
    EXPECT_EQ(log.find("host released"), std::string::npos);
}

}  // namespace
