#pragma once
// The contract of Port (serial/Port.h) as one table of cases, run against every backend: the
// POSIX port on pseudo-terminals, the Win32 port under Wine, the simulator's port and the fake.
// A backend's suite describes its backend (a PortBackend: fresh ports, the device to open, the
// line's other end, and what the backend cannot do) and instantiates the table for it:
//
//   INSTANTIATE_TEST_SUITE_P(Posix, PortContract,
//                            ::testing::ValuesIn(ContractCases([] { return std::make_unique<PosixBackend>(); })),
//                            ContractCaseName);
//
// PortContract.cpp holds the cases; a suite that instantiates them compiles it in.

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/Port.h"

namespace verup::test {

// The backend under test, made fresh for every case.
class PortBackend {
public:
    virtual ~PortBackend() = default;

    // Why the backend cannot be tested here at all (its device was not named); empty when it can.
    virtual std::string Unavailable() const { return {}; }
    // A new, closed port of this backend.
    virtual std::unique_ptr<Port> NewPort() = 0;
    // The device the cases open; the line's other end is the peer below.
    virtual std::string Device() const = 0;
    // Lets time pass: real time, or the backend's own clock.
    virtual void Wait(int ms) = 0;

    // --- the line's other end ------------------------------------------------------------------
    // Puts bytes on the line towards the port (rawPeer only).
    virtual void Send(const std::string& bytes) {
        (void)bytes;
        ADD_FAILURE() << "this backend's peer cannot send bytes of the test's choice";
    }
    // What the port sent that the other end has not yet taken, waiting (bounded) until want bytes
    // are there (seesWrites only).
    virtual std::string Received(std::size_t want) {
        (void)want;
        ADD_FAILURE() << "this backend's peer does not show what it received";
        return {};
    }
    // Makes bytes sent by the other end wait in the line before the next open, as the late reply
    // to an earlier run does, and returns the device to open then. round counts from 0 to
    // lateReplyRounds - 1; port is the port the case opens next.
    virtual std::string LateReplyBeforeOpen(Port& port, int round) {
        (void)port;
        (void)round;
        ADD_FAILURE() << "this backend cannot leave a late reply in the line";
        return {};
    }
    // Other names of Device() that open the same line (exclusive only).
    virtual std::vector<std::string> SameDeviceNames() const { return {Device()}; }

    // --- what the backend can and cannot do ---------------------------------------------------
    // The other end sends any bytes the test chooses (a pseudo-terminal's master, the fake's
    // Feed); otherwise it is an adapter that answers the AT commands of ContractExchange.
    bool rawPeer = false;
    // The test can see what the port sent (Received).
    bool seesWrites = false;
    // InputCount includes received NUL bytes not yet read (the driver's count); otherwise they are
    // dropped as they arrive.
    bool countsNul = false;
    // A second open of the device, and another run's Lock of it, are refused (kind Busy) with
    // "open DEVICE: " + busyWords, while the first port has it open or locked.
    bool exclusive = false;
    std::string busyWords;
    // An open while another port holds the device's Lock (closed) is refused too.
    bool lockRefusesOpen = false;
    // A device that is not there, and the system's words for it ("" when the backend has none).
    std::string absentDevice;
    std::string absentWords;
    // How many times LateReplyBeforeOpen can be asked per case (0: never).
    int lateReplyRounds = 0;
    // The bound for "returns at once".
    long long atOnceMs = 100;
};

using BackendFactory = std::function<std::unique_ptr<PortBackend>()>;

// One case of the contract.
struct ContractCase {
    const char* name;
    void (*run)(PortBackend& backend);
};

// One instantiation of a case for a backend.
struct ContractParam {
    BackendFactory make;
    const ContractCase* contractCase;
};

// The case's name, as GoogleTest and CTest show the parameter.
void PrintTo(const ContractParam& param, std::ostream* os);

// Every case of the contract, for the backend that factory makes.
std::vector<ContractParam> ContractCases(const BackendFactory& factory);
std::string ContractCaseName(const ::testing::TestParamInfo<ContractParam>& info);

class PortContract : public ::testing::TestWithParam<ContractParam> {};

// A command the adapter answers and its reply, as ta-sim's default adapter gives it. A raw peer
// sends the reply itself once the command has arrived.
struct ContractExchange {
    std::string command;
    std::string reply;
};
extern const ContractExchange kContractHello;    // the start command, answered "OK"
extern const ContractExchange kContractVersion;  // the version query

}  // namespace verup::test
