#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "operations/ChunkedRead.h"
#include "support/BoardFrames.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

// The guarded read itself, on A0h of an SFP module (eight chunks), under the
// faults that repeat or last: whatever the link does, a read that says Read
// holds the module's bytes.

namespace tavrel::testing {
namespace {

class GuardedReadTest : public DialogFixture {
 protected:
  GuardedReadTest() {
    const std::vector<std::uint8_t> image = ModuleImage(kFlexoptixSfp);
    Insert(sim::SimulatedModule::FromSfpImage(Slice(image, 0, 256), Slice(image, 256, 256)));
    SetModuleType("SFP");
    Connect();
    const auto a0 = board.module().Snapshot(0xA0);
    truth.assign(a0.begin(), a0.end());
  }

  // Reads A0h with the faults at requests counted from the read's first.
  bool ReadWith(std::vector<sim::FaultRule> faults, std::vector<std::uint8_t>& read) {
    for (sim::FaultRule rule : faults) {
      if (rule.atRequest) rule.atRequest = board.requestCount() + *rule.atRequest;
      board.InjectFault(rule);
    }
    read.assign(256, 0);
    return ReadInChunks(dialog, 0xA0, 0, 256, read.data());
  }

  std::string Frames() const {
    std::string text;
    for (const Frame& frame : Transactions(board)) {
      text += std::to_string(frame.offset) + "/" + std::to_string(frame.count) + " ";
    }
    return text;
  }

  std::vector<std::uint8_t> truth;
};

// A link that falls one reply behind at any request still gives the module's
// bytes: the replies are read as the answers of the requests before them.
TEST_F(GuardedReadTest, ALinkOneBehindIsReadAsItAnswers) {
  for (int at = 1; at <= 16; ++at) {
    SCOPED_TRACE("one behind from request " + std::to_string(at));
    board.ClearFaults();
    board.ClearRecords();
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(ReadWith({{.kind = sim::FaultKind::RepliesOneBehind, .atRequest = at}}, read))
        << Frames();
    EXPECT_EQ(read, truth);
  }
}

// Faults that repeat: on two transactions in a row, or on every request of
// one frame. A read that reports success holds the module's bytes.
TEST_F(GuardedReadTest, ARepeatedFaultCannotConfirmItself) {
  const struct {
    const char* name;
    std::vector<sim::FaultRule> faults;
  } cases[] = {
      {"the same bit flipped on the first and the confirming reply of chunk 3",
       {{.kind = sim::FaultKind::BitFlip, .atRequest = 4, .dataIndex = 9, .flipMask = 0x10},
        {.kind = sim::FaultKind::BitFlip, .atRequest = 5, .dataIndex = 9, .flipMask = 0x10}}},
      {"another address on both replies of chunk 5",
       {{.kind = sim::FaultKind::OtherAddress, .atRequest = 8},
        {.kind = sim::FaultKind::OtherAddress, .atRequest = 9}}},
      {"a bit flipped on every read of offset 64",
       {{.kind = sim::FaultKind::BitFlip,
         .command = 0xD5,
         .offset = 64,
         .times = -1,
         .dataIndex = 1,
         .flipMask = 0x40}}},
      {"a bit flipped on every read of offset 128, where the upper half starts",
       {{.kind = sim::FaultKind::BitFlip,
         .command = 0xD5,
         .offset = 128,
         .times = -1,
         .dataIndex = 3,
         .flipMask = 0x01}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.ClearFaults();
    board.ClearRecords();
    std::vector<std::uint8_t> read;
    if (ReadWith(c.faults, read)) {
      EXPECT_EQ(read, truth) << Frames();
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
