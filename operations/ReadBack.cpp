#include "operations/ReadBack.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/CTavrelDlg.h"
#include "link/ProgrammerLink.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"
#include "operations/WritePacing.h"
#include "operations/WriteSteps.h"

namespace tavrel {
namespace {

// "HP" modules keep A0h bytes 146..161 to themselves; the image holds zeros
// there and the module's own bytes are not compared.
constexpr int kHpMaskFirst = 146;
constexpr int kHpMaskEnd = 162;
// The read-back moves the most a transaction carries, and the board needs no
// pause between reads: the two replies that confirm a chunk come back to back.
constexpr int kReadBackChunk = kMaxTransactionBytes;
constexpr int kReadBackPauseMs = 0;

std::string RegionName(const WrittenBytes::Region& region) {
  std::string name = region.device == kDeviceA0 ? "A0" : "A2";
  if (region.page != kCurrentPage) name += " Table " + std::to_string(region.page);
  return name;
}

bool HpMasked(const CTavrelDlg& dialog, std::uint8_t device, int offset) {
  return dialog.moduleType == "HP" && device == kDeviceA0 && offset >= kHpMaskFirst &&
         offset < kHpMaskEnd;
}

// The first offset of [offset, offset + n) whose byte the module does not
// hold as intended; -1 when all match.
int FirstDifference(const CTavrelDlg& dialog, const WrittenBytes::Region& region, int offset,
                    std::span<const std::uint8_t> read) {
  for (std::size_t i = 0; i < read.size(); ++i) {
    const int at = offset + static_cast<int>(i);
    const std::uint8_t seen = HpMasked(dialog, region.device, at) ? 0 : read[i];
    if (seen != region.bytes[static_cast<std::size_t>(at - region.firstOffset)]) return at;
  }
  return -1;
}

bool Fail(CTavrelDlg& dialog, FailureCause cause, const std::string& text) {
  dialog.lastFailure = cause;
  dialog.ShowStatus(text);
  return false;
}

// Reads [offset, offset + n) of a region, confirmed by two replies in a row,
// and compares it with the intended bytes.
bool ReadBackChunk(CTavrelDlg& dialog, const WrittenBytes::Region& region, int offset, int n) {
  std::array<std::uint8_t, kReadBackChunk> read{};
  if (!ReadAgreed(dialog, n, region.device, static_cast<std::uint8_t>(offset), read.data(),
                  kReadBackPauseMs)) {
    return Fail(dialog, FailureCause::ReadFailed,
                "Read back " + RegionName(region) + " offset " + std::to_string(offset) + " err!");
  }
  const int differs =
      FirstDifference(dialog, region, offset, std::span(read.data(), static_cast<std::size_t>(n)));
  if (differs < 0) return true;
  return Fail(dialog, FailureCause::VerifyFailed,
              "Read back fail: " + RegionName(region) + " offset " + std::to_string(differs));
}

// With fast writing a chunk is first read once: a reply that holds exactly
// the intended bytes is taken, and only a chunk that differs (or a read that
// fails) is read guarded as above. The last-chunk and last-distinctive
// re-reads see to the replies of a link that has fallen behind.
bool CompareChunk(CTavrelDlg& dialog, const WrittenBytes::Region& region, int offset, int n) {
  if (dialog.writeCyclePolling) {
    std::array<std::uint8_t, kReadBackChunk> read{};
    if (dialog.BusRead(n, region.device, static_cast<std::uint8_t>(offset), read.data()) &&
        FirstDifference(dialog, region, offset,
                        std::span(read.data(), static_cast<std::size_t>(n))) < 0) {
      return true;
    }
  }
  return ReadBackChunk(dialog, region, offset, n);
}

// A chunk whose intended bytes a blank module does not hold by chance.
bool Distinctive(std::span<const std::uint8_t> bytes) {
  return std::ranges::any_of(bytes, [](std::uint8_t byte) { return byte != 0x00; }) &&
         std::ranges::any_of(bytes, [](std::uint8_t byte) { return byte != 0xFF; });
}

bool Distinctive(const WrittenBytes::Region& region, int offset, int n) {
  return Distinctive(std::span(region.bytes)
                         .subspan(static_cast<std::size_t>(offset - region.firstOffset),
                                  static_cast<std::size_t>(n)));
}

struct Chunk {
  const WrittenBytes::Region* region;
  int offset;
  int n;
};

// Selects the region's page unless it is mapped already.
bool MapPage(CTavrelDlg& dialog, const WrittenBytes::Region& region, std::uint8_t& mapped) {
  if (region.page == kCurrentPage || region.page == mapped) return true;
  if (!SelectPageConfirmed(dialog, region.device, region.page)) {
    return Fail(dialog, FailureCause::PageSelectFailed, "select page err!");
  }
  mapped = region.page;
  return true;
}

}  // namespace

void WrittenBytes::Add(std::uint8_t device, std::uint8_t page, int firstOffset,
                       std::span<const std::uint8_t> bytes) {
  auto [entry, added] = intended_.try_emplace({device, page});
  if (added) entry->second.fill(kUnwritten);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t offset = static_cast<std::size_t>(firstOffset) + i;
    if (offset < entry->second.size()) entry->second[offset] = bytes[i];
  }
}

