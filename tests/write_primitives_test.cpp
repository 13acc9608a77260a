#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "support/BoardFrames.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
// SaveTime of these tests: unlike the 1 ms read pause and the 500 ms retry
// pause, so that every pause shows where it came from.
constexpr int kSave = 7;

// What the primitives write: every byte different from its neighbours and
// from the blank module's zeros.
std::array<std::uint8_t, 256> Pattern() {
  std::array<std::uint8_t, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

sim::FaultRule Fail(std::uint8_t command, std::uint8_t device, std::uint8_t offset, int times = 1) {
  return {.kind = sim::FaultKind::BadStatus,
          .command = command,
          .device = device,
          .offset = offset,
          .times = times};
}

std::vector<int> Pauses(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> pauses;
  for (const auto& part : parts) pauses.insert(pauses.end(), part.begin(), part.end());
  return pauses;
}

std::vector<int> Times(int count, int pause) {
  return std::vector<int>(static_cast<std::size_t>(count), pause);
}

using Run = std::function<bool(CTavrelDlg&, const std::uint8_t*)>;
using Prepare = std::function<void(sim::SimulatedModule&)>;

struct PrimitiveCase {
  const char* name;
  const char* moduleType;
  Run run;
  bool result;
  std::vector<Frame> frames;
  std::vector<int> pauses;
  const char* status;  // "before" when the primitive shows nothing
  std::vector<sim::FaultRule> faults{};
  Prepare prepare{};
  const char* writeByte = "8";
  bool pwd = true;
  // Waits for each write by polling the module instead of pausing SaveTime.
  bool polled = false;
};

void PrintTo(const PrimitiveCase& c, std::ostream* os) {
  *os << c.name;
}

Run Password() {
  return [](CTavrelDlg& d, const std::uint8_t*) { return d.EnterPassword(); };
}
Run Block(int length, std::uint8_t device) {
  return
      [=](CTavrelDlg& d, const std::uint8_t* data) { return d.WriteBlock(data, length, device); };
}
Run Table(std::uint8_t page) {
  return [=](CTavrelDlg& d, const std::uint8_t* data) { return d.WriteTable(data, page); };
}
Run CheckBlock(std::uint8_t device, unsigned length) {
  return
      [=](CTavrelDlg& d, const std::uint8_t* data) { return d.VerifyBlock(device, data, length); };
}
// Expects the pattern with bytes 146..161 zero, as an "HP" code image has them.
Run CheckBlockWithHpBytesZero(unsigned length) {
  return [=](CTavrelDlg& d, const std::uint8_t* data) {
    std::array<std::uint8_t, 256> expected{};
    std::copy_n(data, expected.size(), expected.begin());
    std::fill(expected.begin() + 146, expected.begin() + 162, std::uint8_t{0});
    return d.VerifyBlock(kA0, expected.data(), length);
  };
}
Run CheckTable(std::uint8_t page) {
  return [=](CTavrelDlg& d, const std::uint8_t* data) { return d.VerifyTable(data, page); };
}

// Memory set-ups for the verifies.
Prepare A0Holds(int length) {
  return [=](sim::SimulatedModule& m) {
    const auto data = Pattern();
    for (int i = 0; i < length; ++i) m.Poke(kA0, static_cast<std::uint8_t>(i), data[i]);
    for (int i = length; i < 256; ++i) m.Poke(kA0, static_cast<std::uint8_t>(i), 0xEE);
  };
}
Prepare A2HighHolds() {
  return [](sim::SimulatedModule& m) {
    const auto data = Pattern();
    std::copy_n(data.begin(), 128, m.Upper(kA2, 0).begin());
  };
}
Prepare PageHolds(std::uint8_t page) {
  return [=](sim::SimulatedModule& m) {
    const auto data = Pattern();
    std::copy_n(data.begin(), 128, m.Upper(kA0, page).begin());
  };
}
Prepare Then(Prepare first, std::function<void(sim::SimulatedModule&)> second) {
  return [=](sim::SimulatedModule& m) {
    first(m);
    second(m);
  };
}
// An "HP" module keeps A0h 146..161 to itself.
void HpOwnBytes(sim::SimulatedModule& m) {
  for (int i = 146; i <= 161; ++i) m.Poke(kA0, static_cast<std::uint8_t>(i), 0x99);
}

const Frame kPasswordToA2 = PasswordFrame(kA2);
const Frame kPasswordToA0 = PasswordFrame(kA0);
const Frame kHpMarker1{kWriteCmd, 1, kA2, 122, 1};
const Frame kHpMarker3{kWriteCmd, 1, kA2, 122, 3};

// ---- The polled wait after a write

// A memory busy for `milliseconds` after each write, answering meanwhile as
// `whileBusy` says: an EEPROM refuses everything.
Prepare WriteCycleMs(int milliseconds,
                     sim::WriteTiming::WhileBusy whileBusy = sim::WriteTiming::WhileBusy::Nack) {
  return [=](sim::SimulatedModule& m) {
    m.SetWriteTiming({.writeCycleMs = milliseconds, .whileBusy = whileBusy, .pageWriteBytes = 8});
  };
}

// The one-byte reads of the place last written, `count` of them.
std::vector<Frame> Polls(std::uint8_t device, int offset, int count) {
  return std::vector<Frame>(static_cast<std::size_t>(count),
                            Frame{kReadCmd, 1, device, static_cast<std::uint8_t>(offset)});
}

// Chunks of 8 bytes, each after the first sent `tries` times: until the
// memory, busy with the chunk before, takes it.
std::vector<Frame> AcknowledgePolled(std::uint8_t device, int firstOffset, int length, int tries) {
  std::vector<Frame> frames;
  for (const Frame& chunk : ChunkedWrites(device, firstOffset, length, 8)) {
    const bool first = chunk.offset == firstOffset;
    frames.insert(frames.end(), first ? 1 : static_cast<std::size_t>(tries), chunk);
  }
  return frames;
}

// Chunks of 8 bytes as fast writing sends them into a memory with a 5 ms
// cycle: the second is sent until the memory takes it (six tries), which
// shows the cycle; every later one goes out once the cycle is due.
std::vector<Frame> CycleLearnt(std::uint8_t device, int firstOffset, int length) {
  std::vector<Frame> frames;
  for (const Frame& chunk : ChunkedWrites(device, firstOffset, length, 8)) {
    const bool second = chunk.offset == firstOffset + 8;
    frames.insert(frames.end(), second ? 6 : 1, chunk);
  }
  return frames;
}

Run AndThen(Run first, Run second) {
  return [=](CTavrelDlg& d, const std::uint8_t* data) { return first(d, data) && second(d, data); };
}

// The read before the first chunk of a block, of the places of the first two
// chunks: when both change the module's bytes, the second, sent right after
// the first, shows how the memory meets its write cycle.
Frame PairRead(std::uint8_t device, int offset, int count = 16) {
  return {kReadCmd, static_cast<std::uint8_t>(count), device, static_cast<std::uint8_t>(offset)};
}

// The board's transfers take no time here, so every refused write or poll is
// followed by the 1 ms that keeps them apart: the pauses count the refusals.
// A 5 ms write cycle refuses five tries of the next chunk, the sixth goes in;
// from then on each transaction waits the 5 ms the memory showed.
const PrimitiveCase kPolledCases[] = {
    {.name = "NextChunkSentUntilTheMemoryTakesIt",
     .moduleType = "SFP",
     .run = Block(24, kA0),
     .result = true,
     .frames = Concat({{PairRead(kA0, 0)}, CycleLearnt(kA0, 0, 24)}),
     .pauses = Pauses({Times(5, 1), {5}}),
     .status = "Writing......",
     .prepare = WriteCycleMs(5),
     .polled = true},
    {.name = "A2BlockAtItsOwnOffsets",
     .moduleType = "SFP",
     .run = Block(16, kA2),
     .result = true,
     .frames = Concat({{PairRead(kA2, 128)}, AcknowledgePolled(kA2, 128, 16, 6)}),
     .pauses = Times(5, 1),
     .status = "Writing......",
     .prepare = WriteCycleMs(5),
     .polled = true},
    // Only before a read is the place last written polled.
    {.name = "OnlyTheLastWriteIsFollowedByPolls",
     .moduleType = "SFP",
     .run = AndThen(Block(16, kA0), CheckBlock(kA0, 16)),
     .result = true,
     .frames = Concat({{PairRead(kA0, 0)},
                       AcknowledgePolled(kA0, 0, 16, 6),
                       Polls(kA0, 8, 1),
                       GuardedReads(kA0, 0, 8)}),
     .pauses = Pauses({Times(5, 1), {5}, Times(16, 1)}),
     .status = "Verifying......",
     .prepare = WriteCycleMs(5),
     .polled = true},
    {.name = "PasswordLeavesNoPoll",
     .moduleType = "SFP",
     .run = Password(),
     .result = true,
     .frames = {kPasswordToA2},
     .pauses = {},
     .status = "before",
     .prepare = WriteCycleMs(5),
     .polled = true},
    // The poll after the select reads the select byte: it is the
    // confirmation. The verify's select waits for the table's last chunk's
    // cycle, as a chunk does.
    {.name = "PageSelectConfirmedByItsPoll",
     .moduleType = "XFP",
     .run = AndThen(Table(2), CheckTable(2)),
     .result = true,
     .frames = Concat({ConfirmedSelect(2),
                       {PairRead(kA0, 128)},
                       CycleLearnt(kA0, 128, 128),
                       {PageSelect(2)},
                       Polls(kA0, 127, 1),
                       GuardedReads(kA0, 128, 4)}),
     .pauses = Pauses({Times(5, 1), Times(14 + 1, 5), Times(8, 1)}),
     .status = "Verifying......",
     .prepare = WriteCycleMs(5),
     .polled = true},
    // A memory that answers reads while busy and refuses writes: its
    // refusals of the table's second chunk show the cycle, and the select
    // after the table waits for it as the chunks do.
    {.name = "SelectRefusedWhileBusyIsSentAgain",
     .moduleType = "XFP",
     .run = AndThen(Table(2), CheckTable(2)),
     .result = true,
     .frames = Concat({ConfirmedSelect(2),
                       {PairRead(kA0, 128)},
                       CycleLearnt(kA0, 128, 128),
                       {PageSelect(2)},
                       Polls(kA0, 127, 1),
                       GuardedReads(kA0, 128, 4)}),
     .pauses = Pauses({Times(5, 1), Times(14 + 1, 5), Times(8, 1)}),
     .status = "Verifying......",
     .prepare = WriteCycleMs(5, sim::WriteTiming::WhileBusy::NackWrites),
     .polled = true},
    // Never longer than SaveTime after the write before: then the chunk takes
    // its retry, as after a pause that was too short.
    {.name = "SentAgainNoLongerThanSaveTime",
     .moduleType = "SFP",
     .run = Block(16, kA0),
     .result = true,
     .frames = Concat({{PairRead(kA0, 0)}, AcknowledgePolled(kA0, 0, 16, kSave + 2)}),
     .pauses = Pauses({Times(kSave, 1), {500}}),
     .status = "Writing......",
     .prepare = WriteCycleMs(3 * kSave),
     .polled = true},
    {.name = "PollNeverAnsweredWaitsSaveTimeAndGoesOn",
     .moduleType = "SFP",
     .run = AndThen(Block(8, kA0), CheckBlock(kA0, 8)),
     .result = false,
     .frames = Concat({std::vector<Frame>(kSave, PairRead(kA0, 0)), AcknowledgePolled(kA0, 0, 8, 1),
                       Polls(kA0, 0, kSave), GuardedReadsFailingAt(kA0, 0, 0)}),
     .pauses = Times(2 * kSave, 1),
     .status = "Read A0 err!",
     .faults = {{.kind = sim::FaultKind::BadStatus, .command = kReadCmd, .times = -1}},
     .polled = true},
    {.name = "ChunkRefusedThroughSaveTimeAndItsRetryFails",
     .moduleType = "SFP",
     .run = Block(16, kA0),
     .result = false,
     .frames = Concat({{PairRead(kA0, 0)}, AcknowledgePolled(kA0, 0, 16, kSave + 2)}),
     .pauses = Pauses({Times(kSave, 1), {500}}),
     .status = "WritingA0 8 byte err!",
     .faults = {Fail(kWriteCmd, kA0, 8, -1)},
     .polled = true},
    // The pair taken at once and held: the module takes a write during the
    // cycle of the one before (here it has none), and no more is read.
    {.name = "PairTakenAtOnceAndHeldEndsTheReads",
     .moduleType = "SFP",
     .run = Block(32, kA0),
     .result = true,
     .frames = Concat({{PairRead(kA0, 0)},
                       ChunkedWrites(kA0, 0, 16, 8),
                       {PairRead(kA0, 0)},
                       ChunkedWrites(kA0, 16, 16, 8)}),
     .pauses = {},
     .status = "Writing......",
     .polled = true},
    // One that acknowledged the second and dropped it gets it again after
    // the fixed pause, and the fixed pause from then on.
    {.name = "DroppedWriteSentAgainAfterTheFixedPause",
     .moduleType = "SFP",
     .run = Block(24, kA0),
     .result = true,
     .frames = Concat({{PairRead(kA0, 0)},
                       ChunkedWrites(kA0, 0, 16, 8),
                       {PairRead(kA0, 0)},
                       ChunkedWrites(kA0, 8, 16, 8)}),
     .pauses = Times(3, kSave),
     .status = "Writing......",
     .prepare = WriteCycleMs(5, sim::WriteTiming::WhileBusy::DropWrites),
     .polled = true},
    // Where the module holds a chunk's bytes already, a dropped write looks
    // taken: the pair starts where the bytes change, and a first write that
    // no second follows is read back alone before the verify.
    {.name = "DroppedWriteFoundWhereItChangesBytes",
     .moduleType = "SFP",
     .run = AndThen(Block(24, kA0), CheckBlock(kA0, 24)),
     .result = true,
     .frames = Concat({{PairRead(kA0, 0)},
                       ChunkedWrites(kA0, 0, 8, 8),
                       {PairRead(kA0, 0, 8), PairRead(kA0, 8)},
                       ChunkedWrites(kA0, 8, 8, 8),
                       {PairRead(kA0, 16)},
                       ChunkedWrites(kA0, 16, 8, 8),
                       {PairRead(kA0, 16, 8)},
                       ChunkedWrites(kA0, 16, 8, 8),
                       GuardedReads(kA0, 0, 8)}),
     .pauses = Pauses({Times(2, kSave), Times(16, 1)}),
     .status = "Verifying......",
     .prepare = Then(WriteCycleMs(5, sim::WriteTiming::WhileBusy::DropWrites),
                     [](sim::SimulatedModule& m) {
                       const auto data = Pattern();
                       for (int i = 8; i < 16; ++i) {
                         m.Poke(kA0, static_cast<std::uint8_t>(i), data[i]);
                       }
                     }),
     .polled = true},
    // A select the module ignored is sent once more after the fixed pause.
    {.name = "IgnoredSelectSentAgainAfterTheFixedPause",
     .moduleType = "XFP",
     .run = Table(2),
     .result = true,
     .frames = Concat({ConfirmedSelect(2), ConfirmedSelect(2), ChunkedWrites(kA0, 128, 128, 8)}),
     .pauses = Times(18, kSave),
     .status = "writing......",
     .faults = {{.kind = sim::FaultKind::WriteNotTaken, .command = kWriteCmd, .offset = 127}},
     .polled = true},
};

const PrimitiveCase kCases[] = {
    // ---- EnterPassword
    {"PasswordNotSentWithoutPwd", "SFP", Password(), true, {}, {}, "before", {}, {}, "8", false},
    {"PasswordToA2ForSfp", "SFP", Password(), true, {kPasswordToA2}, {kSave}, "before"},
    {"PasswordToA2ForHp", "HP", Password(), true, {kPasswordToA2}, {kSave}, "before"},
    {"PasswordToA0ForXfp", "XFP", Password(), true, {kPasswordToA0}, {kSave}, "before"},
    {"PasswordToA0ForQsfp", "QSFP", Password(), true, {kPasswordToA0}, {kSave}, "before"},
    {"LowerCaseXfpPasswordToA2", "xfp", Password(), true, {kPasswordToA2}, {kSave}, "before"},
    {"PasswordFailsWithoutRetry",
     "SFP",
     Password(),
     false,
     {kPasswordToA2},
     {},
     "输入密码时失败!",
     {Fail(kWriteCmd, kA2, 123, 2)}},
    // ---- WriteBlock
    {"BlockA0InChunks", "SFP", Block(256, kA0), true, ChunkedWrites(kA0, 0, 256, 8),
     Times(32, kSave), "Writing......"},
    {"BlockA2FromOffset128", "SFP", Block(128, kA2), true, ChunkedWrites(kA2, 128, 128, 8),
     Times(16, kSave), "Writing......"},
    {"HpMarker1AfterA0", "HP", Block(16, kA0), true,
     Concat({ChunkedWrites(kA0, 0, 16, 8), {kHpMarker1}}), Times(3, kSave), "Writing......"},
    {"HpMarker3AfterA2", "HP", Block(16, kA2), true,
     Concat({ChunkedWrites(kA2, 128, 16, 8), {kHpMarker3}}), Times(3, kSave), "Writing......"},
    {"HpChunkFailsBeforeTheMarker",
     "HP",
     Block(16, kA0),
     false,
     Concat({ChunkedWrites(kA0, 0, 16, 8), ChunkedWrites(kA0, 8, 8, 8)}),
     {kSave, 500},
     "WritingA0 8 byte err!",
     {Fail(kWriteCmd, kA0, 8, 2)}},
    {"HpMarkerFailsWithoutRetry",
     "HP",
     Block(8, kA2),
     false,
     Concat({ChunkedWrites(kA2, 128, 8, 8), {kHpMarker3}}),
     {kSave},
     "Writing HP 0x7A fail!",
     {Fail(kWriteCmd, kA2, 122, 2)}},
    {"ChunkFailingOnceIsRetried",
     "SFP",
     Block(16, kA0),
     true,
     Concat({ChunkedWrites(kA0, 0, 16, 8), ChunkedWrites(kA0, 8, 8, 8)}),
     {kSave, 500, kSave},
     "Writing......",
     {Fail(kWriteCmd, kA0, 8, 1)}},
    {"A0ChunkAt136FailsTwice",
     "SFP",
     Block(256, kA0),
     false,
     Concat({ChunkedWrites(kA0, 0, 144, 8), ChunkedWrites(kA0, 136, 8, 8)}),
     Pauses({Times(17, kSave), {500}}),
     "WritingA0 136 byte err!",
     {Fail(kWriteCmd, kA0, 136, 2)}},
    {"A2ChunkAt136FailsTwice",
     "SFP",
     Block(128, kA2),
     false,
     Concat({ChunkedWrites(kA2, 128, 16, 8), ChunkedWrites(kA2, 136, 8, 8)}),
     {kSave, 500},
     "WritingA2 136 byte err!",
     {Fail(kWriteCmd, kA2, 136, 2)}},
    {"Chunk48NeverWritesPastTheA2Block",
     "SFP",
     Block(128, kA2),
     true,
     ChunkedWrites(kA2, 128, 128, 48),
     Times(3, kSave),
     "Writing......",
     {},
     {},
     "48"},
    {"Chunk48LastA0ChunkCarriesTheRest",
     "SFP",
     Block(256, kA0),
     true,
     ChunkedWrites(kA0, 0, 256, 48),
     Times(6, kSave),
     "Writing......",
     {},
     {},
     "48"},
    // ---- WriteTable
    {"TablePage255SelectsNoPage", "XFP", Table(255), true, ChunkedWrites(kA0, 128, 128, 8),
     Times(16, kSave), "writing......"},
    {"TablePage2SelectsAndPauses", "XFP", Table(2), true,
     Concat({ConfirmedSelect(2), ChunkedWrites(kA0, 128, 128, 8)}), Times(17, kSave),
     "writing......"},
    {"TablePage255ChunkAt136FailsTwice",
     "XFP",
     Table(255),
     false,
     Concat({ChunkedWrites(kA0, 128, 16, 8), ChunkedWrites(kA0, 136, 8, 8)}),
     {kSave, 500},
     "write Table 255 add 136 err!",
     {Fail(kWriteCmd, kA0, 136, 2)}},
    {"TablePageSelectFailsWithoutRetry",
     "XFP",
     Table(1),
     false,
     {PageSelect(1)},
     {},
     "select page err!",
     {Fail(kWriteCmd, kA0, 127, 2)}},
    {"TablePageSelectIgnored",
     "XFP",
     Table(1),
     false,
     IgnoredSelect(1),
     {},
     "select page err!",
     {{.kind = sim::FaultKind::WriteNotTaken, .command = kWriteCmd, .offset = 127}}},
    {"TablePageSelectConfirmReadFails",
     "XFP",
     Table(1),
     false,
     ConfirmedSelect(1),
     {},
     "select page err!",
     {Fail(kReadCmd, kA0, 127)}},
    // ---- VerifyBlock
    {"VerifyA0Length128ReadsAllComparesHalf",
     "SFP",
     CheckBlock(kA0, 128),
     true,
     GuardedReads(kA0, 0, 8),
     Times(16, 1),
     "Verifying......",
     {},
     A0Holds(128)},
    {"VerifyA0Difference",
     "SFP",
     CheckBlock(kA0, 256),
     false,
     GuardedReads(kA0, 0, 8),
     Times(16, 1),
     "A0 write err!",
     {},
     A0Holds(255)},
    {"VerifyA0ReadFailsWithoutRetry",
     "SFP",
     CheckBlock(kA0, 256),
     false,
     GuardedReadsFailingAt(kA0, 0, 2),
     Times(3, 1),
     "Read A0 err!",
     {Fail(kReadCmd, kA0, 64, 2)},
     A0Holds(256)},
    {"HpMasksItsOwnBytesOnTheReadBack",
     "HP",
     CheckBlockWithHpBytesZero(162),
     true,
     GuardedReads(kA0, 0, 8),
     Times(16, 1),
     "Verifying......",
     {},
     Then(A0Holds(162), HpOwnBytes)},
    {"SfpComparesThoseBytes",
     "SFP",
     CheckBlockWithHpBytesZero(162),
     false,
     GuardedReads(kA0, 0, 8),
     Times(16, 1),
     "A0 write err!",
     {},
     Then(A0Holds(162), HpOwnBytes)},
    {"HpMaskLeavesTheExpectedBytesAlone",
     "HP",
     CheckBlock(kA0, 256),
     false,
     GuardedReads(kA0, 0, 8),
     Times(16, 1),
     "A0 write err!",
     {},
     A0Holds(256)},
    {"VerifyA2High",
     "SFP",
     CheckBlock(kA2, 128),
     true,
     GuardedReads(kA2, 128, 4),
     Times(8, 1),
     "Verifying......",
     {},
     A2HighHolds()},
    {"VerifyA2HighDifference", "SFP", CheckBlock(kA2, 128), false, GuardedReads(kA2, 128, 4),
     Times(8, 1), "A2High Verify fail!"},
    {"VerifyA2HighReadFails",
     "SFP",
     CheckBlock(kA2, 128),
     false,
     GuardedReadsFailingAt(kA2, 128, 3),
     Times(5, 1),
     "Read A2High err!",
     {Fail(kReadCmd, kA2, 224)},
     A2HighHolds()},
    // ---- VerifyTable
    {"VerifyTableNoPauseAfterItsPageSelect",
     "XFP",
     CheckTable(1),
     true,
     Concat({ConfirmedSelect(1), GuardedReads(kA0, 128, 4)}),
     Times(8, 1),
     "Verifying......",
     {},
     PageHolds(1)},
    {"VerifyTableDifference",
     "XFP",
     CheckTable(2),
     false,
     Concat({ConfirmedSelect(2), GuardedReads(kA0, 128, 4)}),
     Times(8, 1),
     "Table 2 Verify fail!",
     {},
     PageHolds(1)},
    {"VerifyTableReadFails",
     "XFP",
     CheckTable(1),
     false,
     Concat({ConfirmedSelect(1), GuardedReadsFailingAt(kA0, 128, 1)}),
     Times(1, 1),
     "Read Table 1 err!",
     {Fail(kReadCmd, kA0, 160)},
     PageHolds(1)},
    {"VerifyTablePageSelectFails",
     "XFP",
     CheckTable(0),
     false,
     {PageSelect(0)},
     {},
     "select page err!",
     {Fail(kWriteCmd, kA0, 127)}},
    {"VerifyTablePageSelectIgnored",
     "XFP",
     CheckTable(2),
     false,
     IgnoredSelect(2),
     {},
     "select page err!",
     {{.kind = sim::FaultKind::WriteNotTaken, .command = kWriteCmd, .offset = 127}}},
    {"VerifyTablePage255SelectsNoPage",
     "XFP",
     CheckTable(255),
     true,
     GuardedReads(kA0, 128, 4),
     Times(8, 1),
     "Verifying......",
     {},
     PageHolds(0)},
};

class PrimitiveTest : public DialogFixture, public ::testing::WithParamInterface<PrimitiveCase> {
 protected:
  void SetUp() override {
    const PrimitiveCase& c = GetParam();
    const bool paged = std::string(c.moduleType) == "XFP" || std::string(c.moduleType) == "QSFP";
    sim::SimulatedModule module(paged ? sim::ModuleFamily::Xfp : sim::ModuleFamily::Sfp);
    if (c.prepare) c.prepare(module);
    Insert(std::move(module));
    SetModuleType(c.moduleType);
    window.SetCheck(ids::kPwdCheck, c.pwd);
    dialog.settings.saveTime = std::to_string(kSave);
    dialog.settings.writeByte = c.writeByte;
    dialog.writeCyclePolling = c.polled;
    Connect();
    for (const sim::FaultRule& fault : c.faults) board.InjectFault(fault);
    window.SetText(ids::kStatusLine, "before");
    clock.pauses.clear();
  }
};

TEST_P(PrimitiveTest, SendsExactlyTheseFramesPausesAndTexts) {
  const PrimitiveCase& c = GetParam();
  const auto data = Pattern();

  EXPECT_EQ(c.run(dialog, data.data()), c.result);

  EXPECT_EQ(Transactions(board), c.frames);
  EXPECT_EQ(clock.pauses, c.pauses);
  EXPECT_EQ(window.GetText(ids::kStatusLine), c.status);
  EXPECT_TRUE(window.messages.empty()) << "primitives never show a box";
}

INSTANTIATE_TEST_SUITE_P(Primitives, PrimitiveTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(PolledWait, PrimitiveTest, ::testing::ValuesIn(kPolledCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Where the bytes land -------------------------------------------------------

class WrittenBytesTest : public DialogFixture {
 protected:
  void Use(sim::ModuleFamily family, const std::string& type, const std::string& writeByte) {
    sim::SimulatedModule module(family);
    // Bytes the writes must leave alone (A2h 127 selects the page).
    for (int i = 0; i < 127; ++i) module.Poke(kA2, static_cast<std::uint8_t>(i), 0xA5);
    module.Upper(kA0, 2).fill(0xC3);
    Insert(std::move(module));
    SetModuleType(type);
    dialog.settings.saveTime = "0";
    dialog.settings.writeByte = writeByte;
    Connect();
  }
  const std::array<std::uint8_t, 256> data = Pattern();
};

TEST_F(WrittenBytesTest, BlocksLandAtTheirOffsetsForEveryChunkSize) {
  for (const char* chunk : {"8", "48", "59", "1"}) {
    SCOPED_TRACE(chunk);
    Use(sim::ModuleFamily::Sfp, "SFP", chunk);
    ASSERT_TRUE(dialog.WriteBlock(data.data(), 256, kA0));
    ASSERT_TRUE(dialog.WriteBlock(data.data() + 128, 128, kA2));
    const auto a0 = board.module().Snapshot(kA0);
    const auto a2 = board.module().Snapshot(kA2);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), a0.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 128, data.end(), a2.begin() + 128));
    EXPECT_TRUE(std::all_of(a2.begin(), a2.begin() + 127, [](auto b) { return b == 0xA5; }))
        << "the A2h thresholds stay whole";
    EXPECT_TRUE(dialog.VerifyBlock(kA0, data.data(), 256));
    EXPECT_TRUE(dialog.VerifyBlock(kA2, data.data() + 128, 128));
  }
}

TEST_F(WrittenBytesTest, TablesLandInTheirPageAndTheLastPageStaysSelected) {
  Use(sim::ModuleFamily::Xfp, "XFP", "8");
  ASSERT_TRUE(dialog.WriteTable(data.data(), 1));
  ASSERT_TRUE(dialog.VerifyTable(data.data(), 1));
  const sim::HalfPage page1 = board.module().UpperCopy(kA0, 1);
  EXPECT_TRUE(std::equal(page1.begin(), page1.end(), data.begin()));
  sim::HalfPage untouched;
  untouched.fill(0xC3);
  EXPECT_EQ(board.module().UpperCopy(kA0, 2), untouched);
  EXPECT_EQ(board.module().SelectedPage(kA0), 1);

  // Page 255 writes whichever page is selected now.
  board.module().Poke(kA0, 127, 2);
  ASSERT_TRUE(dialog.WriteTable(data.data() + 128, 255));
  const sim::HalfPage page2 = board.module().UpperCopy(kA0, 2);
  EXPECT_TRUE(std::equal(page2.begin(), page2.end(), data.begin() + 128));
}

TEST_F(WrittenBytesTest, SettingsAreReadAtEveryCall) {
  Use(sim::ModuleFamily::Sfp, "SFP", "8");
  ASSERT_TRUE(dialog.WriteBlock(data.data(), 16, kA0));
  dialog.settings.writeByte = "16";
  dialog.settings.saveTime = "3";
  board.ClearRecords();
  clock.pauses.clear();
  ASSERT_TRUE(dialog.WriteBlock(data.data(), 32, kA0));
  EXPECT_EQ(Transactions(board), ChunkedWrites(kA0, 0, 32, 16));
  EXPECT_EQ(clock.pauses, Times(2, 3));
}

}  // namespace
}  // namespace tavrel::testing
