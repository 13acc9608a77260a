/*
 * Simulates the memory of a pluggable optical module as a host sees it over the two-wire bus at
 * A0h and A2h. The image factories fill lower halves and upper pages. Read and Write then apply,
 * in order, power-up readiness, the write-cycle busy time, the password lock and page or bank
 * selection before they touch a byte. Peek, Poke and Snapshot follow the same selection but skip
 * those gates. The selects and the password entry live in the lower-half bytes themselves, so
 * storing a byte there changes what later accesses reach. Time comes in as nowMs from the caller,
 * so callers must pass one consistent clock.
 */
#include "platform/sim/SimulatedModule.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "memory/CmisIdentity.h"

namespace tavrel::sim {

namespace {

// Device addresses are in 8-bit form, as the request carries them.
constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
constexpr std::uint8_t kPageSelectOffset = 127;
constexpr std::uint8_t kPasswordFirst = 123;
constexpr std::uint8_t kPasswordLast = 126;

// CMIS lower page: password change (118..121) and entry (122..125), bank
// select (126) and page select (127) are registers; of the rest only the
// module global controls (26) take writes, the other bytes are status and
// monitors that the module itself keeps.
constexpr std::uint8_t kCmisRegistersFirst = 118;
constexpr std::uint8_t kCmisPasswordFirst = 122;
constexpr std::uint8_t kCmisPasswordLast = 125;
constexpr std::uint8_t kCmisBankSelect = 126;
constexpr std::uint8_t kCmisGlobalControls = 26;
constexpr std::uint8_t kCmisMemoryModel = 2;
// Bit 7 of byte 2: when it is set, Write leaves the bank and page selects alone.
constexpr std::uint8_t kCmisFlatMemory = 0x80;
// Banks apply to the lane pages 10h..FFh.
constexpr std::uint8_t kCmisFirstBankedPage = 0x10;
constexpr std::uint8_t kCmisLanePage = 0x11;
constexpr int kCmisTemperature = 14;
constexpr int kCmisVcc = 16;
// Offsets on page 11h, one 16-bit word per lane. With eight lanes a block takes 16 bytes: 154 + 16
// = 170, 170 + 16 = 186, and the last byte is 186 + 15 = 201. Subtract kHalfSize before indexing a
// HalfPage.
constexpr int kCmisTxPower = 154;
constexpr int kCmisBias = 170;
constexpr int kCmisRxPower = 186;
constexpr int kCmisLaneMonitorsLast = 201;

// Stores the high byte first: 0x1234 at offset 22 puts 0x12 in byte 22 and 0x34 in byte 23. The
// offset counts within the half and must leave room for both bytes.
void PutWord(HalfPage& half, int offset, std::uint16_t value) {
  half[offset] = static_cast<std::uint8_t>(value >> 8);
  half[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Copies at most one half page. A longer source is cut off, and a shorter one leaves the remaining
// bytes as they were, so callers can pass the whole rest of an image.
void CopyInto(HalfPage& half, std::span<const std::uint8_t> bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), half.size()), half.begin());
}

// The test is needed because subspan past the end is undefined. A start at or beyond the end gives
// an empty span, which CopyInto turns into no change.
std::span<const std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t from) {
  return from < bytes.size() ? bytes.subspan(from) : std::span<const std::uint8_t>{};
}

// The lower bound is 1, not 0, so that a small reading is not taken for a dark one: 30 with a
// delta of -50 gives 1.
std::uint16_t Nudge(std::uint16_t value, int delta) {
  if (value == 0) return 0;  // a dark receiver stays dark
  return static_cast<std::uint16_t>(std::clamp(static_cast<int>(value) + delta, 1, 0xFFFF));
}

}  // namespace

// The family decides which device has pages, and so which one treats byte 127 as a page select:
// A0h for the paged families, A2h otherwise.
SimulatedModule::SimulatedModule(ModuleFamily family) : family_(family) {
  a0_.paged = paged();
  // SFF-8472 pages the upper half of A2h through A2h byte 127.
  a2_.paged = !paged();
  // A CMIS module has its whole memory behind A0h.
  answersA2_ = !cmis();
}

