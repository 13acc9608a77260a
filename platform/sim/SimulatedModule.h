#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrel::sim {

// How a module lays out its two-wire memory: SFP modules answer at A0h
// (flat, 256 bytes) and A2h (diagnostics, user area and a page-select byte at
// 127); XFP and QSFP modules page the upper half of A0h through A0h byte 127.
// CMIS modules (QSFP-DD, OSFP) answer at A0h only: a lower page of live,
// mostly read-only registers with the bank select (126), the page select
// (127) and the password entry (122..125), and banked upper pages.
enum class ModuleFamily { Sfp, Xfp, Qsfp, QsfpDd, Osfp };

// What a locked module does with a write outside its password entry.
enum class LockedWriteResponse {
  Ignored,  // acknowledged on the bus, memory unchanged (what most modules do)
  Nacked,   // refused on the bus, so the board reports bad status
};

// How the module's memory takes writes, as real EEPROMs and module
// controllers do. The defaults take every write at once and in full.
//
// The password entry and the page-select byte (A0h 123..127 of the paged
// families, A2h 123..127 of SFP) are registers, not memory cells: a write
// that touches nothing else takes at once, runs on byte by byte without
// page wrap and starts no write cycle, as on real modules. During a write
// cycle they answer as the rest of the module does (WhileBusy).
struct WriteTiming {
  // After each write into memory cells the memory is busy for this long.
  int writeCycleMs = 0;
  // What the module does with a transaction that comes during a write cycle.
  enum class WhileBusy {
    // Refuses writes and reads alike (the board reports 1/0), as an EEPROM
    // that does not acknowledge until its cycle ends: what acknowledge
    // polling waits for.
    Nack,
    // Answers reads, acknowledges writes and drops them (controllers that
    // emulate the memory): a poll finds it ready while it is not.
    DropWrites,
    // Answers reads, refuses writes: a poll finds it ready, the next write
    // is refused.
    NackWrites,
  } whileBusy = WhileBusy::DropWrites;
  // Bytes of one page write; a write that crosses the end of its page wraps
  // to the page's start. 0: no page limit.
  int pageWriteBytes = 0;
  bool operator==(const WriteTiming&) const = default;
};

// Live diagnostic values as raw 16-bit register contents (most significant
// byte first in memory). SFP and XFP have one channel, QSFP four and CMIS
// modules eight lanes (on page 11h).
inline constexpr int kMaxLanes = 8;
struct Diagnostics {
  std::int16_t temperature = 0;                    // 1/256 degree C
  std::uint16_t vcc = 0;                           // 100 uV
  std::array<std::uint16_t, kMaxLanes> bias{};     // 2 uA
  std::array<std::uint16_t, kMaxLanes> txPower{};  // 0.1 uW
  std::array<std::uint16_t, kMaxLanes> rxPower{};  // 0.1 uW
};

inline constexpr std::size_t kHalfSize = 128;
using HalfPage = std::array<std::uint8_t, kHalfSize>;

// A plugged transceiver as seen from the two-wire bus: its memory, page
// selection, optional write password and live diagnostics. Pages that were
// never written read as zero; any page number 0..255 may be selected.
class SimulatedModule {
 public:
  explicit SimulatedModule(ModuleFamily family = ModuleFamily::Sfp);

  // Module from memory images. Shorter spans fill only their leading bytes.
  // SFP: A0h 0..255 and optionally A2h 0..255 (upper half goes to A2h page 0).
  static SimulatedModule FromSfpImage(std::span<const std::uint8_t> a0,
                                      std::span<const std::uint8_t> a2 = {});
  // Paged: A0h 0..127, then upper pages 0, 1, 2, ... of 128 bytes each (the
  // layout of a QSFP dump "lower page, upper 00h, 01h, ...").
  static SimulatedModule FromPagedImage(ModuleFamily family, std::span<const std::uint8_t> image);
  // CMIS: the lower page, then the upper pages in the order of a CMIS image
  // or dump of that length (CmisImagePages); other lengths as FromPagedImage.
  static SimulatedModule FromCmisImage(ModuleFamily family, std::span<const std::uint8_t> image);

  ModuleFamily family() const { return family_; }
  bool paged() const { return family_ != ModuleFamily::Sfp; }
  bool cmis() const { return family_ == ModuleFamily::QsfpDd || family_ == ModuleFamily::Osfp; }

