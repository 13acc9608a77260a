#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "memory/HexView.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

namespace tavrel::testing {
namespace {

// ---- What the board was asked to do ---------------------------------------

struct Frame {
  std::uint8_t command;
  std::uint8_t count;
  std::uint8_t device;
  std::uint8_t offset;
  std::uint8_t firstData;
  bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& f, std::ostream* os) {
  *os << (f.command == 0xE5 ? "write " : "read ") << int{f.count} << " at " << std::hex
      << int{f.device} << ":" << int{f.offset} << " data " << int{f.firstData} << std::dec;
}

std::vector<Frame> Transactions(const sim::SimulatedBoard& board) {
  std::vector<Frame> frames;
  for (const Report& r : board.requests()) frames.push_back({r[1], r[2], r[3], r[4], r[5]});
  return frames;
}

Frame Chunk(std::uint8_t device, int firstOffset, int chunk) {
  return {0xD5, 32, device, static_cast<std::uint8_t>(firstOffset + 32 * chunk), 0};
}

// The request that confirms a chunk: 8 bytes earlier, or 8 bytes later at
// the start of the device; the first of several chunks, confirmed last,
// 8 bytes earlier and 8 later, into the second.
Frame Confirming(const Frame& chunk, bool later) {
  if (chunk.offset < 8) return {0xD5, 40, chunk.device, chunk.offset, 0};
  if (later) return {0xD5, 48, chunk.device, static_cast<std::uint8_t>(chunk.offset - 8), 0};
  return {0xD5, 40, chunk.device, static_cast<std::uint8_t>(chunk.offset - 8), 0};
}

// A clean guarded read of `chunks` chunks: the first chunk, every other one
// and its confirming read, and the first chunk's confirming read at the end.
std::vector<Frame> Reads(std::uint8_t device, int firstOffset, int chunks) {
  std::vector<Frame> frames = {Chunk(device, firstOffset, 0)};
  for (int i = 1; i < chunks; ++i) {
    frames.push_back(Chunk(device, firstOffset, i));
    frames.push_back(Confirming(Chunk(device, firstOffset, i), false));
  }
  frames.push_back(Confirming(Chunk(device, firstOffset, 0), chunks > 1));
  return frames;
}

// The same read up to the first read of chunk `failing`, which fails.
std::vector<Frame> ReadsFailingAt(std::uint8_t device, int firstOffset, int failing) {
  std::vector<Frame> frames = Reads(device, firstOffset, failing + 1);
  frames.pop_back();
  if (failing > 0) frames.pop_back();
  return frames;
}

std::vector<Frame> Joined(std::initializer_list<std::vector<Frame>> parts) {
  std::vector<Frame> frames;
  for (const auto& part : parts) frames.insert(frames.end(), part.begin(), part.end());
  return frames;
}

// The module's serial number and date code, read before and after every
// read command: SFP A0h 68..91, confirmed by a request from 60. A paged
// module's page byte is read first (confirmed from 119); when it maps
// `mapped`, not the identity page, the identity page is selected for the
// read and `mapped` selected again after it. The bytes at 196 are confirmed
// from 188. At the end the identity page is selected and read, and `leave`
// selected again.
std::vector<Frame> IdentityBytesRead(std::optional<std::uint8_t> page) {
  const auto offset = static_cast<std::uint8_t>(page ? 196 : 68);
  return {{0xD5, 24, 0xA0, offset, 0}, {0xD5, 32, 0xA0, static_cast<std::uint8_t>(offset - 8), 0}};
}

std::vector<Frame> IdentityFirst(std::optional<std::uint8_t> page = std::nullopt,
                                 std::uint8_t mapped = 0) {
  const std::vector<Frame> bytes = IdentityBytesRead(page);
  if (!page) return bytes;
  const Frame pageByte{0xD5, 1, 0xA0, 127, 0};
  const Frame pageByteConfirmed{0xD5, 9, 0xA0, 119, 0};
  if (mapped == *page) return {pageByte, pageByteConfirmed, bytes[0], bytes[1]};
  return {pageByte, pageByteConfirmed, {0xE5, 1, 0xA0, 127, *page},  pageByte, bytes[0],
          bytes[1], pageByte,          {0xE5, 1, 0xA0, 127, mapped}, pageByte};
}

std::vector<Frame> IdentityLast(std::optional<std::uint8_t> page = std::nullopt,
                                std::optional<std::uint8_t> leave = std::nullopt) {
  const std::vector<Frame> bytes = IdentityBytesRead(page);
  if (!page) return bytes;
  const Frame pageByte{0xD5, 1, 0xA0, 127, 0};
  std::vector<Frame> frames = {{0xE5, 1, 0xA0, 127, *page}, pageByte, bytes[0], bytes[1]};
  // Another page left selected: selected again, its first chunk read again
  // and confirmed.
  if (leave && *leave != *page) {
    frames.insert(frames.end(), {{0xE5, 1, 0xA0, 127, *leave},
                                 pageByte,
                                 Chunk(0xA0, 128, 0),
                                 Confirming(Chunk(0xA0, 128, 0), false)});
  }
  return frames;
}

// The select is confirmed by reading the select byte back, and read once
// more after the chunks: the page must still be the one read.
std::vector<Frame> PageSelectThenReads(std::uint8_t page, int chunks) {
  std::vector<Frame> frames = {{0xE5, 1, 0xA0, 127, page}, {0xD5, 1, 0xA0, 127, 0}};
  const std::vector<Frame> reads = Reads(0xA0, 128, chunks);
  frames.insert(frames.end(), reads.begin(), reads.end());
  frames.push_back({0xD5, 1, 0xA0, 127, 0});
  return frames;
}

// ---- The modules ------------------------------------------------------------

enum class Module { FlexoptixSfp, BadCcBaseSfp, BadCcExtSfp, DemoXfp, BadCcExtXfp, FsQsfp28 };

// Table 2 of the demo XFP gets a pattern, so that a read of it shows.
std::vector<std::uint8_t> XfpTable2() {
  std::vector<std::uint8_t> bytes(128);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x80 + i);
  return bytes;
}

sim::SimulatedModule Make(Module which) {
  switch (which) {
    case Module::FlexoptixSfp:
    case Module::BadCcBaseSfp:
    case Module::BadCcExtSfp: {
      const std::vector<std::uint8_t> image =
          ModuleImage(which == Module::BadCcBaseSfp ? kBadCcBaseSfp : kFlexoptixSfp);
      sim::SimulatedModule module =
          sim::SimulatedModule::FromSfpImage(Slice(image, 0, 256), Slice(image, 256, 256));
      if (which == Module::BadCcExtSfp) ++module.Lower(0xA0)[95];
      return module;
    }
    case Module::DemoXfp:
    case Module::BadCcExtXfp: {
      sim::SimulatedModule module = sim::MakeDemoModule("XFP");
      const std::vector<std::uint8_t> table2 = XfpTable2();
      std::copy(table2.begin(), table2.end(), module.Upper(0xA0, 2).begin());
      if (which == Module::BadCcExtXfp) ++module.Upper(0xA0, 1)[95];
      return module;
    }
    case Module::FsQsfp28:
      return sim::SimulatedModule::FromPagedImage(sim::ModuleFamily::Qsfp, ModuleImage(kFsQsfp28));
  }
  return sim::SimulatedModule();
}

// The bytes "Read A0" must find: A0h for SFP, the identity page otherwise.
std::vector<std::uint8_t> IdentityBytes(const sim::SimulatedModule& module) {
  if (!module.paged()) {
    const auto a0 = module.Snapshot(0xA0);
    return {a0.begin(), a0.end()};
  }
  const std::uint8_t page = module.family() == sim::ModuleFamily::Xfp ? 1 : 0;
  const sim::HalfPage upper = module.UpperCopy(0xA0, page);
  return {upper.begin(), upper.end()};
}

std::vector<std::uint8_t> A2Bytes(const sim::SimulatedModule& module) {
  if (!module.paged()) {
    const auto a2 = module.Snapshot(0xA2);
    return {a2.begin(), a2.end()};
  }
  const sim::HalfPage table2 = module.UpperCopy(0xA0, 2);
  return {table2.begin(), table2.end()};
}

std::vector<std::string> HexRow(const std::uint8_t* bytes) {
  std::vector<std::string> cells;
  for (int i = 0; i < 16; ++i) cells.push_back(HexCellText(bytes[i]));
  return cells;
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

constexpr std::uint8_t kEarlier = 0x5A;  // what the views and buffers held before

class ReadCommandTest : public DialogFixture {
 protected:
  ReadCommandTest() {
    // What an earlier command left on screen and in the buffers.
    window.SetText(ids::kVendorName, "EARLIER");
    dialog.codeImage.fill(kEarlier);
    dialog.a2Image.fill(kEarlier);
    dialog.ShowHexView(dialog.codeImage.data(), 256);
    window.SetText(ids::kStatusLine, "earlier status");
    earlierTextPane = window.GetText(ids::kTextPane);
    window.duringModal = [this] { statusUnderBoxes.push_back(window.GetText(ids::kStatusLine)); };
  }

  void InsertWithPage(Module which, std::optional<std::uint8_t> page = std::nullopt) {
    Insert(Make(which));
    // Start on another page, so that the command's own page select shows.
    if (page) board.module().Poke(0xA0, 127, *page);
  }

  void ExpectEarlierViews() {
    EXPECT_EQ(window.GetText(ids::kVendorName), "EARLIER");
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(window.GridRow(row), std::vector<std::string>(16, "5A")) << row;
    }
    EXPECT_EQ(window.GetText(ids::kTextPane), earlierTextPane);
  }

  // The image holds no module any more, and the screen shows just that:
  // empty identity boxes over an image that decodes to them, in the grid.
  void ExpectClearedImageShown() {
    EXPECT_EQ(window.GetText(ids::kVendorName), "");
    const DecodedIdentity decoded = DecodeFields(dialog.codeImage.data(), "SFP");
    EXPECT_EQ(decoded.fault, ChecksumFault::None);
    EXPECT_EQ(decoded.texts.vendorName, "");
    EXPECT_EQ(decoded.texts.serialNumber, "");
    EXPECT_TRUE(std::all_of(dialog.codeImage.begin() + 128, dialog.codeImage.end(),
                            [](std::uint8_t b) { return b == 0; }));
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(window.GridRow(row), HexRow(dialog.codeImage.data() + 16 * row)) << row;
    }
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : window.messages) texts.push_back(message.text);
    return texts;
  }

  std::string earlierTextPane;
  std::vector<std::string> statusUnderBoxes;
};