SimulatedModule SimulatedModule::FromSfpImage(std::span<const std::uint8_t> a0,
                                              std::span<const std::uint8_t> a2) {
  SimulatedModule module(ModuleFamily::Sfp);
  CopyInto(module.a0_.lower, a0);
  CopyInto(module.Upper(kA0, 0), Slice(a0, kHalfSize));
  CopyInto(module.a2_.lower, a2);
  CopyInto(module.Upper(kA2, 0), Slice(a2, kHalfSize));
  return module;
}

// The image is the lower half followed by pages 00h, 01h and so on without gaps. An image of 640
// bytes fills pages 0 to 3, since (640 - 128) / 128 = 4. The counter is wider than a byte so that
// it can reach 256 and end the loop instead of wrapping to page 0.
SimulatedModule SimulatedModule::FromPagedImage(ModuleFamily family,
                                                std::span<const std::uint8_t> image) {
  SimulatedModule module(family);
  CopyInto(module.a0_.lower, image);
  std::size_t page = 0;
  for (std::size_t from = kHalfSize; from < image.size() && page <= 0xFF; from += kHalfSize) {
    CopyInto(module.Upper(kA0, static_cast<std::uint8_t>(page++)), Slice(image, from));
  }
  return module;
}

SimulatedModule SimulatedModule::FromCmisImage(ModuleFamily family,
                                               std::span<const std::uint8_t> image) {
  // CMIS images may leave out pages, so the image size decides which page number each half belongs
  // to. For a size without a known layout the pages are taken as consecutive.
  const std::optional<std::vector<int>> pages = CmisImagePages(image.size());
  if (!pages) return FromPagedImage(family, image);
  SimulatedModule module(family);
  CopyInto(module.a0_.lower, image);
  for (std::size_t i = 0; i < pages->size(); ++i) {
    CopyInto(module.Upper(kA0, static_cast<std::uint8_t>((*pages)[i])),
             Slice(image, kHalfSize * (i + 1)));
  }
  return module;
}

// Any device other than kA0 ends up at A2h. Read and Write turn away other addresses before they
// get here.
SimulatedModule::DeviceMemory& SimulatedModule::Memory(std::uint8_t device) {
  return device == kA0 ? a0_ : a2_;
}

const SimulatedModule::DeviceMemory& SimulatedModule::Memory(std::uint8_t device) const {
  return device == kA0 ? a0_ : a2_;
}

bool SimulatedModule::DevicePaged(std::uint8_t device) const {
  return Memory(device).paged;
}

// On a device without pages, byte 127 is ordinary data and must not steer the upper half, so page
// 0 is reported.
std::uint8_t SimulatedModule::SelectedPage(std::uint8_t device) const {
  const DeviceMemory& memory = Memory(device);
  return memory.paged ? memory.lower[kPageSelectOffset] : 0;
}

std::uint8_t SimulatedModule::SelectedBank() const {
  return cmis() ? a0_.lower[kCmisBankSelect] : 0;
}

// Bank 0 shares its storage with the unbanked pages. Other banks are keyed by bank and page
// together: bank 1, page 11h is key 0x0111. The access creates the page if it is not there yet.
HalfPage& SimulatedModule::BankedUpper(std::uint8_t bank, std::uint8_t page) {
  if (bank == 0) return Upper(kA0, page);
  return banked_[static_cast<std::uint16_t>(bank << 8 | page)];
}

HalfPage& SimulatedModule::Lower(std::uint8_t device) {
  return Memory(device).lower;
}

const HalfPage& SimulatedModule::Lower(std::uint8_t device) const {
  return Memory(device).lower;
}

// Creates the page on first access. Const code goes through UpperCopy instead, which reports an
// absent page as zeros and adds nothing.
HalfPage& SimulatedModule::Upper(std::uint8_t device, std::uint8_t page) {
  return Memory(device).upper[page];
}

