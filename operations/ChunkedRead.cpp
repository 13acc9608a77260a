#include "operations/ChunkedRead.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "app/CTavrelDlg.h"
#include "memory/ModuleType.h"
#include "memory/VolatileBytes.h"

namespace tavrel {
namespace {

// A range read that changed under it is begun again once; a second change
// is no accident of the link.
constexpr int kRangeAttempts = 2;
// How far a confirming request reaches beyond its piece, at most.
constexpr int kConfirmReach = 8;
// How far back the confirming requests start, in the order they are asked.
constexpr std::array<int, 3> kReaches = {kConfirmReach, 12, 14};
constexpr std::array<int, 3> kShortReaches = {2, 4, 1};
constexpr int kHalf = 128;
constexpr int kDeviceBytes = 256;
// How far a measured value may move between the start and the end of a read
// of the same module: 64 counts or 1/32 of the value, whichever is more.
constexpr int kDriftBand = 64;
constexpr int kDriftShare = 32;

using Reply = std::array<std::uint8_t, kMaxTransactionBytes>;

bool ReadOnce(CTavrelDlg& dialog, const ReadPiece& piece, Reply& reply, int pauseMs) {
  if (!dialog.BusRead(piece.n, piece.device, piece.offset, reply.data())) return false;
  if (pauseMs > 0) dialog.clock.SleepMs(pauseMs);
  return true;
}

bool Same(const Reply& a, const Reply& b, int n) {
  return std::equal(a.begin(), a.begin() + n, b.begin());
}

// Reads until the last two replies to one request agree; `last` is a reply
// the caller has already had for the same request, if any. For the
// single-byte checks of a select, where no other shape exists.
GuardedRead ReadUntilAgreed(CTavrelDlg& dialog, const ReadPiece& piece, int pauseMs,
                            std::optional<Reply> last, Reply& agreed) {
  for (int replies = last ? 1 : 0; replies < kMostRepliesPerPiece; ++replies) {
    Reply reply{};
    if (!ReadOnce(dialog, piece, reply, pauseMs)) return GuardedRead::Failed;
    if (last && Same(*last, reply, piece.n)) {
      agreed = reply;
      return GuardedRead::Read;
    }
    last = reply;
  }
  return GuardedRead::Unsteady;
}

// The bytes [offset, offset + n) of a device, as one request asks for them.
struct Shape {
  int offset;
  int n;
  bool operator==(const Shape&) const = default;
  int end() const { return offset + n; }
  bool Covers(int first, int count) const { return offset <= first && first + count <= end(); }
};

// What one transaction asked for and what came back.
struct Exchange {
  Shape asked;
  Reply reply;
};

// A reply read as the answer to a shape.
struct View {
  Shape shape;
  const Reply* bytes;
  std::uint8_t At(int offset) const {
    return (*bytes)[static_cast<std::size_t>(offset - shape.offset)];
  }
  std::uint16_t WordAt(int offset) const {
    return static_cast<std::uint16_t>(At(offset) << 8 | At(offset + 1));
  }
};

int DeviceIndex(std::uint8_t device) {
  return device == kDeviceA0 ? 0 : 1;
}

// Whether two readings agree on the offsets [first, end) that both cover:
// fixed and state bytes equal, measured values within their band, latched
// flags as they come. With `fixedOnly`, only the fixed bytes count.
bool Near(std::uint16_t a, std::uint16_t b, int band) {
  const int difference = static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
  return std::abs(difference) <= band;
}

bool Agree(const View& a, const View& b, int first, int end, const VolatileMap& map,
           bool fixedOnly = false, int band = kMonitorBand) {
  for (int offset = first; offset < end; ++offset) {
    switch (map.At(offset)) {
      case ByteNature::Latched:
        break;
      case ByteNature::State:
        if (!fixedOnly && a.At(offset) != b.At(offset)) return false;
        break;
      case ByteNature::MonitorHigh:
        if (offset + 1 < end) {
          if (!fixedOnly && !Near(a.WordAt(offset), b.WordAt(offset), band)) return false;
          ++offset;
        } else if (!fixedOnly && std::abs(a.At(offset) - b.At(offset)) > 1) {
          return false;  // half a value: its high byte moves by a carry at most
        }
        break;
      case ByteNature::MonitorLow:
        break;  // half a value: its low byte is noise
      case ByteNature::Fixed:
        if (a.At(offset) != b.At(offset)) return false;
        break;
    }
  }
  return true;
}

class GuardedReader {
 public:
  GuardedReader(CTavrelDlg& dialog, const ReadContext& context, int pauseMs)
      : dialog_(dialog), context_(context), pauseMs_(pauseMs) {
    for (const std::uint8_t device : {kDeviceA0, kDeviceA2}) {
      const bool paged = device == context.pageDevice;
      maps_[DeviceIndex(device)] =
          VolatileBytes(context.moduleType, device, paged ? context.page : std::nullopt);
    }
  }