// ---- "Read A0" ----------------------------------------------------------------

struct ReadA0Case {
  const char* name;
  const char* moduleType;
  Module module;
  std::optional<std::uint8_t> startPage;
  std::vector<Frame> frames;
  int readLength;
  std::optional<std::uint8_t> pageLeft;
  const char* vendorName;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const ReadA0Case& c, std::ostream* os) {
  *os << c.name;
}

class ReadA0Test : public ReadCommandTest, public ::testing::WithParamInterface<ReadA0Case> {};

// The identity's reads pause too: its 24 bytes twice at the start and at
// the end, and a paged module's page byte twice at the start.
std::size_t IdentityPauses(bool paged) {
  return paged ? 6 : 4;
}

TEST_P(ReadA0Test, ReadsTheIdentityDecodesAndShowsIt) {
  const ReadA0Case& c = GetParam();
  InsertWithPage(c.module, c.startPage);
  const std::vector<std::uint8_t> expected = IdentityBytes(board.module());
  SetModuleType(c.moduleType);

  window.Click(ids::kReadA0);

  EXPECT_EQ(Transactions(board), c.frames);
  EXPECT_EQ(clock.pauses,
            std::vector<int>(2 * c.readLength / 32 + IdentityPauses(c.startPage.has_value()), 1))
      << "1 ms after each read";
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.readLength));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dialog.codeImage.begin()));
  EXPECT_TRUE(std::all_of(dialog.codeImage.begin() + c.readLength, dialog.codeImage.end(),
                          [](std::uint8_t b) { return b == 0; }));
  if (c.pageLeft) {
    EXPECT_EQ(board.module().SelectedPage(0xA0), *c.pageLeft) << "the page stays selected";
  }

  EXPECT_EQ(window.GetText(ids::kStatusLine), "A0读出成功");
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(window.GetText(ids::kVendorName), c.vendorName);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(window.GridRow(row), HexRow(dialog.codeImage.data() + 16 * row)) << row;
  }
  const std::string pane = window.GetText(ids::kTextPane);
  EXPECT_EQ(LineCount(pane), static_cast<std::size_t>(1 + c.readLength / 16));
  EXPECT_EQ(pane, TextPaneText(dialog.codeImage.data(), c.readLength / 16));
  EXPECT_EQ(dialog.codeLength, 0) << "a read is no loaded file";
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReadA0Test,
    ::testing::Values(
        ReadA0Case{"Sfp", "SFP", Module::FlexoptixSfp, std::nullopt,
                   Joined({IdentityFirst(), Reads(0xA0, 0, 8), IdentityLast()}), 256, std::nullopt,
                   "FLEXOPTIX"},
        ReadA0Case{"HpReadsLikeSfp", "HP", Module::FlexoptixSfp, std::nullopt,
                   Joined({IdentityFirst(), Reads(0xA0, 0, 8), IdentityLast()}), 256, std::nullopt,
                   "FLEXOPTIX"},
        ReadA0Case{"XfpPage1", "XFP", Module::DemoXfp, 2,
                   Joined({IdentityFirst(1, 2), PageSelectThenReads(1, 4), IdentityLast(1, 1)}),
                   128, 1, "TAVREL DEMO"},
        ReadA0Case{"QsfpPage0", "QSFP", Module::FsQsfp28, 3,
                   Joined({IdentityFirst(0, 3), PageSelectThenReads(0, 4), IdentityLast(0, 0)}),
                   128, 0, "FS"}),
    [](const auto& info) { return std::string(info.param.name); });