  // --- the bus side, as the board reaches it --------------------------------
  // Sequential access from offset (wrapping past 255). False is a NACK.
  // `nowMs` is the bus time of the transaction; only the write timing uses it.
  bool Write(std::uint8_t device, std::uint8_t offset, std::span<const std::uint8_t> data,
             std::int64_t nowMs = 0);
  bool Read(std::uint8_t device, std::uint8_t offset, std::span<std::uint8_t> out,
            std::int64_t nowMs = 0);

  void SetWriteTiming(const WriteTiming& timing) { timing_ = timing; }
  const WriteTiming& writeTiming() const { return timing_; }

  // --- direct access for setting up and checking, no side effects -----------
  // Byte as the bus would see it now (current page selection).
  std::uint8_t Peek(std::uint8_t device, std::uint8_t offset) const;
  void Poke(std::uint8_t device, std::uint8_t offset, std::uint8_t value);
  // All 256 bytes of a device as currently mapped.
  std::array<std::uint8_t, 256> Snapshot(std::uint8_t device) const;
  HalfPage& Lower(std::uint8_t device);
  const HalfPage& Lower(std::uint8_t device) const;
  // Upper half of a page. For unpaged A0h (SFP) only page 0 is used.
  HalfPage& Upper(std::uint8_t device, std::uint8_t page);
  HalfPage UpperCopy(std::uint8_t device, std::uint8_t page) const;
  // Page mapped into offsets 128..255 now (0 for an unpaged device).
  std::uint8_t SelectedPage(std::uint8_t device) const;
  // CMIS: the bank of pages 10h..FFh selected now (0 for the other families).
  std::uint8_t SelectedBank() const;
  // CMIS: the upper half of a page of a bank other than 0.
  HalfPage& BankedUpper(std::uint8_t bank, std::uint8_t page);
  bool DevicePaged(std::uint8_t device) const;

  // Where the password goes and where the diagnostics live for this family.
  std::uint8_t passwordDevice() const;

  // --- write protection ----------------------------------------------------
  // Locks the module until these four bytes are written to its password entry.
  void SetWritePassword(const std::array<std::uint8_t, 4>& password);
  void RemoveWritePassword();
  bool writeLocked() const { return locked_; }
  void SetLockedWriteResponse(LockedWriteResponse response) { lockedResponse_ = response; }
  // The four bytes last written to the password entry.
  std::array<std::uint8_t, 4> passwordEntry() const;
  // Writes that a locked module kept out of its memory, since insertion.
  int refusedWrites() const { return refusedWrites_; }
  // Writes dropped or refused because the memory was still busy.
  int busyWrites() const { return busyWrites_; }

  // Whether the module answers at A2h at all (XFP and QSFP parts do not have
  // it in the field, but by default every family answers so that typed module
  // types reach memory).
  void SetAnswersA2(bool answers) { answersA2_ = answers; }

  // --- power ---------------------------------------------------------------
  // What happens on insertion: page selects back to 0, locked again when a
  // password is set, drift restarted.
  void PowerUp();

  // A module whose password entry reads back as zeros, as many do: the bytes
  // written still unlock it, only the bus never shows them.
  void SetPasswordReadsZero(bool readsZero) { passwordReadsZero_ = readsZero; }
  bool passwordReadsZero() const { return passwordReadsZero_; }

  // For `ms` after power came (see StartPowerUpClock) the module is not ready:
  // the first half it acknowledges nothing; the second half it answers reads
  // but reports not ready (QSFP Data_Not_Ready, byte 2 bit 0; CMIS byte 3 in
  // no module state; SFF-8472 Data_Ready_Bar, A2h byte 110 bit 0; SFP and XFP
  // an identifier of 0) and drops writes. Ready, those bytes read as held,
  // except that a CMIS module whose byte 3 holds no state reports
  // ModuleLowPwr, as every CMIS module past its start-up does. 0: ready at
  // once.
  void SetReadyAfterMs(int ms) { readyAfterMs_ = ms; }
  int readyAfterMs() const { return readyAfterMs_; }
  // Power comes at insertion, at a re-seat, or when the board is opened with
  // the module already in its socket.
  void StartPowerUpClock(std::int64_t nowMs) { poweredAtMs_ = nowMs; }

  // --- diagnostics ---------------------------------------------------------
  void SetDiagnostics(const Diagnostics& values);
  const Diagnostics& diagnostics() const { return diagnostics_; }
  // Every bus read that touches the diagnostic bytes moves them a small,
  // deterministic step around the set values.
  void SetDrift(bool enabled) { drift_ = enabled; }
  // Offsets of the diagnostic block in its device.
  std::uint8_t diagnosticsDevice() const;
  std::pair<int, int> diagnosticsRange() const;  // first, last offset