  GuardedRead Read(std::span<const ReadPiece> pieces) {
    const ReadPiece& firstPiece = pieces.front();
    // Its first reply is no confirmed byte: the next piece's confirmation
    // does not hold it against that.
    if (!Ask(firstPiece, {firstPiece.offset, firstPiece.n})) return GuardedRead::Failed;
    for (const ReadPiece& piece : pieces.subspan(1)) {
      const std::size_t begin = history_.size();
      if (!Ask(piece, {piece.offset, piece.n})) return GuardedRead::Failed;
      const GuardedRead outcome = Confirm(piece, begin, Alternatives(piece, false), false);
      if (outcome != GuardedRead::Read) return outcome;
    }
    if (pieces.size() == 1) {
      const GuardedRead outcome = Confirm(firstPiece, 0, Alternatives(firstPiece, false), false);
      if (outcome == GuardedRead::Read) Deliver(firstPiece);
      return outcome;
    }
    // The first piece's confirmation, reaching into the second piece's
    // confirmed bytes. Where every piece agreed at once, its first reply
    // is the one it pairs with.
    const GuardedRead outcome = Confirm(firstPiece, 0, Alternatives(firstPiece, true), !disturbed_);
    // A first piece that no longer reads with its neighbour, or unlike at
    // the start: another module, or a first reply that was not the module's.
    if (outcome == GuardedRead::Unsteady) return GuardedRead::Changed;
    if (outcome != GuardedRead::Read) return outcome;
    if (!StillAsAtStart(firstPiece)) return GuardedRead::Changed;
    Deliver(firstPiece);
    return GuardedRead::Read;
  }

  // Delivers every piece but the first (see Read), which the caller delivers
  // once the whole read stands.
  void Deliver(const ReadPiece& piece) {
    const VolatileMap& map = Map(piece.device);
    std::uint8_t* seen = Seen(piece.device);
    for (int i = 0; i < piece.n; ++i) {
      const int offset = piece.offset + i;
      std::uint8_t byte = taken_[DeviceIndex(piece.device)][static_cast<std::size_t>(offset)];
      if (map.At(offset) == ByteNature::Latched) {
        if (seen != nullptr) byte = seen[offset] |= byte;
      }
      piece.destination[i] = byte;
    }
  }

 private:
  const VolatileMap& Map(std::uint8_t device) const { return maps_[DeviceIndex(device)]; }

  std::uint8_t* Seen(std::uint8_t device) {
    if (context_.latchedSeen != nullptr) {
      return context_.latchedSeen + kDeviceBytes * DeviceIndex(device);
    }
    return ownSeen_[DeviceIndex(device)].data();
  }

