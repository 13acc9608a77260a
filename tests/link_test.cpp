/*
 * Drives a ProgrammerLink against a simulated board and a fake clock, so that finding a board,
 * single reports and framed bus transactions run without hardware or real waiting. The fixture
 * plugs in a demo module; a test connects, acts through the link, and then reads the board's
 * records of requests, transfers, device calls and open handles. The first successful connect
 * signals the bus lock, and transactions fail at once until that has happened. A transaction that
 * got the lock must leave it signalled for the next, even when it fails.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <string>
#include <vector>

#include "link/ProgrammerLink.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/FakeClock.h"

namespace tavrel::testing {
namespace {

using sim::FaultKind;
using sim::FaultRule;
using sim::SimulatedBoard;
using sim::SimulatedDevice;

constexpr const char* kSecondBoard = "/dev/hidraw-sim1";
const int kWindowTag = 0;
// Only the address matters: it is a distinct non-null value to compare, and these tests never read
// through it.
const void* const kWindow = &kWindowTag;

// Bytes not listed stay zero, so comparing a sent request with a Frame checks its padding too. The
// list may hold 64 bytes at most, the size of a report.
Report Frame(std::initializer_list<std::uint8_t> leading) {
  Report frame{};
  std::copy(leading.begin(), leading.end(), frame.begin());
  return frame;
}

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() { board.InsertModule(sim::MakeDemoModule("SFP")); }

  // Clears the records afterwards so that later counts, such as requests().size() == 1, leave out
  // the calls made by connecting. A failed ASSERT here leaves only this helper, not the calling
  // test.
  void ConnectFresh() {
    ASSERT_TRUE(link.ConnectBoard(kWindow));
    board.ClearRecords();
  }

  // The order matters: the board uses the clock and the link uses the board. Members are destroyed
  // in reverse, so the link can still close its handle on a living board.
  FakeClock clock;
  SimulatedBoard board{clock};
  ProgrammerLink link{board};
};

// --- finding the board -----------------------------------------------------

struct FindCase {
  const char* name;
  void (*arrange)(SimulatedBoard&);
  const char* expectedPath;  // nullptr: no board found
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindBoardTest : public LinkTest, public ::testing::WithParamInterface<FindCase> {};

SimulatedDevice& First(SimulatedBoard& board) {
  return board.devices().front();
}

// Apart from the first row, a row either spoils the first device, which must make the intact
// second board win, or leaves no usable board, marked by nullptr.
const FindCase kFindCases[] = {
    {"FirstOfTwoBoardsWins", [](SimulatedBoard&) {}, sim::kSimulatedBoardPath},
    {"WrongVendorSkipped", [](SimulatedBoard& b) { First(b).attributes.vendorId = 0x10C5; },
     kSecondBoard},
    {"WrongProductSkipped", [](SimulatedBoard& b) { First(b).attributes.productId = 0x8469; },
     kSecondBoard},
    {"OtherHidDeviceSkipped",
     [](SimulatedBoard& b) {
       First(b) = {.path = "/dev/hidraw-mouse", .attributes = {0x046D, 0xC077}, .isBoard = false};
     },
     kSecondBoard},
    {"UnopenableSkipped", [](SimulatedBoard& b) { First(b).opens = false; }, kSecondBoard},
    {"NoAttributesSkipped", [](SimulatedBoard& b) { First(b).answersAttributes = false; },
     kSecondBoard},
    {"NoCapabilitiesSkipped", [](SimulatedBoard& b) { First(b).answersCapabilities = false; },
     kSecondBoard},
    {"NoProductStringSkipped", [](SimulatedBoard& b) { First(b).answersProductString = false; },
     kSecondBoard},
    {"NoManufacturerStringSkipped",
     [](SimulatedBoard& b) { First(b).answersManufacturerString = false; }, kSecondBoard},
    {"NoBoardPassesTheChecks",
     [](SimulatedBoard& b) {
       for (SimulatedDevice& device : b.devices()) device.answersManufacturerString = false;
     },
     nullptr},
    {"EnumerationFails", [](SimulatedBoard& b) { b.SetEnumerationFails(true); }, nullptr},
    {"NothingPlugged", [](SimulatedBoard& b) { b.Unplug(); }, nullptr},
};

TEST_P(FindBoardTest, UsesTheFirstDeviceThatPassesEveryCheck) {
  const FindCase& c = GetParam();
  // Added before arrange runs, because the row that spoils every device has to reach this one as
  // well.
  board.AddDevice({.path = kSecondBoard});
  c.arrange(board);

  const bool found = link.ConnectBoard(kWindow);

  EXPECT_EQ(found, c.expectedPath != nullptr);
  EXPECT_EQ(link.boardConnected, found);
  EXPECT_EQ(link.board.connected(), found ? 1 : 0);
  EXPECT_EQ(link.activeLink, found ? &link.board : nullptr);
  // everSignalled looks at the whole past, so it shows that a search without result never
  // signalled the lock.
  EXPECT_EQ(link.busLock.everSignalled(), found);
  EXPECT_EQ(link.board.notifyWindow(), kWindow);
  // Candidates that failed a check were closed again.
  EXPECT_EQ(board.openHandleCount(), found ? 1 : 0);
  if (found) {
    EXPECT_EQ(board.PathOf(link.board.deviceHandle()), c.expectedPath);
  } else {
    EXPECT_EQ(link.board.deviceHandle(), kNoDevice);
  }
}

INSTANTIATE_TEST_SUITE_P(Candidates, FindBoardTest, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, ConnectBoardReopensAndTheDestructorCloses) {
  {
    ProgrammerLink scoped(board);
    ASSERT_TRUE(scoped.ConnectBoard(kWindow));
    const HidHandle first = scoped.board.deviceHandle();
    ASSERT_TRUE(scoped.ConnectBoard(kWindow));
    // The second connect opens a new handle and closes the old one: two opens, one handle left.
    EXPECT_NE(scoped.board.deviceHandle(), first);
    EXPECT_EQ(board.openHandleCount(), 1);
  }
  EXPECT_EQ(board.openHandleCount(), 0);
}

TEST_F(LinkTest, FailedReconnectKeepsTheLinkButDropsTheBoard) {
  ConnectFresh();
  board.Unplug();

  EXPECT_FALSE(link.ConnectBoard(kWindow));
  EXPECT_FALSE(link.boardConnected);
  EXPECT_EQ(link.activeLink, &link.board);  // never cleared
  EXPECT_EQ(link.board.connected(), 0);
  EXPECT_EQ(board.openHandleCount(), 0);
}

// --- single reports --------------------------------------------------------

TEST_F(LinkTest, ReportsWithoutABoardAreNotAttempted) {
  Report report = Frame({0x02, 0xD5, 1, 0xA0, 0});
  const Report before = report;

  // Without a held device the result is -1, as distinct from 0, which a held device gives on
  // timeout or failure.
  EXPECT_EQ(link.board.WriteReport(report), -1);
  EXPECT_EQ(link.board.ReadReport(report), -1);
  EXPECT_EQ(report, before);
  EXPECT_EQ(board.deviceCalls(), 0);
}

TEST_F(LinkTest, ReportResultsCountBytesOrGiveZero) {
  ConnectFresh();
  Report reply{};
  EXPECT_EQ(link.board.WriteReport(Frame({0x02, 0xD5, 1, 0xA0, 0})), 64);
  EXPECT_EQ(link.board.ReadReport(reply), 64);

  // Nothing asked: the board stays silent until the bound.
  EXPECT_EQ(link.board.ReadReport(reply), 0);
  // The silent read alone advanced the clock; connecting and the two transfers before it cost no
  // time.
  EXPECT_EQ(clock.now, 1000);

  board.Unplug();
  // The handle is still held after the unplugging, hence 0 and not -1.
  EXPECT_EQ(link.board.WriteReport(Frame({0x02, 0xD5, 1, 0xA0, 0})), 0);
  EXPECT_EQ(link.board.ReadReport(reply), 0);
}

// --- transactions ----------------------------------------------------------

TEST_F(LinkTest, BusWriteSendsTheWriteFrame) {
  ConnectFresh();
  const std::uint8_t data[] = {0x11, 0x22, 0x33};

  ASSERT_TRUE(link.BusWrite(data, 3, 0xA2, 0x80));

  ASSERT_EQ(board.requests().size(), 1u);
  // Layout: two leading bytes, the count, the module address, the offset, then the data from index
  // 5 on.
  EXPECT_EQ(board.requests()[0], Frame({0x02, 0xE5, 3, 0xA2, 0x80, 0x11, 0x22, 0x33}));
  EXPECT_EQ(board.module().Peek(0xA2, 0x81), 0x22);
}

TEST_F(LinkTest, BusReadSendsTheReadFrameAndCopiesTheReplyData) {
  ConnectFresh();
  std::array<std::uint8_t, 32> bytes{};

  // 224 + 32 = 256, so the read ends exactly on the last byte of the 256-byte range.
  ASSERT_TRUE(link.BusRead(32, 0xA0, 224, bytes.data()));

  ASSERT_EQ(board.requests().size(), 1u);
  EXPECT_EQ(board.requests()[0], Frame({0x02, 0xD5, 32, 0xA0, 224}));
  const auto module = board.module().Snapshot(0xA0);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), module.begin() + 224));
}

TEST_F(LinkTest, FullFrameOfFiftyNineBytesFits) {
  ConnectFresh();
  std::array<std::uint8_t, 59> data{};
  data.back() = 0x5A;

  ASSERT_TRUE(link.BusWrite(data.data(), 59, 0xA2, 128));
  // Five bytes precede the data, so 5 + 59 = 64 and the last data byte sits at index 63.
  EXPECT_EQ(board.requests()[0][63], 0x5A);
}

TEST_F(LinkTest, CountsOutsideOneFrameAreRefusedUnsent) {
  ConnectFresh();
  std::array<std::uint8_t, 64> buffer{};
  buffer.fill(0xEE);
  // Zero and a negative count, and 60, the first count for which the frame, 5 + 60 = 65, exceeds
  // the report.
  for (const int n : {0, 60, -1}) {
    EXPECT_FALSE(link.BusWrite(buffer.data(), n, 0xA0, 0)) << n;
    EXPECT_FALSE(link.BusRead(n, 0xA0, 0, buffer.data())) << n;
  }
  EXPECT_EQ(board.deviceCalls(), 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

struct StatusCase {
  std::uint8_t status2;
  std::uint8_t status3;
  bool succeeds;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << int{c.status2} << "/" << int{c.status3};
}

class ReplyStatusTest : public LinkTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ReplyStatusTest, OnlyOneAndOneMeansDone) {
  const StatusCase& c = GetParam();
  ConnectFresh();
  // times = 2 lets the fault meet both the read and the write below. The 1/1 row goes through the
  // same injection, so only the status values decide the outcome.
  board.InjectFault(
      {.kind = FaultKind::BadStatus, .times = 2, .badStatus2 = c.status2, .badStatus3 = c.status3});
  std::array<std::uint8_t, 8> bytes{};
  bytes.fill(0xEE);
  const std::uint8_t data = 0x42;

  EXPECT_EQ(link.BusRead(8, 0xA0, 20, bytes.data()), c.succeeds);
  ASSERT_TRUE(link.busLock.signalled());
  EXPECT_EQ(link.BusWrite(&data, 1, 0xA2, 200), c.succeeds);
  ASSERT_TRUE(link.busLock.signalled());

  // The failing reply still carries the module's bytes; none may be taken.
  const auto module = board.module().Snapshot(0xA0);
  if (c.succeeds) {
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), module.begin() + 20));
  } else {
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  }
}

INSTANTIATE_TEST_SUITE_P(Status, ReplyStatusTest,
                         ::testing::Values(StatusCase{1, 1, true}, StatusCase{1, 0, false},
                                           StatusCase{0, 1, false}, StatusCase{0, 0, false},
                                           StatusCase{2, 1, false}, StatusCase{1, 2, false}));

TEST_F(LinkTest, MissingModuleFailsTheTransaction) {
  ConnectFresh();
  board.PullModule();
  std::uint8_t byte = 0;
  EXPECT_FALSE(link.BusRead(1, 0xA0, 0, &byte));
}

TEST_F(LinkTest, TransactionsBeforeAnyConnectFailAtOnce) {
  std::uint8_t byte = 0x33;
  EXPECT_FALSE(link.BusWrite(&byte, 1, 0xA0, 127));
  EXPECT_FALSE(link.BusRead(1, 0xA0, 0, &byte));

  // Neither after a connect that found nothing: the lock was never signalled.
  board.Unplug();
  ASSERT_FALSE(link.ConnectBoard(kWindow));
  // The failed search made device calls of its own, which would spoil the zero count below.
  board.ClearRecords();
  EXPECT_FALSE(link.BusRead(1, 0xA0, 0, &byte));

  EXPECT_EQ(byte, 0x33);
  EXPECT_EQ(clock.now, 0);
  EXPECT_EQ(board.deviceCalls(), 0);
}

// The first connect signalled the lock, so unlike before any connect the transaction gets past it;
// then the reports return -1 because no device is held, and no device call is made.
TEST_F(LinkTest, WithoutAHeldBoardTheExchangeRunsOnAndFails) {
  ConnectFresh();
  board.Unplug();
  ASSERT_FALSE(link.ConnectBoard(kWindow));  // activeLink stays, connected is 0
  board.ClearRecords();
  std::uint8_t byte = 0x33;

  EXPECT_FALSE(link.BusRead(1, 0xA0, 0, &byte));
  EXPECT_EQ(byte, 0x33);
  EXPECT_EQ(board.deviceCalls(), 0);
}

struct TimeoutCase {
  const char* name;
  FaultKind kind;
  bool write;             // which transaction meets the fault
  std::size_t transfers;  // a write that times out ends the exchange unread
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const TimeoutCase& c, std::ostream* os) {
  *os << c.name;
}

class TimeoutTest : public LinkTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutTest, EachTimedOutTransferCostsTheBoundAndFreesTheLock) {
  const TimeoutCase& c = GetParam();
  ConnectFresh();
  board.InjectFault({.kind = c.kind});
  std::uint8_t byte = 0x33;

  EXPECT_FALSE(c.write ? link.BusWrite(&byte, 1, 0xA2, 130) : link.BusRead(1, 0xA0, 0, &byte));
  // One pause of 1000 in total: a timed-out write is not followed by a second wait for a reply.
  EXPECT_EQ(clock.pauses, std::vector<int>{1000});
  EXPECT_EQ(board.transfers().size(), c.transfers);
  ASSERT_TRUE(link.busLock.signalled());

  // The fault was used up by the first transaction. This read shows that the lock is free again,
  // and the unchanged clock that it did not wait.
  EXPECT_TRUE(link.BusRead(1, 0xA0, 0, &byte));
  EXPECT_EQ(byte, board.module().Peek(0xA0, 0));
  EXPECT_EQ(clock.now, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TimeoutTest,
    ::testing::Values(TimeoutCase{"ReadNoReply", FaultKind::NoReply, false, 2},
                      TimeoutCase{"ReadWriteTimesOut", FaultKind::WriteTimesOut, false, 1},
                      TimeoutCase{"WriteNoReply", FaultKind::NoReply, true, 2},
                      TimeoutCase{"WriteWriteTimesOut", FaultKind::WriteTimesOut, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, UnpluggedBoardFailsUntilReconnected) {
  ConnectFresh();
  board.Unplug();
  std::uint8_t byte = 0;

  EXPECT_FALSE(link.BusRead(1, 0xA0, 0, &byte));
  ASSERT_TRUE(link.busLock.signalled());
  EXPECT_FALSE(link.BusWrite(&byte, 1, 0xA2, 130));
  ASSERT_TRUE(link.busLock.signalled());
  board.PlugIn();
  EXPECT_FALSE(link.BusRead(1, 0xA0, 0, &byte));  // the old handle stays dead
  // The flag tells how the last ConnectBoard ended, not whether the handle still works.
  EXPECT_TRUE(link.boardConnected);

  ASSERT_TRUE(link.ConnectBoard(kWindow));
  EXPECT_TRUE(link.BusRead(1, 0xA0, 0, &byte));
}

}  // namespace
}  // namespace tavrel::testing