HalfPage SimulatedModule::UpperCopy(std::uint8_t device, std::uint8_t page) const {
  const auto& upper = Memory(device).upper;
  const auto found = upper.find(page);
  return found == upper.end() ? HalfPage{} : found->second;
}

// Must resolve an address the same way as Cell, or a written byte would not read back. It looks
// pages up with find, so that reading does not create them. Pages below 10h are the same memory in
// every bank.
std::uint8_t SimulatedModule::Peek(std::uint8_t device, std::uint8_t offset) const {
  if (offset < kHalfSize) return Lower(device)[offset];
  const std::uint8_t page = SelectedPage(device);
  const std::uint8_t bank = SelectedBank();
  if (device == kA0 && bank != 0 && page >= kCmisFirstBankedPage) {
    const auto found = banked_.find(static_cast<std::uint16_t>(bank << 8 | page));
    return found == banked_.end() ? 0 : found->second[offset - kHalfSize];
  }
  return UpperCopy(device, page)[offset - kHalfSize];
}

// The writable counterpart of Peek. The page and bank are looked up on each call, so after a store
// to byte 127 or the bank select the next call already reaches the new page.
std::uint8_t& SimulatedModule::Cell(std::uint8_t device, std::uint8_t offset) {
  if (offset < kHalfSize) return Lower(device)[offset];
  const std::uint8_t page = SelectedPage(device);
  if (device == kA0 && page >= kCmisFirstBankedPage) {
    return BankedUpper(SelectedBank(), page)[offset - kHalfSize];
  }
  return Upper(device, page)[offset - kHalfSize];
}

void SimulatedModule::Poke(std::uint8_t device, std::uint8_t offset, std::uint8_t value) {
  Cell(device, offset) = value;
}

// Shows the upper half that is selected now. As it goes through Peek, it neither clears latched
// flags nor moves the monitors, and it shows the password entry as stored.
std::array<std::uint8_t, 256> SimulatedModule::Snapshot(std::uint8_t device) const {
  std::array<std::uint8_t, 256> bytes{};
  for (int offset = 0; offset < 256; ++offset) {
    bytes[offset] = Peek(device, static_cast<std::uint8_t>(offset));
  }
  return bytes;
}

std::uint8_t SimulatedModule::passwordDevice() const {
  return paged() ? kA0 : kA2;
}

bool SimulatedModule::InPasswordEntry(std::uint8_t device, std::uint8_t offset) const {
  if (cmis()) return device == kA0 && offset >= kCmisPasswordFirst && offset <= kCmisPasswordLast;
  return device == passwordDevice() && offset >= kPasswordFirst && offset <= kPasswordLast;
}

bool SimulatedModule::IsPageSelect(std::uint8_t device, std::uint8_t offset) const {
  return offset == kPageSelectOffset && DevicePaged(device);
}

// Registers stay writable while the module is locked. Without that a host could not enter the
// password or change pages. For CMIS they are bytes 118 to 127 of A0h, otherwise the password
// entry and the page select.
bool SimulatedModule::IsRegister(std::uint8_t device, std::uint8_t offset) const {
  if (cmis()) return device == kA0 && offset >= kCmisRegistersFirst && offset < kHalfSize;
  return InPasswordEntry(device, offset) || IsPageSelect(device, offset);
}

bool SimulatedModule::IsReadOnly(std::uint8_t device, std::uint8_t offset) const {
  return cmis() && device == kA0 && offset < kCmisRegistersFirst && offset != kCmisGlobalControls;
}

// One byte outside the registers makes the whole write a memory write, with page wrap and write
// cycle. An empty write, or one that runs past the lower half, does not count as a register write.
bool SimulatedModule::OnlyRegisters(std::uint8_t device, std::uint8_t offset,
                                    std::size_t count) const {
  if (count == 0 || offset + count > kHalfSize) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsRegister(device, static_cast<std::uint8_t>(offset + i))) return false;
  }
  return true;
}