  bool Ask(const ReadPiece& piece, const Shape& shape) {
    Exchange exchange{shape, {}};
    const ReadPiece request{shape.n, piece.device, static_cast<std::uint8_t>(shape.offset),
                            nullptr};
    if (!ReadOnce(dialog_, request, exchange.reply, pauseMs_)) return false;
    history_.push_back(exchange);
    devices_.push_back(piece.device);
    return true;
  }

  // The reply of exchange `index` read as the answer to the request `lag`
  // before it.
  std::optional<View> ViewOf(std::size_t index, int lag) const {
    if (index < static_cast<std::size_t>(lag)) return std::nullopt;
    const std::size_t asked = index - static_cast<std::size_t>(lag);
    if (devices_[asked] != devices_[index]) return std::nullopt;
    // A reply holds no more bytes than its own request asked for.
    const Shape answered{history_[asked].asked.offset,
                         std::min(history_[asked].asked.n, history_[index].asked.n)};
    return View{answered, &history_[index].reply};
  }

  // Other shapes that cover the piece, each starting elsewhere than the
  // piece and than each other (so that one place of a reply holds another
  // byte in each, and a fault tied to one request meets only one of them):
  // a few bytes earlier, and for the first piece of several, confirmed
  // last, a few bytes later too, into the second. None reaches beyond the
  // device, into a latched flag that the piece does not read itself (it
  // would clear it unseen) or into an upper page whose bytes are not known.
  std::vector<Shape> Alternatives(const ReadPiece& piece, bool intoNext) const {
    const VolatileMap& map = Map(piece.device);
    const auto allowed = [&](const Shape& shape) {
      if (shape.offset < 0 || shape.end() > kDeviceBytes || shape.n > kMaxTransactionBytes) {
        return false;
      }
      for (int offset = shape.offset; offset < shape.end(); ++offset) {
        const bool inPiece = offset >= piece.offset && offset < piece.offset + piece.n;
        if (inPiece) continue;
        if (map.At(offset) == ByteNature::Latched) return false;
        if (offset >= kHalf && !map.upperKnown()) return false;
      }
      return true;
    };
    // Longer each time, so that on a link one behind each reply still holds
    // all of the answer to the request before it; starts that never step
    // by the same amount twice (see Ambiguous).
    std::vector<Shape> shapes;
    for (const int reach : kReaches) {
      const int forward = intoNext ? kConfirmReach : 0;
      const Shape shape{piece.offset - reach, piece.n + reach + forward};
      if (allowed(shape)) shapes.push_back(shape);
    }
    // Near the start of the device, or beside latched flags: fewer bytes.
    for (const int reach : kShortReaches) {
      const Shape shape{piece.offset - reach, piece.n + reach};
      if (shapes.size() < 2 && allowed(shape) &&
          std::ranges::none_of(shapes,
                               [&](const Shape& other) { return other.offset == shape.offset; })) {
        shapes.push_back(shape);
      }
    }
    // Only where the piece starts the device does a shape begin with it.
    for (int reach = kConfirmReach; shapes.empty() && reach >= 1; reach /= 2) {
      const Shape later{piece.offset, piece.n + reach};
      if (allowed(later)) shapes.push_back(later);
    }
    return shapes;
  }

  // A reading that reaches beyond its piece must agree with the confirmed
  // bytes there: a repeating address error reads the neighbours elsewhere
  // too.
  bool AgreesWithHeld(const ReadPiece& piece, const View& view) const {
    const int index = DeviceIndex(piece.device);
    const VolatileMap& map = Map(piece.device);
    for (int offset = view.shape.offset; offset < view.shape.end(); ++offset) {
      if (offset >= piece.offset && offset < piece.offset + piece.n) continue;
      if (!held_[index][static_cast<std::size_t>(offset)]) continue;
      const std::uint8_t heldByte = heldBytes_[index][static_cast<std::size_t>(offset)];
      switch (map.At(offset)) {
        case ByteNature::Fixed:
        case ByteNature::State:
          if (view.At(offset) != heldByte) return false;
          break;
        case ByteNature::MonitorHigh:
          if (offset + 1 < view.shape.end() && held_[index][static_cast<std::size_t>(offset + 1)]) {
            const std::uint16_t heldWord = static_cast<std::uint16_t>(
                heldByte << 8 | heldBytes_[index][static_cast<std::size_t>(offset + 1)]);
            if (!WithinBand(view.WordAt(offset), heldWord)) return false;
          }
          break;
        case ByteNature::MonitorLow:
        case ByteNature::Latched:
          break;
      }
    }
    return true;
  }

