#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "platform/sim/DemoBench.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kA0 = 0xA0;

std::vector<std::uint8_t> Bytes(int count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

TEST(ModuleWriteTimingTest, APageWriteWrapsWithinItsPage) {
  sim::SimulatedModule module;
  module.SetWriteTiming({.pageWriteBytes = 8});
  ASSERT_TRUE(module.Write(kA0, 4, Bytes(8, 0x10)));
  const auto a0 = module.Snapshot(kA0);
  // Bytes 4..7 as sent, then the counter wraps to 0 within the page.
  EXPECT_EQ(std::vector<std::uint8_t>(a0.begin(), a0.begin() + 9),
            (std::vector<std::uint8_t>{0x14, 0x15, 0x16, 0x17, 0x10, 0x11, 0x12, 0x13, 0x00}));
}

TEST(ModuleWriteTimingTest, ABusyMemoryDropsOrRefusesWhatComesDuringItsWriteCycle) {
  for (const auto whileBusy :
       {sim::WriteTiming::WhileBusy::DropWrites, sim::WriteTiming::WhileBusy::Nack}) {
    const bool nacks = whileBusy == sim::WriteTiming::WhileBusy::Nack;
    SCOPED_TRACE(nacks ? "nack" : "drop");
    sim::SimulatedModule module;
    module.SetWriteTiming({.writeCycleMs = 5, .whileBusy = whileBusy});
    ASSERT_TRUE(module.Write(kA0, 0, Bytes(1, 0x11), 100));
    std::array<std::uint8_t, 1> read{};
    EXPECT_EQ(module.Write(kA0, 1, Bytes(1, 0x22), 104), !nacks);
    EXPECT_EQ(module.Read(kA0, 0, read, 104), !nacks);
    EXPECT_EQ(module.Peek(kA0, 1), 0) << "nothing written while busy";
    EXPECT_EQ(module.busyWrites(), 1);
    EXPECT_TRUE(module.Write(kA0, 1, Bytes(1, 0x22), 105)) << "the cycle is over";
    EXPECT_EQ(module.Peek(kA0, 1), 0x22);
  }
}

// The demo module's memory on the bench: what SaveTime and WriteByte are for.
class RealMemoryTest : public DialogFixture {
 protected:
  RealMemoryTest() {
    Insert(sim::MakeDemoBenchModule("SFP", {0x0A, 0x1B, 0x2C, 0x3D}));
    dialog.settings.passwordBytes = {"0A", "1B", "2C", "3D"};
    SetModuleType("SFP");
    Connect();
  }

  // Each write sends a new image, so that bytes of an earlier one cannot
  // pass its verify.
  std::string WriteA0() {
    ++generation;
    for (int i = 0; i < 256; ++i) dialog.codeImage[i] = static_cast<std::uint8_t>(i ^ generation);
    window.messages.clear();
    window.Click(ids::kWriteA0);
    return window.GetText(ids::kStatusLine);
  }

  std::uint8_t generation = 0;
};

TEST_F(RealMemoryTest, DefaultsWriteTooShortAPauseOrTooLargeAChunkFailsTheVerify) {
  const struct {
    const char* saveTime;
    const char* writeByte;
    const char* status;
  } cases[] = {
      {"100", "8", "A0码写入成功!"},
      {"0", "8", "A0 write err!"},
      {"100", "16", "A0 write err!"},
      {"5", "8", "A0码写入成功!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.saveTime << " ms, " << c.writeByte << " bytes");
    dialog.settings.saveTime = c.saveTime;
    dialog.settings.writeByte = c.writeByte;
    EXPECT_EQ(WriteA0(), c.status);
  }
}

}  // namespace
}  // namespace tavrel::testing