std::array<std::uint8_t, 4> SimulatedModule::passwordEntry() const {
  const HalfPage& lower = Lower(passwordDevice());
  const int first = cmis() ? kCmisPasswordFirst : kPasswordFirst;
  return {lower[first], lower[first + 1], lower[first + 2], lower[first + 3]};
}

// Locks at once, even if the entry bytes already hold this password. The comparison is made in
// Write, when a write touches the entry.
void SimulatedModule::SetWritePassword(const std::array<std::uint8_t, 4>& password) {
  password_ = password;
  locked_ = true;
}

void SimulatedModule::RemoveWritePassword() {
  password_.reset();
  locked_ = false;
}

// The end is exclusive: a write at 100 ms with a 5 ms cycle keeps the module busy up to 104 ms,
// and at 105 ms it is free again.
bool SimulatedModule::Busy(std::int64_t nowMs) const {
  return busyUntilMs_ && nowMs < *busyUntilMs_;
}

// Models an EEPROM page write, where bytes past the end of the page wrap to its start instead of
// going on to the next page. With 8-byte pages and offset 22 the page starts at 16, so byte i = 3
// goes to 16 + (6 + 3) % 8 = 17. A page size of 0 or less turns wrapping off.
std::uint8_t SimulatedModule::PageWriteOffset(std::uint8_t offset, std::size_t i) const {
  const int page = timing_.pageWriteBytes;
  if (page <= 0) return static_cast<std::uint8_t>(offset + i);
  // The address counter runs within the page of the first byte.
  const int pageStart = offset / page * page;
  return static_cast<std::uint8_t>(pageStart + (offset - pageStart + static_cast<int>(i)) % page);
}

// ---- Readiness after power-up ----------------------------------------------

bool SimulatedModule::Silent(std::int64_t nowMs) const {
  // The first half of the start-up time has no acknowledge at all. With 2000 ms to ready, the
  // module is silent before 1000 ms, answers as not ready from 1000 to 1999 ms, and is ready from
  // 2000 ms on.
  return nowMs - poweredAtMs_ < readyAfterMs_ / 2;
}

bool SimulatedModule::Ready(std::int64_t nowMs) const {
  return nowMs - poweredAtMs_ >= readyAfterMs_;
}

// The status bits a module keeps of its own readiness, over what a read of
// its memory gave.
void SimulatedModule::ReportStatus(std::uint8_t device, std::uint8_t offset,
                                   std::span<std::uint8_t> out, bool ready) const {
  // Patches the bytes already copied to the caller and leaves the memory alone, so the real values
  // show again once the module is ready.
  constexpr int kQsfpStatus = 2;
  constexpr int kCmisModuleState = 3;
  constexpr std::uint8_t kCmisStateBits = 0x0E;
  constexpr std::uint8_t kCmisLowPower = 0x02;
  constexpr int kSfpStatusControl = 110;
  constexpr int kIdentifier = 0;
  // Finds a module byte within the caller's buffer, or gives null if the read did not cover it:
  // for a read from offset 100, byte 110 is out[10].
  const auto at = [&](int place) -> std::uint8_t* {
    const int i = place - offset;
    return i >= 0 && i < static_cast<int>(out.size()) ? &out[static_cast<std::size_t>(i)] : nullptr;
  };
  // Ready, the memory's own bit is left as it is: what a host wrote there
  // reads back.
  const auto notReadyBit = [ready](std::uint8_t* byte) {
    if (byte != nullptr && !ready) *byte = static_cast<std::uint8_t>(*byte | 1);
  };
  if (cmis()) {
    std::uint8_t* state = device == kA0 ? at(kCmisModuleState) : nullptr;
    if (state == nullptr) return;
    // Not ready, the state bits read 0. Ready, a state of 0 in the memory is shown as low power,
    // so that a finished start-up can be told from one still running; a state already set there is
    // kept.
    if (!ready) {
      *state = static_cast<std::uint8_t>(*state & ~kCmisStateBits);
    } else if ((*state & kCmisStateBits) == 0) {
      *state = static_cast<std::uint8_t>(*state | kCmisLowPower);
    }
    return;
  }
  if (family_ == ModuleFamily::Qsfp) {
    if (device == kA0) notReadyBit(at(kQsfpStatus));
    return;
  }
  if (family_ == ModuleFamily::Sfp && device == kA2) notReadyBit(at(kSfpStatusControl));
  std::uint8_t* identifier = device == kA0 ? at(kIdentifier) : nullptr;
  // Until it is ready, an SFP or XFP module reads back identifier 0 in place of its own.
  if (!ready && identifier != nullptr) *identifier = 0;
}