  // --- live monitors and latched flags ---------------------------------------
  // Every `periodMs` of bus time the measured values (temperature, supply,
  // bias, TX and RX power; QSFP and CMIS lanes too) move one count along a
  // small triangle, -3..+3 around the values they held when set, as a real
  // module's monitors do between two reads. 0: they stay still.
  void SetMonitorPeriod(int periodMs);
  int monitorPeriod() const { return monitorPeriodMs_; }
  // The monitors at their resting values, as a saved module keeps them.
  void RestMonitors();
  // Raises latched flags in the lower page of A0h: the bits are set until a
  // read covers their byte, which clears them, as the clear-on-read latches
  // of QSFP (bytes 3..21) and CMIS (8..13) do.
  void RaiseLatchedFlags(std::uint8_t offset, std::uint8_t mask);
  // Raised flags not read yet: offset and bits.
  const std::map<std::uint8_t, std::uint8_t>& raisedFlags() const { return raisedFlags_; }

 private:
  struct DeviceMemory {
    HalfPage lower{};
    std::map<std::uint8_t, HalfPage> upper;
    bool paged = false;
  };

  DeviceMemory& Memory(std::uint8_t device);
  const DeviceMemory& Memory(std::uint8_t device) const;
  std::uint8_t& Cell(std::uint8_t device, std::uint8_t offset);
  bool InPasswordEntry(std::uint8_t device, std::uint8_t offset) const;
  bool IsPageSelect(std::uint8_t device, std::uint8_t offset) const;
  bool IsRegister(std::uint8_t device, std::uint8_t offset) const;
  bool IsReadOnly(std::uint8_t device, std::uint8_t offset) const;
  bool TouchesDiagnostics(std::uint8_t device, std::uint8_t offset, std::size_t count) const;
  bool OnlyRegisters(std::uint8_t device, std::uint8_t offset, std::size_t count) const;
  void StoreDiagnostics(const Diagnostics& values);
  void Drift();
  bool Busy(std::int64_t nowMs) const;
  std::uint8_t PageWriteOffset(std::uint8_t offset, std::size_t i) const;

  ModuleFamily family_;
  DeviceMemory a0_;
  DeviceMemory a2_;
  std::map<std::uint16_t, HalfPage> banked_;  // CMIS: bank << 8 | page, banks 1..3
  std::optional<std::array<std::uint8_t, 4>> password_;
  bool locked_ = false;
  LockedWriteResponse lockedResponse_ = LockedWriteResponse::Ignored;
  bool answersA2_ = true;
  WriteTiming timing_{};
  std::optional<std::int64_t> busyUntilMs_;
  int refusedWrites_ = 0;
  int busyWrites_ = 0;
  Diagnostics diagnostics_{};
  bool drift_ = false;
  int driftStep_ = 0;

  bool passwordReadsZero_ = false;
  int readyAfterMs_ = 0;
  std::int64_t poweredAtMs_ = 0;
  bool Silent(std::int64_t nowMs) const;
  bool Ready(std::int64_t nowMs) const;
  void ReportStatus(std::uint8_t device, std::uint8_t offset, std::span<std::uint8_t> out,
                    bool ready) const;

  // Live monitors: where each measured value lies and what it holds at rest.
  struct MonitorWord {
    std::uint8_t device;
    int page;  // -1: lower half
    int offset;
    std::uint16_t rest;
  };
  std::vector<MonitorWord> MonitorWordsAtRest() const;
  std::uint8_t* MonitorCell(const MonitorWord& word, int byte);
  void PutMonitors(int shift);
  void MoveMonitors(std::int64_t nowMs);
  void ClearReadFlags(std::uint8_t device, std::uint8_t offset, std::size_t count);
  int monitorPeriodMs_ = 0;
  int monitorShift_ = 0;
  std::vector<MonitorWord> monitorWords_;
  std::map<std::uint8_t, std::uint8_t> raisedFlags_;
};

// Ready-made modules with made-up identities ("TAVREL DEMO"), valid
// checksums and plausible diagnostics. "SFP" and "HP" give an SFP module,
// "XFP" and "QSFP" the paged ones, "QSFP-DD" and "OSFP" a 400G CMIS
// module, "CMIS" a tunable one (identifier 0x1E, pages 04h, 10h..13h); any
// other text gives an SFP module.
SimulatedModule MakeDemoModule(std::string_view moduleType);

// Bytes of a hex text such as the fixture files hold ("0a1B..."); white space
// is skipped. Empty on a malformed text.
std::vector<std::uint8_t> ParseHexImage(std::string_view hex);

}  // namespace tavrel::sim