using ReadA0OtherTest = ReadCommandTest;

TEST_F(ReadA0OtherTest, TypeOutsideTheFamiliesReadsNothingAndShowsTheClearedImage) {
  for (const char* type : {"sfp", "xfp", "Qsfp", ""}) {
    SCOPED_TRACE(type);
    Insert(Make(Module::FlexoptixSfp));
    dialog.codeImage.fill(kEarlier);
    SetModuleType(type);

    window.Click(ids::kReadA0);

    EXPECT_TRUE(Transactions(board).empty());
    // Not the earlier status: the line says why nothing was read.
    EXPECT_EQ(window.GetText(ids::kStatusLine), UnreadableTypeText(type));
    EXPECT_EQ(dialog.lastFailure, FailureCause::UnsupportedType);
    EXPECT_TRUE(window.messages.empty());
    ExpectClearedImageShown();
  }
}

TEST_F(ReadA0OtherTest, WithoutABoardTheStatusLineSaysSoAndTheImageStays) {
  Insert(Make(Module::FlexoptixSfp));
  board.Unplug();

  window.Click(ids::kReadA0);

  EXPECT_FALSE(dialog.link.boardConnected);
  EXPECT_TRUE(std::all_of(dialog.codeImage.begin(), dialog.codeImage.end(),
                          [](std::uint8_t b) { return b == kEarlier; }));
  EXPECT_EQ(window.GetText(ids::kStatusLine), "Cannot find USB device!");
  EXPECT_TRUE(window.messages.empty()) << "no box, as before";
  EXPECT_EQ(window.GetText(ids::kVendorName), "EARLIER");
}