std::vector<WrittenBytes::Region> WrittenBytes::Regions() const {
  std::vector<Region> regions;
  for (const auto& [key, bytes] : intended_) {
    for (int offset = 0; offset < static_cast<int>(bytes.size()); ++offset) {
      if (bytes[offset] == kUnwritten) continue;
      const bool continues =
          !regions.empty() && regions.back().device == key.first &&
          regions.back().page == key.second &&
          regions.back().firstOffset + static_cast<int>(regions.back().bytes.size()) == offset;
      if (!continues) regions.push_back({key.first, key.second, offset, {}});
      regions.back().bytes.push_back(static_cast<std::uint8_t>(bytes[offset]));
    }
  }
  return regions;
}

// The regions in the order they are read: those on the page the module
// mapped by itself first, before any select moves it away; then the blank
// ones (a clear), so that the last distinctive chunk tends to lie on the page
// mapped at the end.
std::vector<WrittenBytes::Region> ReadingOrder(std::vector<WrittenBytes::Region> regions) {
  // The iterator forms: clang's ranges support cannot take libstdc++'s
  // subrange that the ranges forms return.
  std::stable_partition(regions.begin(), regions.end(), [](const WrittenBytes::Region& region) {
    return region.page == kCurrentPage || !Distinctive(region.bytes);
  });
  std::stable_partition(regions.begin(), regions.end(), [](const WrittenBytes::Region& region) {
    return region.page == kCurrentPage;
  });
  return regions;
}

bool ReadBackWritten(CTavrelDlg& dialog, const WrittenBytes& written) {
  // The last write's cycle first: fast writing leaves no verify step that
  // would have waited for it.
  FinishWriteCycle(dialog);
  dialog.ShowStatus("Reading back......");
  const std::vector<WrittenBytes::Region> regions = ReadingOrder(written.Regions());
  std::uint8_t mapped = kCurrentPage;
  std::optional<Chunk> last;
  std::optional<Chunk> lastDistinctive;
  const bool oneRead = dialog.writeCyclePolling;
  for (const WrittenBytes::Region& region : regions) {
    if (!MapPage(dialog, region, mapped)) return false;
    const int end = region.firstOffset + static_cast<int>(region.bytes.size());
    for (int offset = region.firstOffset; offset < end; offset += kReadBackChunk) {
      int from = offset;
      int n = std::min(kReadBackChunk, end - offset);
      // Compared in one read, a region's chunks are all of one size (the
      // last one reaches back into the one before): on a link one reply
      // behind, each reply is then the whole chunk before, compared in
      // full, never a shorter reply that leaves bytes unseen.
      if (oneRead && n < kReadBackChunk && offset > region.firstOffset) {
        from = std::max(region.firstOffset, end - kReadBackChunk);
        n = end - from;
      }
      // A region's first chunk follows a select or a poll, whose reply a
      // lagging link would hand over for it: it is read guarded.
      const bool first = offset == region.firstOffset;
      if (!(first ? ReadBackChunk(dialog, region, from, n)
                  : CompareChunk(dialog, region, from, n))) {
        return false;
      }
      last = Chunk{&region, from, n};
      if (Distinctive(region, from, n)) lastDistinctive = last;
    }
    // On a link one reply behind, each read is answered with the chunk read
    // before it, and the last chunk would never be compared: it is read
    // twice. Compared in one read, so is each region's last chunk, before a
    // select or a guarded read of the next region swallows its reply.
    const bool regionDone = &region == &regions.back() || oneRead;
    if (regionDone && last && !CompareChunk(dialog, region, last->offset, last->n)) return false;
  }
  if (!last) return true;
  // A blank module swapped in after the last distinctive chunk was read
  // passes the blank chunks read after it: that chunk is read once more, so
  // that the module in the socket now is the one that was read back.
  const bool lastIsDistinctive = lastDistinctive && lastDistinctive->region == last->region &&
                                 lastDistinctive->offset == last->offset;
  if (!lastDistinctive || lastIsDistinctive) return true;
  return MapPage(dialog, *lastDistinctive->region, mapped) &&
         ReadBackChunk(dialog, *lastDistinctive->region, lastDistinctive->offset,
                       lastDistinctive->n);
}

}  // namespace tavrel
