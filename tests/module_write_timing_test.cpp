#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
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
  using WhileBusy = sim::WriteTiming::WhileBusy;
  const struct {
    const char* name;
    WhileBusy whileBusy;
    bool writeAcknowledged;
    bool readAnswered;
  } cases[] = {
      {"nack", WhileBusy::Nack, false, false},
      {"drop writes", WhileBusy::DropWrites, true, true},
      {"nack writes", WhileBusy::NackWrites, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedModule module;
    module.SetWriteTiming({.writeCycleMs = 5, .whileBusy = c.whileBusy});
    ASSERT_TRUE(module.Write(kA0, 0, Bytes(1, 0x11), 100));
    std::array<std::uint8_t, 1> read{};
    EXPECT_EQ(module.Write(kA0, 1, Bytes(1, 0x22), 104), c.writeAcknowledged);
    EXPECT_EQ(module.Read(kA0, 0, read, 104), c.readAnswered);
    EXPECT_EQ(module.Peek(kA0, 1), 0) << "nothing written while busy";
    EXPECT_EQ(module.busyWrites(), 1);
    EXPECT_TRUE(module.Write(kA0, 1, Bytes(1, 0x22), 105)) << "the cycle is over";
    EXPECT_EQ(module.Peek(kA0, 1), 0x22);
  }
}

// The password entry and the page select are registers of the module: a
// write to them alone starts no write cycle and does not wrap in a page.
TEST(ModuleWriteTimingTest, RegistersTakeAWriteAtOnceAndLeaveTheMemoryIdle) {
  constexpr std::uint8_t kA2 = 0xA2;
  const struct {
    const char* name;
    sim::ModuleFamily family;
    std::uint8_t device;
    std::uint8_t offset;
    int count;
    bool startsCycle;
  } cases[] = {
      {"XFP page select", sim::ModuleFamily::Xfp, kA0, 127, 1, false},
      {"QSFP password", sim::ModuleFamily::Qsfp, kA0, 123, 4, false},
      {"QSFP password and page select", sim::ModuleFamily::Qsfp, kA0, 123, 5, false},
      {"SFP password", sim::ModuleFamily::Sfp, kA2, 123, 4, false},
      {"SFP A2h page select", sim::ModuleFamily::Sfp, kA2, 127, 1, false},
      {"SFP A0h 127 is memory", sim::ModuleFamily::Sfp, kA0, 127, 1, true},
      {"XFP chunk ending in the registers", sim::ModuleFamily::Xfp, kA0, 120, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedModule module(c.family);
    // Pages of 4 bytes would wrap a password write at 123 back to 120.
    module.SetWriteTiming(
        {.writeCycleMs = 5, .whileBusy = sim::WriteTiming::WhileBusy::Nack, .pageWriteBytes = 4});
    const std::vector<std::uint8_t> sent(static_cast<std::size_t>(c.count), 0x01);
    ASSERT_TRUE(module.Write(c.device, c.offset, sent, 100));
    if (!c.startsCycle) {
      const auto lower = module.Lower(c.device);
      EXPECT_EQ(
          std::vector<std::uint8_t>(lower.begin() + c.offset, lower.begin() + c.offset + c.count),
          sent);
    }
    EXPECT_EQ(module.Write(kA0, 10, Bytes(1, 0x22), 100), !c.startsCycle);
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
  // pass its verify. The status comes back without the time a success ends in.
  std::string WriteA0() {
    ++generation;
    for (int i = 0; i < 256; ++i) dialog.codeImage[i] = static_cast<std::uint8_t>(i ^ generation);
    ShowImageSerial(dialog);
    window.messages.clear();
    clock.SleepMs(1000);  // the operator's hand between two clicks
    window.Click(ids::kWriteA0);
    const std::string status = window.GetText(ids::kStatusLine);
    return status.substr(0, status.find(" 用时 "));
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
      // Each chunk goes in on its retry; the verify's first read meets the
      // last chunk's write cycle and is refused.
      {"0", "8", "Read A0 err!"},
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

// The 256-byte job of the paged families on the demo bench's memory, in each
// way a busy memory can answer: the select of Table 2 has to reach the
// module, or Table 2 lands on the identity page.
struct PagedJobCase {
  const char* name;
  const char* type;
  std::uint8_t identifier;
  std::uint8_t identityPage;
  sim::WriteTiming::WhileBusy whileBusy;
};

void PrintTo(const PagedJobCase& c, std::ostream* os) {
  *os << c.name;
}

class PagedJobTest : public DialogFixture, public ::testing::WithParamInterface<PagedJobCase> {};

TEST_P(PagedJobTest, TheAutomaticJobWritesBothTablesWithWriteCyclesOn) {
  const PagedJobCase& c = GetParam();
  sim::SimulatedModule module = sim::MakeDemoBenchModule(c.type, {0x0A, 0x1B, 0x2C, 0x3D});
  sim::WriteTiming timing = module.writeTiming();
  timing.whileBusy = c.whileBusy;
  module.SetWriteTiming(timing);
  // Transfers take no time here, so each select comes as soon as it can.
  Insert(std::move(module));
  dialog.settings.passwordBytes = {"0A", "1B", "2C", "3D"};
  SetModuleType(c.type);
  dialog.codeLength = 256;
  for (int i = 0; i < 256; ++i) dialog.codeImage[i] = static_cast<std::uint8_t>(i * 7 + 3);
  dialog.codeImage[0] = c.identifier;
  ShowImageSerial(dialog);
  Connect();

  EXPECT_TRUE(dialog.RunAutoWriteJob());

  EXPECT_TRUE(window.GetText(ids::kStatusLine).starts_with("写 码 成 功! 用时 "));
  sim::HalfPage table1{};
  sim::HalfPage table2{};
  std::copy_n(dialog.codeImage.begin(), 128, table1.begin());
  std::copy_n(dialog.codeImage.begin() + 128, 128, table2.begin());
  EXPECT_EQ(board.module().UpperCopy(kA0, c.identityPage), table1);
  EXPECT_EQ(board.module().UpperCopy(kA0, 2), table2);
  EXPECT_EQ(board.module().busyWrites(), 0) << "no write met a busy memory";
}

INSTANTIATE_TEST_SUITE_P(
    Families, PagedJobTest,
    ::testing::Values(
        PagedJobCase{"XfpNack", "XFP", 0x06, 1, sim::WriteTiming::WhileBusy::Nack},
        PagedJobCase{"XfpDropWrites", "XFP", 0x06, 1, sim::WriteTiming::WhileBusy::DropWrites},
        PagedJobCase{"QsfpNack", "QSFP", 0x0D, 0, sim::WriteTiming::WhileBusy::Nack},
        PagedJobCase{"QsfpNackWrites", "QSFP", 0x0D, 0, sim::WriteTiming::WhileBusy::NackWrites}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::testing