  void Hold(const ReadPiece& piece, const View& view) {
    const int index = DeviceIndex(piece.device);
    for (int offset = piece.offset; offset < piece.offset + piece.n; ++offset) {
      held_[index][static_cast<std::size_t>(offset)] = true;
      heldBytes_[index][static_cast<std::size_t>(offset)] = view.At(offset);
    }
  }

  // Whether replies `earlier` and `later` read as answers `lag` requests
  // back give the piece: both cover it, their requests differ in shape
  // (unless the piece has no other), they agree, and each agrees with the
  // bytes held around the piece.
  bool Pair(const ReadPiece& piece, std::size_t earlier, std::size_t later, int lag,
            bool oneShape) const {
    const std::optional<View> a = ViewOf(earlier, lag);
    const std::optional<View> b = ViewOf(later, lag);
    if (!a || !b || !a->shape.Covers(piece.offset, piece.n) ||
        !b->shape.Covers(piece.offset, piece.n)) {
      return false;
    }
    // The requests they answer must differ (their views may not, where a
    // reply held less than its request asked for).
    const Shape& askedA = history_[earlier - static_cast<std::size_t>(lag)].asked;
    const Shape& askedB = history_[later - static_cast<std::size_t>(lag)].asked;
    if (askedA == askedB && !oneShape) return false;
    if (later == earlier + 1 && Ambiguous(later)) return false;
    return Agree(*a, *b, piece.offset, piece.offset + piece.n, Map(piece.device)) &&
           AgreesWithHeld(piece, *a) && AgreesWithHeld(piece, *b);
  }

  // Whether the requests up to exchange `later` started, three in a row,
  // by the same step (not 0): read one behind, or in step where the link is
  // one behind, both replies of the pair show the bytes that step away, and
  // agree. Such a pair confirms nothing.
  bool Ambiguous(std::size_t later) const {
    if (later < 2) return false;
    const int before = history_[later - 2].asked.offset - history_[later - 1].asked.offset;
    const int after = history_[later - 1].asked.offset - history_[later].asked.offset;
    return before == after && before != 0;
  }

  // Confirms a piece whose requests begin at exchange `begin` (the first
  // already asked), asking the other shapes in turn and the piece's own.
  GuardedRead Confirm(const ReadPiece& piece, std::size_t begin, const std::vector<Shape>& others,
                      bool pairWithFirst) {
    std::vector<Shape> order = others;
    order.push_back({piece.offset, piece.n});
    const bool oneShape = others.empty();
    // The first piece of several is confirmed after the others: its first
    // reply does not count towards the replies of its confirmation.
    const int most = kMostRepliesPerPiece + (begin == 0 && history_.size() > 1 ? 1 : 0);
    for (int asked = 1; asked < most; ++asked) {
      if (!Ask(piece, order[static_cast<std::size_t>(asked - 1) % order.size()])) {
        return GuardedRead::Failed;
      }
      const std::size_t last = history_.size() - 1;
      if (pairWithFirst && asked == 1 && Pair(piece, begin, last, 0, oneShape)) {
        return Take(piece, begin, last, 0);
      }
      for (const int lag : {lag_, 1 - lag_}) {
        if (last > begin && Pair(piece, last - 1, last, lag, oneShape)) {
          return Take(piece, begin, last, lag);
        }
      }
      disturbed_ = true;
    }
    return GuardedRead::Unsteady;
  }

