#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/Clock.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/FakeClock.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

struct LatencyCase {
  const char* name;
  int latencyMs;
  std::optional<sim::FaultKind> fault;
  std::vector<int> pauses;  // of the request transfer, then of the reply transfer
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
  *os << c.name;
}

const LatencyCase kLatencyCases[] = {
    // Off, the board makes no pause, so the pauses tests see are the program's.
    {"Off", 0, std::nullopt, {}},
    {"TransactionCostsTwoLatencies", 2, std::nullopt, {2, 2}},
    {"BadStatusReplyStillTravels", 2, sim::FaultKind::BadStatus, {2, 2}},
    // A transfer that times out takes the bound, not the bound and a latency.
    {"NoReplyTakesTheBound", 2, sim::FaultKind::NoReply, {2, sim::kTransferTimeoutMs}},
    // A write that fails takes no time; the read after it waits out the bound.
    {"FailedWriteTakesNoTime", 2, sim::FaultKind::WriteFails, {sim::kTransferTimeoutMs}},
};

class TransferLatencyTest : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(TransferLatencyTest, TransfersTakeTheirTimeOnTheBoardsClock) {
  const LatencyCase& c = GetParam();
  FakeClock clock;
  sim::SimulatedBoard board{clock};
  board.InsertModule(sim::MakeDemoModule("SFP"));
  board.SetTransferLatencyMs(c.latencyMs);
  if (c.fault) board.InjectFault(sim::FaultRule{.kind = *c.fault});
  const HidHandle handle = board.Open(sim::kSimulatedBoardPath);

  Report reply{};
  board.WriteReport(handle, Report{0x02, 0xD5, 8, 0xA0, 0});
  board.ReadReport(handle, reply);

  EXPECT_EQ(clock.pauses, c.pauses);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferLatencyTest, ::testing::ValuesIn(kLatencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pauses are the modules' minimum times: waking up early would cut them.
TEST(SteadyClockTest, PausesAreNeverShorterThanAsked) {
  SteadyClock clock;
  for (const int milliseconds : {1, 2, 5}) {
    const auto start = std::chrono::steady_clock::now();
    clock.SleepMs(milliseconds);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace
}  // namespace tavrel::testing