// False means the module did not acknowledge. True does not prove that the data was stored: a
// write during start-up, one dropped while busy, or one that met the lock can be acknowledged and
// still change nothing.
bool SimulatedModule::Write(std::uint8_t device, std::uint8_t offset,
                            std::span<const std::uint8_t> data, std::int64_t nowMs) {
  if (device != kA0 && device != kA2) return false;
  if (device == kA2 && !answersA2_) return false;

  if (Silent(nowMs)) return false;
  if (!Ready(nowMs)) return true;
  // The write is counted and lost whichever way the module reacts. The setting only decides
  // whether the host sees an acknowledge.
  if (Busy(nowMs)) {
    ++busyWrites_;
    return timing_.whileBusy == WriteTiming::WhileBusy::DropWrites;
  }

  // A write to the registers alone goes past the memory: no page wrap, no
  // write cycle. So does one to a CMIS lower page, which is no memory.
  const bool registersOnly = OnlyRegisters(device, offset, data.size()) ||
                             (cmis() && device == kA0 && offset + data.size() <= kHalfSize);
  // The checks and the store below must use this one mapping. A wrapped byte is then judged by the
  // address it really lands on, not by the one the host counted to.
  const auto at = [&](std::size_t i) {
    return registersOnly ? static_cast<std::uint8_t>(offset + i) : PageWriteOffset(offset, i);
  };
  const auto protectedByte = [&](std::size_t i) {
    return !IsRegister(device, at(i)) && !IsReadOnly(device, at(i));
  };
  bool touchesPassword = false;
  bool touchesProtected = false;
  // The whole write is examined before anything is stored, so that a refused one leaves no partial
  // change behind.
  for (std::size_t i = 0; i < data.size(); ++i) {
    touchesPassword |= InPasswordEntry(device, at(i));
    touchesProtected |= protectedByte(i);
  }
  // Counts write calls, not bytes: a locked write of eight protected bytes adds 1.
  if (locked_ && touchesProtected) ++refusedWrites_;
  if (locked_ && touchesProtected && lockedResponse_ == LockedWriteResponse::Nacked) return false;

  const bool flat = cmis() && (a0_.lower[kCmisMemoryModel] & kCmisFlatMemory);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Reached when the locked module still acknowledges. Protected bytes are skipped one by one,
    // while register bytes in the same write take effect.
    if (locked_ && protectedByte(i)) continue;
    // Status and monitors are the module's: a host's write leaves them.
    if (IsReadOnly(device, at(i))) continue;
    // A flat memory has page 00h of bank 0 only, whatever is selected.
    if (flat && device == kA0 && (at(i) == kCmisBankSelect || at(i) == kPageSelectOffset)) {
      continue;
    }
    Cell(device, at(i)) = data[i];
  }
  // Judged after the store and against all four entry bytes, so a password may arrive in several
  // writes. It works both ways: overwriting a correct entry with a wrong one locks the module
  // again.
  if (touchesPassword && password_) locked_ = passwordEntry() != *password_;
  // The cycle also starts when the lock made the module skip the data, so an ignored write still
  // costs the host the busy time.
  if (timing_.writeCycleMs > 0 && !registersOnly) busyUntilMs_ = nowMs + timing_.writeCycleMs;
  return true;
}