  // Takes the later reading, the latched bits of every reply of the
  // piece's bytes OR'ed in.
  GuardedRead Take(const ReadPiece& piece, std::size_t begin, std::size_t last, int lag) {
    lag_ = lag;
    const int index = DeviceIndex(piece.device);
    const VolatileMap& map = Map(piece.device);
    const View agreed = *ViewOf(last, lag);
    std::uint8_t* seen = Seen(piece.device);
    // Replies read as the link was found to answer, that cover the piece
    // and agree with the reading taken.
    for (std::size_t i = begin; i <= last; ++i) {
      const std::optional<View> view = ViewOf(i, lag);
      if (!view || !view->shape.Covers(piece.offset, piece.n)) continue;
      if (!Agree(*view, agreed, piece.offset, piece.offset + piece.n, map) ||
          !AgreesWithHeld(piece, *view)) {
        continue;
      }
      for (int offset = piece.offset; offset < piece.offset + piece.n; ++offset) {
        if (map.At(offset) == ByteNature::Latched) seen[offset] |= view->At(offset);
      }
    }
    for (int offset = piece.offset; offset < piece.offset + piece.n; ++offset) {
      taken_[index][static_cast<std::size_t>(offset)] = agreed.At(offset);
    }
    Hold(piece, agreed);
    if (begin != 0) Deliver(piece);
    return GuardedRead::Read;
  }

  // The first piece reads as its first reply gave it (in step, or one
  // behind: then the next reply answered it): its fixed bytes equal, its
  // measured values about what they were, as they are after the few tens of
  // milliseconds of a read; another module measures otherwise.
  bool StillAsAtStart(const ReadPiece& piece) const {
    const auto& taken = taken_[DeviceIndex(piece.device)];
    Reply bytes{};
    std::copy_n(taken.begin() + piece.offset, piece.n, bytes.begin());
    const View now{{piece.offset, piece.n}, &bytes};
    // One behind only where the read found the link so.
    for (const int lag : {0, lag_}) {
      const std::optional<View> first = ViewOf(static_cast<std::size_t>(lag), lag);
      if (first && first->shape == Shape{piece.offset, piece.n} &&
          AboutTheSame(*first, now, piece)) {
        return true;
      }
    }
    return false;
  }

  bool AboutTheSame(const View& first, const View& now, const ReadPiece& piece) const {
    const VolatileMap& map = Map(piece.device);
    if (!Agree(first, now, piece.offset, piece.offset + piece.n, map, true)) return false;
    for (int offset = piece.offset; offset + 1 < piece.offset + piece.n; ++offset) {
      if (map.At(offset) != ByteNature::MonitorHigh) continue;
      const std::uint16_t was = first.WordAt(offset);
      if (!Near(was, now.WordAt(offset), std::max(kDriftBand, was / kDriftShare))) return false;
      ++offset;
    }
    return true;
  }