// ---- "Read A0" that fails -----------------------------------------------------

struct ReadA0FailureCase {
  const char* name;
  const char* moduleType;
  Module module;
  sim::FaultRule fault;
  std::vector<Frame> frames;  // up to and including the one that failed
  const char* box;
  const char* status;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const ReadA0FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadA0FailureTest : public ReadCommandTest,
                          public ::testing::WithParamInterface<ReadA0FailureCase> {};

TEST_P(ReadA0FailureTest, StopsAtTheFirstFailureWithBoxThenStatus) {
  const ReadA0FailureCase& c = GetParam();
  InsertWithPage(c.module);
  board.InjectFault(c.fault);
  SetModuleType(c.moduleType);

  window.Click(ids::kReadA0);

  EXPECT_EQ(Transactions(board), c.frames);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.box});
  EXPECT_EQ(statusUnderBoxes, std::vector<std::string>{"earlier status"})
      << "the box comes before the status line";
  EXPECT_EQ(window.GetText(ids::kStatusLine), c.status);
  // Half a module must not be left for "Write A0" under the earlier identity.
  ExpectClearedImageShown();
}

sim::FaultRule FailAt(std::uint8_t command, std::uint8_t offset) {
  return sim::FaultRule{.kind = sim::FaultKind::BadStatus, .command = command, .offset = offset};
}