// Not const, because a read has effects of its own: it can advance the drift, move the monitors
// and clear latched flags. They come after the acknowledge checks, so a read that is not answered
// changes nothing.
bool SimulatedModule::Read(std::uint8_t device, std::uint8_t offset, std::span<std::uint8_t> out,
                           std::int64_t nowMs) {
  if (device != kA0 && device != kA2) return false;
  if (device == kA2 && !answersA2_) return false;
  if (Silent(nowMs)) return false;
  if (Busy(nowMs) && timing_.whileBusy == WriteTiming::WhileBusy::Nack) return false;

  // Moved before the copy loop, so that both bytes of a word come from the same step. The step
  // advances once per matching read, so fetching the block in two reads advances it twice.
  if (drift_ && TouchesDiagnostics(device, offset, out.size())) Drift();
  if (monitorPeriodMs_ > 0) MoveMonitors(nowMs);

  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto at = static_cast<std::uint8_t>(offset + i);
    // The entry is masked only on its way to the host. The stored bytes are still needed by
    // passwordEntry.
    out[i] = passwordReadsZero_ && InPasswordEntry(device, at) ? 0 : Peek(device, at);
  }
  if (offset < kHalfSize) ReportStatus(device, offset, out, Ready(nowMs));
  // Must come after the copy: the read that clears a flag is the one that still reports it.
  if (!raisedFlags_.empty()) ClearReadFlags(device, offset, out.size());
  return true;
}

bool SimulatedModule::TouchesDiagnostics(std::uint8_t device, std::uint8_t offset,
                                         std::size_t count) const {
  // The end is inclusive. A QSFP read of 32 bytes from offset 0 ends at 31 and so overlaps 22 to
  // 57; a read that starts at 58 does not.
  const int end = offset + static_cast<int>(count) - 1;
  const auto touches = [&](int first, int last) { return offset <= last && end >= first; };
  if (device != diagnosticsDevice()) return false;
  const auto [first, last] = diagnosticsRange();
  if (touches(first, last)) return true;
  // StoreDiagnostics puts the lane values on page 11h of bank 0, so a read of the same offsets
  // with another page or bank selected is not a monitor read.
  return cmis() && SelectedPage(kA0) == kCmisLanePage && SelectedBank() == 0 &&
         touches(kCmisTxPower, kCmisLaneMonitorsLast);
}

// Resets volatile state only: the selects, the lock, the drift position, the busy time and the
// counters. Memory contents and the password itself survive.
void SimulatedModule::PowerUp() {
  for (DeviceMemory* memory : {&a0_, &a2_}) {
    if (memory->paged) memory->lower[kPageSelectOffset] = 0;
  }
  // The CMIS selects are volatile too.
  if (cmis()) a0_.lower[kCmisBankSelect] = 0;
  // A module without a password comes up unlocked. With one it comes up locked, whatever the entry
  // bytes still hold.
  locked_ = password_.has_value();
  driftStep_ = 0;
  busyUntilMs_.reset();
  refusedWrites_ = 0;
  busyWrites_ = 0;
}

std::uint8_t SimulatedModule::diagnosticsDevice() const {
  return family_ == ModuleFamily::Sfp ? kA2 : kA0;
}

std::pair<int, int> SimulatedModule::diagnosticsRange() const {
  if (cmis()) return {kCmisTemperature, kCmisVcc + 1};
  return family_ == ModuleFamily::Qsfp ? std::pair{22, 57} : std::pair{96, 105};
}

// The order matters: the new values must be in memory before MonitorWordsAtRest reads them back as
// the rest values, and the shift returns to 0 because what was just stored is unshifted.
void SimulatedModule::SetDiagnostics(const Diagnostics& values) {
  diagnostics_ = values;
  StoreDiagnostics(values);
  // Moving monitors move around the new values.
  if (monitorPeriodMs_ > 0) {
    monitorShift_ = 0;
    monitorWords_ = MonitorWordsAtRest();
  }
}