  CTavrelDlg& dialog_;
  ReadContext context_;
  int pauseMs_;
  std::array<VolatileMap, 2> maps_{};
  std::vector<Exchange> history_;
  std::vector<std::uint8_t> devices_;
  std::array<std::array<bool, kDeviceBytes>, 2> held_{};
  std::array<std::array<std::uint8_t, kDeviceBytes>, 2> heldBytes_{};
  std::array<std::array<std::uint8_t, kDeviceBytes>, 2> taken_{};
  std::array<std::array<std::uint8_t, kDeviceBytes>, 2> ownSeen_{};
  int lag_ = 0;
  bool disturbed_ = false;
};

std::vector<ReadPiece> ChunksOf(const GuardedRange& range, std::uint8_t* destination) {
  std::vector<ReadPiece> pieces;
  for (int position = 0; position < range.length; position += range.chunk) {
    pieces.push_back({std::min(range.chunk, range.length - position), range.device,
                      static_cast<std::uint8_t>(range.firstOffset + position),
                      destination + position});
  }
  return pieces;
}

}  // namespace

GuardedRead ReadPiecesGuarded(CTavrelDlg& dialog, std::span<const ReadPiece> pieces, int pauseMs,
                              const ReadContext& context) {
  if (pieces.empty()) return GuardedRead::Read;
  GuardedReader reader(dialog, context, pauseMs);
  return reader.Read(pieces);
}

GuardedRead ReadPiecesGuarded(CTavrelDlg& dialog, std::span<const ReadPiece> pieces, int pauseMs) {
  return ReadPiecesGuarded(dialog, pieces, pauseMs, ReadContext{dialog.moduleType});
}

bool ReadAgreed(CTavrelDlg& dialog, int n, std::uint8_t device, std::uint8_t offset,
                std::uint8_t* destination, int pauseMs) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  const ReadPiece piece{n, device, offset, bytes.data()};
  if (ReadPiecesGuarded(dialog, {&piece, 1}, pauseMs) != GuardedRead::Read) return false;
  std::copy(bytes.begin(), bytes.end(), destination);
  return true;
}

std::optional<bool> ByteIs(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset,
                           std::uint8_t value) {
  const ReadPiece piece{1, device, offset, nullptr};
  Reply reply{};
  if (!ReadOnce(dialog, piece, reply, 0)) return std::nullopt;
  if (reply[0] == value) return true;
  Reply agreed{};
  switch (ReadUntilAgreed(dialog, piece, 0, reply, agreed)) {
    case GuardedRead::Read:
      return agreed[0] == value;
    case GuardedRead::Unsteady:
    case GuardedRead::Changed:
      return false;
    case GuardedRead::Failed:
      break;
  }
  return std::nullopt;
}

bool ReadsAs(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset, std::uint8_t value) {
  return ByteIs(dialog, device, offset, value).value_or(false);
}

RangeRead ReadRangeGuarded(CTavrelDlg& dialog, const GuardedRange& range, std::uint8_t* destination,
                           const PageSelect& select) {
  const std::vector<ReadPiece> pieces = ChunksOf(range, destination);
  // Latched flags cleared by one attempt's replies still count in the next.
  std::array<std::uint8_t, 2 * kDeviceBytes> latchedSeen{};
  const ReadContext context{dialog.moduleType, range.page, range.pageDevice, latchedSeen.data()};
  for (int attempt = 0; attempt < kRangeAttempts; ++attempt) {
    if (range.page) {
      const bool selected = select ? select(range.pageDevice, *range.page)
                                   : SelectPageConfirmed(dialog, range.pageDevice, *range.page);
      if (!selected) return RangeRead::PageSelectFailed;
    }
    const GuardedRead outcome = ReadPiecesGuarded(dialog, pieces, range.pauseMs, context);
    if (outcome == GuardedRead::Failed || outcome == GuardedRead::Unsteady) {
      return RangeRead::ReadFailed;
    }
    if (outcome == GuardedRead::Changed) continue;
    if (!range.page) return RangeRead::Read;
    // A module re-seated during the read maps page 0 again, and the chunks
    // after it came from there: the read begins once more.
    const std::optional<bool> stillSelected =
        ByteIs(dialog, range.pageDevice, kPageSelectOffset, *range.page);
    if (!stillSelected) return RangeRead::ReadFailed;
    if (*stillSelected) return RangeRead::Read;
  }
  return RangeRead::ReadFailed;
}

bool ReadInChunks(CTavrelDlg& dialog, std::uint8_t device, int firstOffset, int length,
                  std::uint8_t* destination) {
  return ReadRangeGuarded(dialog, {device, firstOffset, length}, destination) == RangeRead::Read;
}

bool SelectPageConfirmed(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t page) {
  if (!dialog.BusWrite(&page, 1, device, kPageSelectOffset)) return false;
  return ReadsAs(dialog, device, kPageSelectOffset, page);
}

}  // namespace tavrel