std::vector<Frame> First(std::vector<Frame> frames, std::size_t count) {
  frames.resize(count);
  return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReadA0FailureTest,
    ::testing::Values(
        ReadA0FailureCase{"SfpChunkAt96", "SFP", Module::FlexoptixSfp, FailAt(0xD5, 96),
                          Joined({IdentityFirst(), ReadsFailingAt(0xA0, 0, 3)}), "A0读出失败s!",
                          "A0读出失败"},
        ReadA0FailureCase{"HpFirstChunk", "HP", Module::FlexoptixSfp, FailAt(0xD5, 0),
                          Joined({IdentityFirst(), ReadsFailingAt(0xA0, 0, 0)}), "A0读出失败s!",
                          "A0读出失败"},
        // The identity page is selected first for the identity's own read.
        ReadA0FailureCase{"XfpPageSelect", "XFP", Module::DemoXfp, FailAt(0xE5, 127),
                          First(IdentityFirst(1), 3), "选择页失败!", "选择页失败"},
        ReadA0FailureCase{"XfpChunkAt192", "XFP", Module::DemoXfp, FailAt(0xD5, 192),
                          Joined({IdentityFirst(1), First(PageSelectThenReads(1, 4), 6)}),
                          "A0读出失败!", "A0读出失败"},
        ReadA0FailureCase{"QsfpPageSelect", "QSFP", Module::FsQsfp28, FailAt(0xE5, 127),
                          Joined({IdentityFirst(0), First(PageSelectThenReads(0, 4), 1)}),
                          "选择页失败q!", "选择页失败"},
        // The page byte is read first for the identity, and its failure is a
        // read's.
        ReadA0FailureCase{"XfpPageSelectNotConfirmed", "XFP", Module::DemoXfp, FailAt(0xD5, 127),
                          First(IdentityFirst(1), 1), "A0读出失败!", "A0读出失败"},
        ReadA0FailureCase{"QsfpChunkAt128", "QSFP", Module::FsQsfp28, FailAt(0xD5, 128),
                          Joined({IdentityFirst(0), First(PageSelectThenReads(0, 4), 3)}),
                          "A0读出失败q!", "A0读出失败"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- "Read A0" of a block with a wrong checksum ------------------------------

struct ChecksumCase {
  const char* name;
  const char* moduleType;
  Module module;
  const char* status;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const ChecksumCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadA0ChecksumTest : public ReadCommandTest,
                           public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ReadA0ChecksumTest, ClearsTheIdentityAndKeepsTheChecksumMessage) {
  const ChecksumCase& c = GetParam();
  InsertWithPage(c.module);
  SetModuleType(c.moduleType);

  window.Click(ids::kReadA0);

  EXPECT_EQ(window.GetText(ids::kStatusLine), c.status);
  EXPECT_TRUE(window.messages.empty());
  const std::pair<int, const char*> boxes[] = {{ids::kVendorName, ""},     {ids::kVendorPn, ""},
                                               {ids::kVendorRev, ""},      {ids::kSnList, ""},
                                               {ids::kDate, ""},           {ids::kBitRate, "0"},
                                               {ids::kWavelength, "0.00"}, {ids::kLength, "0"}};
  for (const auto& [id, text] : boxes) EXPECT_EQ(window.GetText(id), text) << id;

  // Zeros, except the spaces that the emptied text boxes wrote back and the
  // checksums that match them; the serial number only reacts to typing.
  std::array<std::uint8_t, kCodeImageSize> expected{};
  WriteTextField(expected.data(), 20, 16, "");
  WriteTextField(expected.data(), 40, 16, "");
  WriteTextField(expected.data(), 56, RevisionWidth(c.moduleType), "");
  WriteTextField(expected.data(), 84, 8, "");
  RecomputeChecksums(expected.data());
  EXPECT_EQ(dialog.codeImage, expected);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(window.GridRow(row), HexRow(expected.data() + 16 * row)) << row;
  }
  EXPECT_EQ(window.GetText(ids::kTextPane), TextPaneText(expected.data(), 16));
}

INSTANTIATE_TEST_SUITE_P(
    Checksums, ReadA0ChecksumTest,
    ::testing::Values(ChecksumCase{"SfpBadCcBase", "SFP", Module::BadCcBaseSfp,
                                   "CC_BASE(0x3F) 错误"},
                      ChecksumCase{"SfpBadCcExt", "SFP", Module::BadCcExtSfp, "CC_EXT(0x5F) 错误"},
                      ChecksumCase{"XfpBadCcExt", "XFP", Module::BadCcExtXfp, "CC_EXT(0x5F) 错误"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- "Read A2" ----------------------------------------------------------------

struct ReadA2Case {
  const char* name;
  const char* moduleType;
  Module module;
  std::vector<Frame> frames;
  int readLength;
  std::optional<std::uint8_t> pageLeft;
  const char* status;
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const ReadA2Case& c, std::ostream* os) {
  *os << c.name;
}

class ReadA2Test : public ReadCommandTest, public ::testing::WithParamInterface<ReadA2Case> {};

TEST_P(ReadA2Test, ReadsIntoTheA2BufferAndShowsIt) {
  const ReadA2Case& c = GetParam();
  InsertWithPage(c.module);
  const std::vector<std::uint8_t> expected = A2Bytes(board.module());
  SetModuleType(c.moduleType);
  const auto codeImageBefore = dialog.codeImage;

  window.Click(ids::kReadA2);

  EXPECT_EQ(Transactions(board), c.frames);
  EXPECT_EQ(clock.pauses,
            std::vector<int>(2 * c.readLength / 32 + IdentityPauses(c.readLength == 128) +
                                 (c.readLength == 128 ? 2 : 0),
                             1))
      << "1 ms after each read";
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.readLength));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dialog.a2Image.begin()));
  EXPECT_TRUE(std::all_of(dialog.a2Image.begin() + c.readLength, dialog.a2Image.end(),
                          [](std::uint8_t b) { return b == 0; }));
  if (c.pageLeft) {
    EXPECT_EQ(board.module().SelectedPage(0xA0), *c.pageLeft) << "the page stays selected";
  }

  EXPECT_EQ(window.GetText(ids::kStatusLine), c.status);
  EXPECT_TRUE(window.messages.empty());
  for (int row = 0; row < 16; ++row) {
    const std::vector<std::string> shown = row < c.readLength / 16
                                               ? HexRow(dialog.a2Image.data() + 16 * row)
                                               : std::vector<std::string>(16, "5A");
    EXPECT_EQ(window.GridRow(row), shown) << row;
  }
  EXPECT_EQ(window.GetText(ids::kTextPane), TextPaneText(dialog.a2Image.data(), c.readLength / 16));
  // Read A2 never decodes and never touches the code image.
  EXPECT_EQ(dialog.codeImage, codeImageBefore);
  EXPECT_EQ(window.GetText(ids::kVendorName), "EARLIER");
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReadA2Test,
    ::testing::Values(
        ReadA2Case{"Sfp", "SFP", Module::FlexoptixSfp,
                   Joined({IdentityFirst(), Reads(0xA2, 0, 8), IdentityLast()}), 256, std::nullopt,
                   "A2读出成功!"},
        ReadA2Case{"Hp", "HP", Module::FlexoptixSfp,
                   Joined({IdentityFirst(), Reads(0xA2, 0, 8), IdentityLast()}), 256, std::nullopt,
                   "A2读出成功!"},
        ReadA2Case{"XfpTable2", "XFP", Module::DemoXfp,
                   Joined({IdentityFirst(1), PageSelectThenReads(2, 4), IdentityLast(1, 2)}), 128,
                   2, "A0 Table2读出成功!"},
        ReadA2Case{"QsfpTable2", "QSFP", Module::FsQsfp28,
                   Joined({IdentityFirst(0), PageSelectThenReads(2, 4), IdentityLast(0, 2)}), 128,
                   2, "A0 Table2读出成功!"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadA2FailureCase {
  const char* name;
  const char* moduleType;
  Module module;
  sim::FaultRule fault;
  const char* text;  // box and status alike
};

// Listed by name, so that test names stay short and stable.
void PrintTo(const ReadA2FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadA2FailureTest : public ReadCommandTest,
                          public ::testing::WithParamInterface<ReadA2FailureCase> {};

TEST_P(ReadA2FailureTest, BoxThenStatusAndNothingRedrawn) {
  const ReadA2FailureCase& c = GetParam();
  InsertWithPage(c.module);
  board.InjectFault(c.fault);
  SetModuleType(c.moduleType);

  window.Click(ids::kReadA2);

  EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.text});
  EXPECT_EQ(statusUnderBoxes, std::vector<std::string>{"earlier status"});
  EXPECT_EQ(window.GetText(ids::kStatusLine), c.text);
  ExpectEarlierViews();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReadA2FailureTest,
    ::testing::Values(ReadA2FailureCase{"SfpChunk", "SFP", Module::FlexoptixSfp, FailAt(0xD5, 64),
                                        "A2读出失败!"},
                      ReadA2FailureCase{"XfpPageSelect", "XFP", Module::DemoXfp, FailAt(0xE5, 127),
                                        "选择页失败!"},
                      ReadA2FailureCase{"QsfpChunk", "QSFP", Module::FsQsfp28, FailAt(0xD5, 160),
                                        "A0 Table2读出失败!"}),
    [](const auto& info) { return std::string(info.param.name); });

using ReadA2ConnectionTest = ReadCommandTest;

TEST_F(ReadA2ConnectionTest, WithoutABoardSaysSoAndChangesNothing) {
  Insert(Make(Module::FlexoptixSfp));
  board.Unplug();

  window.Click(ids::kReadA2);

  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Cannot find USB device!"});
  EXPECT_EQ(window.GetText(ids::kStatusLine), "earlier status");
  EXPECT_TRUE(std::all_of(dialog.a2Image.begin(), dialog.a2Image.end(),
                          [](std::uint8_t b) { return b == kEarlier; }));
  ExpectEarlierViews();
}

TEST_F(ReadA2ConnectionTest, ConnectsOnlyWhileNotConnected) {
  Insert(Make(Module::FlexoptixSfp));

  window.Click(ids::kReadA2);  // first command: connects
  ASSERT_TRUE(dialog.link.boardConnected);
  EXPECT_EQ(window.GetText(ids::kStatusLine), "A2读出成功!");

  // The board comes back on a new handle; Read A2 keeps the dead one.
  board.Unplug();
  board.PlugIn();
  window.Click(ids::kReadA2);
  EXPECT_TRUE(dialog.link.boardConnected);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"A2读出失败!"});

  // Read A0 always reconnects, after which Read A2 works again.
  window.Click(ids::kReadA0);
  EXPECT_EQ(window.GetText(ids::kStatusLine), "A0读出成功");
  window.Click(ids::kReadA2);
  EXPECT_EQ(window.GetText(ids::kStatusLine), "A2读出成功!");
  EXPECT_EQ(window.messages.size(), 1u);
}

TEST_F(ReadA2ConnectionTest, AFailedConnectIsTriedAgain) {
  Insert(Make(Module::FlexoptixSfp));
  board.Unplug();
  window.Click(ids::kReadA0);  // fails silently
  ASSERT_FALSE(dialog.link.boardConnected);

  board.PlugIn();
  window.Click(ids::kReadA2);

  EXPECT_TRUE(dialog.link.boardConnected);
  EXPECT_EQ(window.GetText(ids::kStatusLine), "A2读出成功!");
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(ReadA2ConnectionTest, TypeOutsideTheFamiliesClearsTheBufferAndSaysWhy) {
  Insert(Make(Module::FlexoptixSfp));
  SetModuleType("sfp");

  window.Click(ids::kReadA2);

  EXPECT_TRUE(Transactions(board).empty());
  EXPECT_TRUE(std::all_of(dialog.a2Image.begin(), dialog.a2Image.end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(window.GetText(ids::kStatusLine), "模块类型 \"sfp\" 不能读");
  EXPECT_TRUE(window.messages.empty());
  ExpectEarlierViews();
}

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

// ---- Marks and causes -------------------------------------------------------

// A mark belongs to the module it was shown for, until that module is
// pulled: a read leaves the mark of the module it reads, a write that may
// change the module starts without one. Each says why it failed.
TEST_F(ReadCommandTest, ReadsKeepTheMarksAWriteClearsThemAndFailuresAreNamed) {
  const struct {
    const char* name;
    int button;
    const char* type;
    sim::FaultRule fault;
    FailureCause cause;
    bool keepsMarks;
  } cases[] = {
      {"Read A0",
       ids::kReadA0,
       "SFP",
       {.kind = sim::FaultKind::BadStatus, .command = 0xD5},
       FailureCause::ReadFailed,
       true},
      {"Read A2 on an ignored select",
       ids::kReadA2,
       "XFP",
       {.kind = sim::FaultKind::WriteNotTaken, .command = 0xE5, .offset = 127},
       FailureCause::PageSelectFailed,
       true},
      {"Save code",
       ids::kSaveCode,
       "SFP",
       {.kind = sim::FaultKind::BadStatus, .command = 0xD5},
       FailureCause::ReadFailed,
       true},
      {"Write A0",
       ids::kWriteA0,
       "SFP",
       {.kind = sim::FaultKind::BadStatus, .command = 0xE5},
       FailureCause::WriteFailed,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(Make(std::string(c.type) == "XFP" ? Module::DemoXfp : Module::FlexoptixSfp));
    SetModuleType(c.type);
    Connect();
    for (const auto state : {CTavrelDlg::MarkState::Passed, CTavrelDlg::MarkState::Failed}) {
      dialog.ShowMarks(state);
      board.InjectFault(c.fault);
      window.Click(c.button);
      board.ClearFaults();
      const bool passed = state == CTavrelDlg::MarkState::Passed;
      EXPECT_EQ(window.IsVisible(ids::kOkMark), c.keepsMarks && passed);
      EXPECT_EQ(window.IsVisible(ids::kFailMark), c.keepsMarks && !passed);
      EXPECT_EQ(dialog.lastFailure, c.cause);
    }
  }
}

}  // namespace
}  // namespace tavrel::testing