// Leaves diagnostics_ alone, so Drift can store moved values here without losing the ones that
// were set.
void SimulatedModule::StoreDiagnostics(const Diagnostics& values) {
  HalfPage& lower = Lower(diagnosticsDevice());
  if (cmis()) {
    PutWord(lower, kCmisTemperature, static_cast<std::uint16_t>(values.temperature));
    PutWord(lower, kCmisVcc, values.vcc);
    HalfPage& lanes = Upper(kA0, kCmisLanePage);
    for (int lane = 0; lane < kMaxLanes; ++lane) {
      // Lane 3 transmit power, for example, is at 154 + 2 * 3 = 160, which is index 32 of the
      // upper half.
      PutWord(lanes, kCmisTxPower - kHalfSize + 2 * lane, values.txPower[lane]);
      PutWord(lanes, kCmisBias - kHalfSize + 2 * lane, values.bias[lane]);
      PutWord(lanes, kCmisRxPower - kHalfSize + 2 * lane, values.rxPower[lane]);
    }
    return;
  }
  if (family_ != ModuleFamily::Qsfp) {
    PutWord(lower, 96, static_cast<std::uint16_t>(values.temperature));
    PutWord(lower, 98, values.vcc);
    PutWord(lower, 100, values.bias[0]);
    PutWord(lower, 102, values.txPower[0]);
    PutWord(lower, 104, values.rxPower[0]);
    return;
  }
  PutWord(lower, 22, static_cast<std::uint16_t>(values.temperature));
  PutWord(lower, 26, values.vcc);
  // The three QSFP blocks are 8 bytes each, four channels of one word, in the order receive power,
  // bias, transmit power.
  for (int channel = 0; channel < 4; ++channel) {
    PutWord(lower, 34 + 2 * channel, values.rxPower[channel]);
    PutWord(lower, 42 + 2 * channel, values.bias[channel]);
    PutWord(lower, 50 + 2 * channel, values.txPower[channel]);
  }
}

void SimulatedModule::Drift() {
  // A slow triangle around the set values: small enough to look like a module
  // at rest, visible enough to show that the monitor is live.
  static constexpr std::array<int, 8> kWave = {0, 1, 2, 1, 0, -1, -2, -1};
  const int step = kWave[driftStep_++ % kWave.size()];
  // Starts from the set values each time, not from the last moved ones, so the offsets never add
  // up. At step 2 the temperature is 64 higher, the supply 20, bias 50 and transmit power 100,
  // while receive power is 80 lower.
  Diagnostics moved = diagnostics_;
  moved.temperature =
      static_cast<std::int16_t>(std::clamp(diagnostics_.temperature + step * 32, -0x8000, 0x7FFF));
  moved.vcc = Nudge(diagnostics_.vcc, step * 10);
  for (int channel = 0; channel < kMaxLanes; ++channel) {
    moved.bias[channel] = Nudge(diagnostics_.bias[channel], step * 25);
    moved.txPower[channel] = Nudge(diagnostics_.txPower[channel], step * 50);
    moved.rxPower[channel] = Nudge(diagnostics_.rxPower[channel], -step * 40);
  }
  StoreDiagnostics(moved);
}

// ---- Live monitors and latched flags ------------------------------------------

std::vector<SimulatedModule::MonitorWord> SimulatedModule::MonitorWordsAtRest() const {
  std::vector<MonitorWord> words;
  const auto add = [&](std::uint8_t device, int page, int first, int last) {
    for (int offset = first; offset <= last; offset += 2) {
      words.push_back({device, page, offset, 0});
    }
  };
  if (cmis()) {
    add(kA0, -1, kCmisTemperature, kCmisVcc);
    add(kA0, kCmisLanePage, kCmisTxPower, kCmisLaneMonitorsLast - 1);
  } else if (family_ == ModuleFamily::Qsfp) {
    add(kA0, -1, 22, 22);
    add(kA0, -1, 26, 26);
    add(kA0, -1, 34, 56);
  } else if (family_ == ModuleFamily::Xfp) {
    add(kA0, -1, 96, 96);
    add(kA0, -1, 100, 104);
  } else {
    add(kA2, -1, 96, 104);
  }
  // The list is built first and the values filled in here, with the offset reduced to an index
  // within the half: 154 becomes 26.
  for (MonitorWord& word : words) {
    const HalfPage half = word.page < 0
                              ? Lower(word.device)
                              : UpperCopy(word.device, static_cast<std::uint8_t>(word.page));
    const int at = word.offset % static_cast<int>(kHalfSize);
    word.rest = static_cast<std::uint16_t>(half[at] << 8 | half[at + 1]);
  }
  return words;
}

