/*
 * Tests the simulated board and its simulated modules. The first part sends raw frames through the
 * handle of an opened board and checks the status bytes, the injected faults, the timing on a fake
 * clock, and what plugging and unplugging do to handles. The second part talks to a module
 * directly and checks paging, the password lock and the live diagnostics. The rest checks the demo
 * modules, the modules built from stored images, and the sibling that stands in for the next
 * module of the same product.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/SimulatedBoard.h"
#include "support/FakeClock.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

using sim::FaultKind;
using sim::LockedWriteResponse;
using sim::ModuleFamily;
using sim::SimulatedBoard;
using sim::SimulatedModule;

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;

// Header layout: report number, command, data count, device, offset, then the data from byte 5;
// the rest stays zero. The data must fit behind the five header bytes.
Report WriteFrame(std::uint8_t device, std::uint8_t offset, std::vector<std::uint8_t> data) {
  Report frame{0x02, 0xE5, static_cast<std::uint8_t>(data.size()), device, offset};
  std::copy(data.begin(), data.end(), frame.begin() + 5);
  return frame;
}

Report ReadFrame(std::uint8_t device, std::uint8_t offset, std::uint8_t n) {
  return Report{0x02, 0xD5, n, device, offset};
}

// --- the board's answers ---------------------------------------------------

class SimulatedBoardTest : public ::testing::Test {
 protected:
  SimulatedBoardTest() {
    board.InsertModule(sim::MakeDemoModule("SFP"));
    handle = board.Open(sim::kSimulatedBoardPath);
  }

  // One exchange is one request to the fault rules and to requestCount. EXPECT is used because
  // ASSERT cannot return out of a function with a result.
  Report Exchange(const Report& request) {
    Report reply{};
    EXPECT_EQ(board.WriteReport(handle, request), TransferStatus::Done);
    EXPECT_EQ(board.ReadReport(handle, reply), TransferStatus::Done);
    return reply;
  }

  FakeClock clock;
  SimulatedBoard board{clock};
  HidHandle handle = kNoDevice;
};

TEST_F(SimulatedBoardTest, ReplyEchoesTheRequestAndCarriesTheData) {
  board.module().Poke(kA0, 200, 0x5A);

  // Data starts at reply byte 5, so the three bytes from 199 fill bytes 5 to 7: offset 200 lands
  // in byte 6 and byte 8 stays zero. Byte 4 echoes the offset, while bytes 2 and 3, a count and a
  // device in the request, now carry the status.
  const Report reply = Exchange(ReadFrame(kA0, 199, 3));

  EXPECT_EQ(reply[0], 0x02);
  EXPECT_EQ(reply[1], 0xD5);
  EXPECT_EQ(reply[2], 1);
  EXPECT_EQ(reply[3], 1);
  EXPECT_EQ(reply[4], 199);
  EXPECT_EQ(reply[6], 0x5A);
  EXPECT_EQ(reply[8], 0);
}

// Byte 2 tells whether the board accepted the frame, byte 3 whether the module carried it out. An
// absent module or device gives 1/0, a malformed frame 0/0. A count of 60 is one too many, since 5
// + 60 exceeds the 64 bytes of a frame.
TEST_F(SimulatedBoardTest, StatusTellsWhatBecameOfTheRequest) {
  struct Case {
    const char* name;
    Report request;
    bool withModule;
    std::uint8_t status2;
    std::uint8_t status3;
  };
  const Case cases[] = {
      {"write", WriteFrame(kA2, 130, {1}), true, 1, 1},
      {"no module", ReadFrame(kA0, 0, 8), false, 1, 0},
      {"unknown device", ReadFrame(0xA4, 0, 8), true, 1, 0},
      {"count zero", ReadFrame(kA0, 0, 0), true, 0, 0},
      {"count over a frame", ReadFrame(kA0, 0, 60), true, 0, 0},
      {"unknown command", Report{0x02, 0x77, 1, kA0, 0}, true, 0, 0},
      {"wrong report number", Report{0x01, 0xD5, 1, kA0, 0}, true, 0, 0},
  };
  for (const Case& c : cases) {
    if (c.withModule) {
      board.InsertModule(sim::MakeDemoModule("SFP"));
    } else {
      board.PullModule();
    }
    const Report reply = Exchange(c.request);
    EXPECT_EQ(reply[2], c.status2) << c.name;
    EXPECT_EQ(reply[3], c.status3) << c.name;
  }
}

TEST_F(SimulatedBoardTest, FaultsHitTheRequestsTheyMatch) {
  // Strikes the second request whatever it is; the rule below goes by command, device and offset,
  // and times = -1 keeps it active for both writes of the loop.
  board.InjectFault({.kind = FaultKind::BadStatus, .atRequest = 2});
  board.InjectFault({.kind = FaultKind::WriteNotTaken,
                     .command = 0xE5,
                     .device = kA2,
                     .offset = 140,
                     .times = -1});
  const Report read = ReadFrame(kA0, 0, 1);

  EXPECT_EQ(Exchange(read)[3], 1);
  EXPECT_EQ(Exchange(read)[3], 0);  // the second request
  EXPECT_EQ(Exchange(read)[3], 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Exchange(WriteFrame(kA2, 140, {0x77}))[3], 1);
    // The status claims success although the byte is unchanged, so reading back is the way to
    // notice this fault.
    EXPECT_EQ(board.module().Peek(kA2, 140), 0);
  }
  EXPECT_EQ(Exchange(WriteFrame(kA2, 141, {0x77}))[3], 1);
  EXPECT_EQ(board.module().Peek(kA2, 141), 0x77);
  EXPECT_EQ(board.requestCount(), 6);
}

// What a poll of the board sees while the module's memory is busy: a module
// that refuses answers 1/0 to writes and reads alike until its cycle ends.
TEST_F(SimulatedBoardTest, AModuleInItsWriteCycleAnswersAsItsTimingSays) {
  using WhileBusy = sim::WriteTiming::WhileBusy;
  const struct {
    const char* name;
    WhileBusy whileBusy;
    std::uint8_t writeStatus;
    std::uint8_t readStatus;
  } cases[] = {
      {"nack", WhileBusy::Nack, 0, 0},
      {"drop writes", WhileBusy::DropWrites, 1, 1},
      {"nack writes", WhileBusy::NackWrites, 0, 1},
  };
  // With 1 ms per report, counted from the start of the first write: it is taken at 1 ms and the
  // module is busy until 6. The second write arrives at 3 and the read at 5, both inside the
  // cycle; the last read arrives at 7, after it.
  board.SetTransferLatencyMs(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.module().SetWriteTiming({.writeCycleMs = 5, .whileBusy = c.whileBusy});
    clock.SleepMs(10);
    // Taken when its request has crossed the bus, 1 ms on: busy for 5 ms.
    ASSERT_EQ(Exchange(WriteFrame(kA2, 130, {0x11}))[3], 1);
    EXPECT_EQ(Exchange(WriteFrame(kA2, 131, {0x22}))[3], c.writeStatus);
    EXPECT_EQ(Exchange(ReadFrame(kA2, 130, 1))[3], c.readStatus);
    EXPECT_EQ(board.module().Peek(kA2, 131), 0) << "no write during the cycle";
    EXPECT_EQ(Exchange(ReadFrame(kA2, 130, 1))[3], 1) << "the cycle is over";
  }
}

TEST_F(SimulatedBoardTest, SilentBoardTimesOutOnTheClockAndLeavesTheBufferAlone) {
  board.InjectFault({.kind = FaultKind::NoReply});
  Report reply{};
  reply.fill(0xEE);

  EXPECT_EQ(board.WriteReport(handle, ReadFrame(kA0, 0, 8)), TransferStatus::Done);
  EXPECT_EQ(board.ReadReport(handle, reply), TransferStatus::TimedOut);

  // The wait of 1000 ms passes on the fake clock; the test itself takes no such time.
  EXPECT_EQ(clock.now, 1000);
  EXPECT_EQ(reply[2], 0xEE);
  EXPECT_EQ(board.transfers().back().status, TransferStatus::TimedOut);
}

TEST_F(SimulatedBoardTest, FaultsThatEndTheExchangeTellWhetherTheModuleActed) {
  // request and reply are the results of the two transfers, written tells whether the module's
  // memory took the byte. A lost reply does not mean a lost write: after a short reply, or an
  // unplugging before the reply, the byte is in place.
  const struct {
    const char* name;
    FaultKind kind;
    TransferStatus request;
    TransferStatus reply;
    bool written;
    bool moduleStays;
    bool boardStays;
  } cases[] = {
      {"short reply", FaultKind::ShortReply, TransferStatus::Done, TransferStatus::TimedOut, true,
       true, true},
      {"module pulled", FaultKind::ModulePulled, TransferStatus::Done, TransferStatus::Done, false,
       false, true},
      {"unplugged before the request", FaultKind::UnplugBeforeRequest, TransferStatus::Failed,
       TransferStatus::Failed, false, true, false},
      {"unplugged before the reply", FaultKind::UnplugBeforeReply, TransferStatus::Done,
       TransferStatus::Failed, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row may have unplugged the board or pulled the module, so each row starts with both back.
    // The old handle must be closed first, because a live board refuses a second open.
    board.PlugIn();
    board.InsertModule(SimulatedModule(ModuleFamily::Sfp));
    board.Close(handle);
    handle = board.Open(sim::kSimulatedBoardPath);
    board.InjectFault({.kind = c.kind});
    Report reply{};
    reply.fill(0xEE);

    EXPECT_EQ(board.WriteReport(handle, WriteFrame(kA2, 140, {0x77})), c.request);
    EXPECT_EQ(board.ReadReport(handle, reply), c.reply);

    if (c.reply != TransferStatus::Done) {
      EXPECT_EQ(reply[2], 0xEE) << "no part of a reply";
    }
    EXPECT_EQ(board.moduleInserted(), c.moduleStays);
    const SimulatedModule& module = c.moduleStays ? board.module() : *board.pulledModule();
    EXPECT_EQ(module.Peek(kA2, 140), c.written ? 0x77 : 0);
    EXPECT_EQ(board.Enumerate()->size(), c.boardStays ? 1u : 0u);
  }
}

TEST_F(SimulatedBoardTest, UnpluggedBoardLeavesTheBusAndItsHandlesDie) {
  board.Unplug();
  EXPECT_EQ(board.Enumerate(), std::vector<std::string>{});
  EXPECT_EQ(board.WriteReport(handle, ReadFrame(kA0, 0, 1)), TransferStatus::Failed);

  board.PlugIn();
  EXPECT_EQ(board.Enumerate(), std::vector<std::string>{sim::kSimulatedBoardPath});
  // Plugging in again does not revive the old handle; the board must be opened anew.
  EXPECT_EQ(board.WriteReport(handle, ReadFrame(kA0, 0, 1)), TransferStatus::Failed);
  EXPECT_FALSE(board.Attributes(handle).has_value());

  handle = board.Open(sim::kSimulatedBoardPath);
  EXPECT_EQ(Exchange(ReadFrame(kA0, 0, 1))[3], 1);
}

TEST_F(SimulatedBoardTest, LiveBoardIsNotOpenedTwice) {
  EXPECT_EQ(board.Open(sim::kSimulatedBoardPath), kNoDevice);
  board.Close(handle);
  EXPECT_NE(board.Open(sim::kSimulatedBoardPath), kNoDevice);
}

// --- the module's memory -----------------------------------------------------

struct PagingCase {
  const char* name;
  ModuleFamily family;
  std::uint8_t device;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const PagingCase& c, std::ostream* os) {
  *os << c.name;
}

class PagingTest : public ::testing::TestWithParam<PagingCase> {};

// Each page gets its own byte at the same offset before the first is read back. If the pages
// shared storage, the second loop would find 0x13, the last one written, on page 0 already.
TEST_P(PagingTest, PageSelectMapsTheUpperHalf) {
  const PagingCase& c = GetParam();
  SimulatedModule module(c.family);
  for (std::uint8_t page = 0; page < 4; ++page) {
    ASSERT_TRUE(module.Write(c.device, 127, std::vector<std::uint8_t>{page}));
    ASSERT_TRUE(module.Write(c.device, 200,
                             std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x10 + page)}));
  }
  for (std::uint8_t page = 0; page < 4; ++page) {
    ASSERT_TRUE(module.Write(c.device, 127, std::vector<std::uint8_t>{page}));
    std::uint8_t byte = 0;
    ASSERT_TRUE(module.Read(c.device, 200, std::span(&byte, 1)));
    EXPECT_EQ(byte, 0x10 + page) << int(page);
    EXPECT_EQ(module.SelectedPage(c.device), page);
  }
  // UpperCopy counts from the start of the half, so offset 200 is index 72; a page that was not
  // written reads as zeros.
  EXPECT_EQ(module.UpperCopy(c.device, 2)[200 - 128], 0x12);
  EXPECT_EQ(module.UpperCopy(c.device, 9), sim::HalfPage{});

  module.PowerUp();
  EXPECT_EQ(module.SelectedPage(c.device), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, PagingTest,
                         ::testing::Values(PagingCase{"XfpA0", ModuleFamily::Xfp, kA0},
                                           PagingCase{"QsfpA0", ModuleFamily::Qsfp, kA0},
                                           PagingCase{"SfpA2", ModuleFamily::Sfp, kA2}),
                         [](const auto& info) { return std::string(info.param.name); });

// On this device byte 127 is plain memory: writing 2 to it does not switch the upper half, so 0x44
// is still seen.
TEST(SimulatedModuleTest, SfpA0IsFlat) {
  SimulatedModule module(ModuleFamily::Sfp);
  ASSERT_TRUE(module.Write(kA0, 127, std::vector<std::uint8_t>{1}));
  ASSERT_TRUE(module.Write(kA0, 128, std::vector<std::uint8_t>{0x44}));
  ASSERT_TRUE(module.Write(kA0, 127, std::vector<std::uint8_t>{2}));
  EXPECT_EQ(module.Peek(kA0, 128), 0x44);
}

TEST(SimulatedModuleTest, SequentialAccessRunsAcrossTheHalvesAndWraps) {
  SimulatedModule module(ModuleFamily::Sfp);
  // The bytes go to 254, 255 and then 0: past the end the address wraps to the lower half of the
  // same device.
  ASSERT_TRUE(module.Write(kA2, 254, std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(module.Peek(kA2, 255), 2);
  EXPECT_EQ(module.Peek(kA2, 0), 3);
}

// writeAcknowledged is what the write returns, writeTakes whether the byte is stored. They part in
// the Ignored mode, where a locked write is acknowledged and then dropped.
struct LockCase {
  const char* name;
  ModuleFamily family;
  LockedWriteResponse response;
  std::array<std::uint8_t, 4> entered;
  bool writeAcknowledged;
  bool writeTakes;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.name;
}

class PasswordLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(PasswordLockTest, WritesTakeOnlyBehindTheRightPassword) {
  const LockCase& c = GetParam();
  SimulatedModule module(c.family);
  module.SetWritePassword({0x12, 0x34, 0x56, 0x78});
  module.SetLockedWriteResponse(c.response);
  const std::uint8_t passwordDevice = c.family == ModuleFamily::Sfp ? kA2 : kA0;
  const std::uint8_t dataDevice = kA0;
  const std::uint8_t dataOffset = c.family == ModuleFamily::Sfp ? 20 : 150;

  // Entering a password is accepted while the module is locked, even a wrong one; otherwise the
  // module could not be unlocked.
  ASSERT_TRUE(module.Write(passwordDevice, 123, c.entered));
  EXPECT_EQ(module.passwordEntry(), c.entered);
  // The page select stays usable while locked.
  ASSERT_TRUE(module.Write(passwordDevice, 127, std::vector<std::uint8_t>{0}));
  EXPECT_EQ(module.Write(dataDevice, dataOffset, std::vector<std::uint8_t>{0x99}),
            c.writeAcknowledged);

  EXPECT_EQ(module.Peek(dataDevice, dataOffset), c.writeTakes ? 0x99 : 0);
  EXPECT_EQ(module.writeLocked(), !c.writeTakes);
}

constexpr std::array<std::uint8_t, 4> kRight = {0x12, 0x34, 0x56, 0x78};
// Differs from the right one in its last byte alone, so a comparison that skipped that byte would
// be caught.
constexpr std::array<std::uint8_t, 4> kWrong = {0x12, 0x34, 0x56, 0x79};

INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordLockTest,
    ::testing::Values(
        LockCase{"SfpRight", ModuleFamily::Sfp, LockedWriteResponse::Ignored, kRight, true, true},
        LockCase{"SfpWrongIgnored", ModuleFamily::Sfp, LockedWriteResponse::Ignored, kWrong, true,
                 false},
        LockCase{"SfpWrongNacked", ModuleFamily::Sfp, LockedWriteResponse::Nacked, kWrong, false,
                 false},
        LockCase{"QsfpRight", ModuleFamily::Qsfp, LockedWriteResponse::Nacked, kRight, true, true},
        LockCase{"XfpWrong", ModuleFamily::Xfp, LockedWriteResponse::Ignored, kWrong, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedModuleTest, InsertionLocksAgain) {
  SimulatedModule module(ModuleFamily::Sfp);
  module.SetWritePassword(kRight);
  ASSERT_TRUE(module.Write(kA2, 123, kRight));
  ASSERT_FALSE(module.writeLocked());
  // Power-up forgets the password entered but not the one required, so the module is locked again.
  module.PowerUp();
  EXPECT_TRUE(module.writeLocked());
}

// --- diagnostics ---------------------------------------------------------------

struct DiagnosticsCase {
  const char* name;
  ModuleFamily family;
  std::uint8_t device;
  int temperature, vcc, bias2, tx3, rx4;  // offsets, -1 where the family has no such value
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const DiagnosticsCase& c, std::ostream* os) {
  *os << c.name;
}

class DiagnosticsTest : public ::testing::TestWithParam<DiagnosticsCase> {};

TEST_P(DiagnosticsTest, ValuesLandWhereTheMonitorReadsThem) {
  const DiagnosticsCase& c = GetParam();
  SimulatedModule module(c.family);
  sim::Diagnostics values;
  // Stored as a signed 16-bit number in 1/256 degree: -2560 becomes 65536 - 2560 = 0xF600.
  values.temperature = -10 * 256;
  values.vcc = 33000;
  // The lanes differ by one so that a mix-up shows. QSFP has a word for each lane, and bias2, tx3
  // and rx4 point at lanes 2, 3 and 4: 6001, 1002 and 503. SFP and XFP have one word for each
  // quantity, which takes lane 1.
  values.bias = {6000, 6001, 6002, 6003};
  values.txPower = {1000, 1001, 1002, 1003};
  values.rxPower = {500, 501, 502, 503};
  module.SetDiagnostics(values);

  // The high byte comes first.
  const auto word = [&](int offset) {
    return module.Peek(c.device, static_cast<std::uint8_t>(offset)) * 256 +
           module.Peek(c.device, static_cast<std::uint8_t>(offset + 1));
  };
  EXPECT_EQ(word(c.temperature), 0xF600);
  EXPECT_EQ(word(c.vcc), 33000);
  EXPECT_EQ(word(c.bias2), c.family == ModuleFamily::Qsfp ? 6001 : 6000);
  EXPECT_EQ(word(c.tx3), c.family == ModuleFamily::Qsfp ? 1002 : 1000);
  EXPECT_EQ(word(c.rx4), c.family == ModuleFamily::Qsfp ? 503 : 500);
}

INSTANTIATE_TEST_SUITE_P(
    Families, DiagnosticsTest,
    ::testing::Values(DiagnosticsCase{"Sfp", ModuleFamily::Sfp, kA2, 96, 98, 100, 102, 104},
                      DiagnosticsCase{"Xfp", ModuleFamily::Xfp, kA0, 96, 98, 100, 102, 104},
                      DiagnosticsCase{"Qsfp", ModuleFamily::Qsfp, kA0, 22, 26, 44, 54, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Drift advances by one step per read of the diagnostics, not per byte. From 35.5 * 256 = 9088 it
// goes up by 32 twice and then back: 9088, 9120, 9152, 9120. The read at offset 0 in between does
// not count as a step.
TEST(SimulatedModuleTest, DriftMovesOnlyWhenAskedAndRepeatsItself) {
  const auto temperatures = [](bool drift) {
    SimulatedModule module = sim::MakeDemoModule("SFP");
    module.SetDrift(drift);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
      std::array<std::uint8_t, 22> bytes{};
      module.Read(kA2, 96, bytes);
      seen.push_back(bytes[0] * 256 + bytes[1]);
    }
    std::array<std::uint8_t, 8> elsewhere{};
    module.Read(kA2, 0, elsewhere);  // outside the diagnostics: no step
    std::array<std::uint8_t, 2> again{};
    module.Read(kA2, 96, again);
    seen.push_back(again[0] * 256 + again[1]);
    return seen;
  };
  const int base = static_cast<int>(35.5 * 256);
  EXPECT_EQ(temperatures(false), (std::vector<int>{base, base, base, base}));
  EXPECT_EQ(temperatures(true), (std::vector<int>{base, base + 32, base + 64, base + 32}));
}

// --- images and demo modules ---------------------------------------------------

int Sum(const sim::HalfPage& block, int first, int last) {
  // Both ends are included, and the result is the low byte of the sum, as the checksum bytes store
  // it.
  int sum = 0;
  for (int i = first; i <= last; ++i) sum += block[i];
  return sum % 256;
}

// Returns the field with its padding, so the expected vendor name below carries trailing spaces up
// to 16 characters.
std::string Text(const sim::HalfPage& block, int offset, int width) {
  return std::string(block.begin() + offset, block.begin() + offset + width);
}

struct DemoCase {
  const char* type;
  std::uint8_t identityPage;  // 255: A0h 0..127
  int wavelengthOffset;
  // SFP stores whole nanometres, XFP and QSFP units of 0.05 nm: 1550 * 20 = 31000.
  int wavelengthRaw;
};

void PrintTo(const DemoCase& c, std::ostream* os) {
  *os << c.type;
}

class DemoModuleTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoModuleTest, IdentityBlockIsValidAndWhereTheReaderLooks) {
  const DemoCase& c = GetParam();
  SimulatedModule module = sim::MakeDemoModule(c.type);
  // 255 is no page here but the mark for the lower half of A0h, where SFP has its identity.
  const sim::HalfPage block =
      c.identityPage == 255 ? module.Lower(kA0) : module.UpperCopy(kA0, c.identityPage);

  EXPECT_EQ(Text(block, 20, 16), "TAVREL DEMO     ");
  EXPECT_EQ(block[63], Sum(block, 0, 62));
  EXPECT_EQ(block[95], Sum(block, 64, 94));
  EXPECT_EQ(block[c.wavelengthOffset] * 256 + block[c.wavelengthOffset + 1], c.wavelengthRaw);
  EXPECT_NE(module.diagnostics().vcc, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, DemoModuleTest,
                         ::testing::Values(DemoCase{"SFP", 255, 60, 1310},
                                           DemoCase{"XFP", 1, 58, 1550 * 20},
                                           DemoCase{"QSFP", 0, 58, 1310 * 20}),
                         [](const auto& info) { return std::string(info.param.type); });

// The sample SFP's A2h: all five threshold groups, each high alarm > high
// warning > low warning > low alarm around the live value, and CC_DMI over
// bytes 0..94.
TEST(DemoSfpDiagnosticsTest, ThresholdsAreCompleteAroundTheLiveValuesAndCcDmiHolds) {
  SimulatedModule module = sim::MakeDemoModule("SFP");
  const sim::HalfPage& a2 = module.Lower(kA2);
  EXPECT_EQ(a2[95], Sum(a2, 0, 94));
  const char* groups[] = {"temperature", "supply voltage", "bias", "transmit power",
                          "receive power"};
  for (int group = 0; group < 5; ++group) {
    SCOPED_TRACE(groups[group]);
    // The signed reading matters when a temperature threshold is below zero, which would otherwise
    // look like a large positive number.
    const auto word = [&a2, group](int offset) {
      const int value = a2[offset] * 256 + a2[offset + 1];
      return group == 0 ? static_cast<std::int16_t>(value) : value;  // temperature is signed
    };
    // A group takes eight bytes in the order high alarm, low alarm, high warning, low warning,
    // which is not the order of size. For bias, group 2, they are at 16, 18, 20 and 22, and the
    // live value is at 100.
    const int highAlarm = word(8 * group), lowAlarm = word(8 * group + 2);
    const int highWarning = word(8 * group + 4), lowWarning = word(8 * group + 6);
    const int live = word(96 + 2 * group);
    EXPECT_GT(highAlarm, highWarning);
    EXPECT_GT(highWarning, live);
    EXPECT_GT(live, lowWarning);
    EXPECT_GT(lowWarning, lowAlarm);
  }
}

TEST(ModuleImageTest, SfpImageFillsBothDevices) {
  const std::vector<std::uint8_t> image = ModuleImage(kFlexoptixSfp);
  ASSERT_EQ(image.size(), 512u);
  const SimulatedModule module =
      SimulatedModule::FromSfpImage(std::span(image).first(256), std::span(image).subspan(256));

  const auto a0 = module.Snapshot(kA0);
  const auto a2 = module.Snapshot(kA2);
  EXPECT_TRUE(std::equal(a0.begin(), a0.end(), image.begin()));
  EXPECT_TRUE(std::equal(a2.begin(), a2.end(), image.begin() + 256));
}

TEST(ModuleImageTest, PagedImageFillsLowerThenPagesInOrder) {
  const std::vector<std::uint8_t> image = ModuleImage(kFsQsfp28);
  ASSERT_EQ(image.size(), 640u);
  const SimulatedModule module = SimulatedModule::FromPagedImage(ModuleFamily::Qsfp, image);

  EXPECT_TRUE(std::equal(module.Lower(kA0).begin(), module.Lower(kA0).end(), image.begin()));
  for (std::uint8_t page = 0; page < 4; ++page) {
    const sim::HalfPage upper = module.UpperCopy(kA0, page);
    // The lower half comes first, so page 0 starts at 128 and page 3 at 512, which ends the 640
    // bytes.
    EXPECT_TRUE(std::equal(upper.begin(), upper.end(), image.begin() + 128 * (page + 1)));
  }
  const sim::HalfPage identity = module.UpperCopy(kA0, 0);
  EXPECT_EQ(identity[63], Sum(identity, 0, 62));
}

// Blanks and line ends are skipped and both letter cases are read. An odd number of digits or a 0x
// prefix refuses the whole text, shown by an empty result.
TEST(ModuleImageTest, HexTextParsesOrIsRefused) {
  EXPECT_EQ(sim::ParseHexImage("0a1B ff\n"), (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF}));
  EXPECT_TRUE(sim::ParseHexImage("0a1").empty());
  EXPECT_TRUE(sim::ParseHexImage("0x1f").empty());
}

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

// --- the next module of the same product ----------------------------------------

// The bytes of a module that the command-line reads and the fault matrices
// look at: A0h's lower half and its upper pages 0..2, A2h's lower half.
std::vector<std::uint8_t> Memory(const SimulatedModule& module) {
  // The order fixes the indexes that the table below uses: A0h lower at 0, pages 0, 1 and 2 at
  // 128, 256 and 384, A2h lower at 512.
  std::vector<std::uint8_t> bytes(module.Lower(0xA0).begin(), module.Lower(0xA0).end());
  for (std::uint8_t page = 0; page < 3; ++page) {
    const sim::HalfPage upper = module.UpperCopy(0xA0, page);
    bytes.insert(bytes.end(), upper.begin(), upper.end());
  }
  bytes.insert(bytes.end(), module.Lower(0xA2).begin(), module.Lower(0xA2).end());
  return bytes;
}

// A sibling changes exactly the bytes of its part number, serial number,
// date code and vendor-specific area and the checksums over them, never the
// first 32 bytes of a half page; its checksums hold, and its sibling is the
// module again.
TEST(SiblingTest, AnotherModuleOfTheSameProductWithItsOwnIdentity) {
  struct Case {
    const char* type;
    int identityStart;                         // the identity block's half page, in Memory()
    std::vector<std::pair<int, int>> changed;  // [first, end) in Memory()
    std::vector<int> checksums;                // in Memory()
  };
  // The runs are the identity block's offsets plus identityStart: for XFP the part number at 40 to
  // 55 becomes 296 to 311, and the checksum at 63 becomes 319. QSFP-DD has another layout with a
  // single checksum, at 128 + 94 = 222.
  const Case cases[] = {
      {"SFP", 0, {{40, 56}, {63, 64}, {68, 92}, {95, 128}}, {63, 95}},
      {"XFP", 256, {{296, 312}, {319, 320}, {324, 348}, {351, 384}}, {319, 351}},
      {"QSFP", 128, {{168, 184}, {191, 192}, {196, 220}, {223, 256}}, {191, 223}},
      {"QSFP-DD", 128, {{160, 164}, {166, 190}, {222, 223}, {224, 256}}, {222}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const SimulatedModule module = sim::MakeDemoModule(c.type);
    const SimulatedModule sibling = sim::SiblingOf(module);
    const std::vector<std::uint8_t> before = Memory(module);
    const std::vector<std::uint8_t> after = Memory(sibling);
    for (int i = 0; i < static_cast<int>(before.size()); ++i) {
      const bool changes = std::ranges::any_of(
          c.changed, [i](const auto& run) { return i >= run.first && i < run.second; });
      const std::size_t at = static_cast<std::size_t>(i);
      // A checksum may by chance sum to what it was; no other byte stays.
      if (!changes) {
        EXPECT_EQ(after[at], before[at]) << "memory byte " << i;
      } else if (std::ranges::find(c.checksums, i) == c.checksums.end()) {
        EXPECT_NE(after[at], before[at]) << "memory byte " << i;
      }
    }
    // Turns the index in Memory() back into a half page: 0 is A0h lower, 256 page 1, 128 page 0.
    const sim::HalfPage block = c.identityStart == 0
                                    ? sibling.Lower(kA0)
                                    : sibling.UpperCopy(kA0, c.identityStart == 256 ? 1 : 0);
    if (std::string(c.type) == "QSFP-DD") {
      EXPECT_EQ(block[94], Sum(block, 0, 93));
    } else {
      EXPECT_EQ(block[63], Sum(block, 0, 62));
      EXPECT_EQ(block[95], Sum(block, 64, 94));
    }
    EXPECT_EQ(Memory(sim::SiblingOf(sibling)), before);
  }
}

TEST_F(SimulatedBoardTest, SwapToASiblingComesJustBeforeItsRequest) {
  const SimulatedModule first = board.module();
  board.InjectFault({.kind = FaultKind::SwappedForSibling, .atRequest = 2});
  const Report serial = ReadFrame(kA0, 68, 16);

  // The rule is set for request 2, so the first read still meets the old module and the second its
  // sibling; the 16 bytes from 68 lie in the serial number, which differs between them.
  const Report before = Exchange(serial);
  const Report after = Exchange(serial);

  EXPECT_NE(before, after);
  EXPECT_EQ(board.pulledModule()->Lower(kA0), first.Lower(kA0));
  EXPECT_EQ(board.module().Lower(kA0), sim::SiblingOf(first).Lower(kA0));
  EXPECT_EQ(Exchange(ReadFrame(kA0, 0, 32)), Exchange(ReadFrame(kA0, 0, 32)));
}

}  // namespace
}  // namespace tavrel::testing
