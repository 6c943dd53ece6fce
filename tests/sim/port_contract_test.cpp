// The port contract (support/PortContract.h) for the ports that are not devices: the simulator's
// port, whose other end is the simulated adapter, and the engine tests' fake, whose other end is
// the test's script. Both run on a clock of the test's own.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimPort.h"
#include "support/FakePort.h"
#include "support/PortContract.h"

namespace verup::test {
namespace {

class SimBackend : public PortBackend {
public:
    SimBackend() {
        // The other end is the simulated adapter: it answers commands, and sends nothing else.
        rawPeer = false;
        seesWrites = true;
        // Each SimPort is a line of its own to an adapter of its own: nothing to share, nothing
        // to refuse, and no device that is not there (refuseOpen scripts a refusal instead).
        exclusive = false;
        lateReplyRounds = 3;
    }
    std::unique_ptr<Port> NewPort() override {
        auto port = std::make_unique<tasim::SimPort>([this] { return now_; });
        ports_.push_back(port.get());
        taken_ = 0;
        return port;
    }
    std::string Device() const override { return "/dev/ttySIM0"; }
    void Wait(int ms) override { now_ += ms; }
    // What the adapter behind the last port made took from the line.
    std::string Received(std::size_t want) override {
        const std::string all = ports_.back()->AllWritten();
        const std::string got = all.substr(std::min(taken_, all.size()), want);
        taken_ += got.size();
        return got;
    }
    // The port sends the start command and is closed before the reply comes: the reply comes due
    // while nobody listens.
    std::string LateReplyBeforeOpen(Port& port, int round) override {
        (void)round;
        port.Open(Device(), 115200);
        const std::string& cmd = kContractHello.command;
        EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(cmd.data()), static_cast<int>(cmd.size())),
                  static_cast<int>(cmd.size()));
        port.Close();
        now_ += 1000;
        taken_ += cmd.size();
        return Device();
    }

private:
    std::int64_t now_ = 1000;
    std::vector<tasim::SimPort*> ports_;  // owned by the cases
    std::size_t taken_ = 0;
};

class FakeBackend : public PortBackend {
public:
    FakeBackend() {
        rawPeer = true;  // Feed
        seesWrites = true;
        // Every FakePort is a line of its own; its Lock refuses only when scripted to.
        exclusive = false;
        // Bytes fed before the open are read after it: engine tests script the adapter's replies
        // before the engine opens the port.
        lateReplyRounds = 0;
    }
    std::unique_ptr<Port> NewPort() override {
        auto port = std::make_unique<FakePort>([this] { return now_; });
        ports_.push_back(port.get());
        taken_ = 0;
        return port;
    }
    std::string Device() const override { return "COM7"; }
    void Wait(int ms) override { now_ += ms; }
    void Send(const std::string& bytes) override { ports_.back()->Feed(bytes); }
    std::string Received(std::size_t want) override {
        const std::string all = ports_.back()->AllWritten();
        const std::string got = all.substr(std::min(taken_, all.size()), want);
        taken_ += got.size();
        return got;
    }

private:
    std::int64_t now_ = 0;
    std::vector<FakePort*> ports_;  // owned by the cases
    std::size_t taken_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Sim, PortContract,
                         ::testing::ValuesIn(ContractCases([] { return std::make_unique<SimBackend>(); })),
                         ContractCaseName);
INSTANTIATE_TEST_SUITE_P(Fake, PortContract,
                         ::testing::ValuesIn(ContractCases([] { return std::make_unique<FakeBackend>(); })),
                         ContractCaseName);

}  // namespace
}  // namespace verup::test