std::uint8_t* SimulatedModule::MonitorCell(const MonitorWord& word, int byte) {
  HalfPage& half =
      word.page < 0 ? Lower(word.device) : Upper(word.device, static_cast<std::uint8_t>(word.page));
  return &half[static_cast<std::size_t>(word.offset % static_cast<int>(kHalfSize) + byte)];
}

void SimulatedModule::PutMonitors(int shift) {
  for (const MonitorWord& word : monitorWords_) {
    // A dark receiver or an unmeasured value stays 0.
    if (word.rest == 0) continue;
    // Derived from the rest value, not from the byte in memory, so shifts do not accumulate and a
    // shift of 0 restores the word exactly.
    const std::uint16_t value = static_cast<std::uint16_t>(word.rest + shift);
    *MonitorCell(word, 0) = static_cast<std::uint8_t>(value >> 8);
    *MonitorCell(word, 1) = static_cast<std::uint8_t>(value & 0xFF);
  }
  monitorShift_ = shift;
}

void SimulatedModule::SetMonitorPeriod(int periodMs) {
  // Must come before the new word list is taken: it brings memory back to the rest values while
  // the old list is still there to do it.
  RestMonitors();
  monitorPeriodMs_ = std::max(periodMs, 0);
  monitorWords_ = monitorPeriodMs_ > 0 ? MonitorWordsAtRest() : std::vector<MonitorWord>{};
}

void SimulatedModule::RestMonitors() {
  if (monitorShift_ != 0) PutMonitors(0);
}

void SimulatedModule::MoveMonitors(std::int64_t nowMs) {
  static constexpr std::array<int, 12> kTriangle = {0, 1, 2, 3, 2, 1, 0, -1, -2, -3, -2, -1};
  // The shift depends on the time alone, so reads within one period agree. With a period of 500
  // ms, 1600 ms is step 3 and gives +3, and 3200 ms is step 6 and gives 0. The period must be
  // above 0, which Read checks before calling.
  const std::int64_t steps = std::max<std::int64_t>(nowMs, 0) / monitorPeriodMs_;
  const int shift = kTriangle[static_cast<std::size_t>(steps % kTriangle.size())];
  if (shift != monitorShift_) PutMonitors(shift);
}

// Flags exist only in the lower half of A0h; other offsets and an empty mask are ignored. Repeated
// calls for one byte add their bits together, and a single read of that byte clears them all.
void SimulatedModule::RaiseLatchedFlags(std::uint8_t offset, std::uint8_t mask) {
  if (offset >= kHalfSize || mask == 0) return;
  a0_.lower[offset] |= mask;
  raisedFlags_[offset] |= mask;
}

void SimulatedModule::ClearReadFlags(std::uint8_t device, std::uint8_t offset, std::size_t count) {
  if (device != kA0) return;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t at = static_cast<std::uint8_t>(offset + i);
    const auto raised = raisedFlags_.find(at);
    if (raised == raisedFlags_.end()) continue;
    // Clears only the bits that were raised, so the other bits of the byte keep their value. The
    // entry is then erased, so later reads leave the byte alone.
    a0_.lower[at] &= static_cast<std::uint8_t>(~raised->second);
    raisedFlags_.erase(raised);
  }
}

// Whitespace may stand anywhere, even between the two digits of a byte: "A 0" gives A0h. Another
// character or an odd number of digits gives an empty result, the same as empty input, so callers
// cannot tell these apart.
std::vector<std::uint8_t> ParseHexImage(std::string_view hex) {
  std::string digits;
  for (const char c : hex) {
    // The cast is needed because isspace and isxdigit are undefined for negative char values.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // stoi cannot throw here, since each pair was checked to be two hex digits.
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace tavrel::sim
