#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tavrel {

class CTavrelDlg;

// How the writes of one command wait for the module's memory. With the fixed
// pause, SaveTime after every write. Polled (acknowledge polling, as EEPROM
// drivers do): the next write goes out at once and is sent again until the
// module takes it, for no longer than SaveTime after the write before; only
// before a read is the place last written polled with one-byte reads.
//
// A memory that acknowledges writes while busy and drops them is found by a
// pair of writes, each changing the bytes it goes to (read before the pair):
// the second right after the first, both read back. A module that refused a
// write, or took both, has shown how it meets its cycle; one that dropped a
// write gets it again after the fixed pause, which the rest of the command
// keeps. So does a page select that a busy memory ignored.
struct WritePacing {
  // The last write of the command, while its write cycle may still run.
  struct Pending {
    std::int64_t sentMs;
    std::uint8_t device;
    std::uint8_t offset;
    // Into the memory: a write cycle may follow (not a register alone).
    bool memory = true;
  };
  std::optional<Pending> pending;
  // When the last write transaction was sent.
  std::int64_t lastSentMs = 0;
  // The first write of a pair that shows how the module meets its cycle,
  // and what the module held where the next write of its block goes; read
  // back alone when no second follows.
  struct PairStart {
    std::uint8_t device;
    std::uint8_t offset;
    int n;
    // A second may follow: both places fit one read and the device.
    bool pairs;
    std::array<std::uint8_t, 59> data;
    std::array<std::uint8_t, 59> nextHeld;
  };
  std::optional<PairStart> pairStart;
  // The module has shown how it takes a write during a cycle: no more pairs.
  bool busyBehaviourKnown = false;
  // A dropped write or an ignored select was found: the rest of the command
  // pauses SaveTime after each write.
  bool fixedFromNowOn = false;
  // The write cycle as the module has shown it, in ms from the sending of a
  // memory write to the sending of the next transaction: the longest gap it
  // refused and the shortest it took after a refusal. The next transaction
  // goes out when the cycle is due, not on a rhythm of refusals.
  int refusedGapMs = -1;
  std::optional<int> takenGapMs;
};

// Before an automatic job writes the module in the socket. With the fixed
// pause: InitTime. Polled: until the module says it is ready, never longer
// than InitTime. QSFP: Data_Not_Ready (byte 2 bit 0) clear; CMIS: byte 3
// reports a module state; SFP and XFP: two reads in a row give the same,
// known identifier, and an SFP module with diagnostics (A0h byte 92 bit 6)
// has Data_Ready_Bar (A2h byte 110 bit 0) clear.
void AwaitModuleReady(CTavrelDlg& dialog);

// A command that writes begins: the module has had InitTime or the time since
// the last command, and the command starts polled if the installation says so.
void BeginPacedCommand(CTavrelDlg& dialog);

// Whether the writes wait by polling now.
bool PacingPolled(const CTavrelDlg& dialog);

// One write transaction, after the previous write's cycle: polled, it is sent
// again while the module refuses it within SaveTime of that write. True when
// the module took it.
bool PacedWrite(CTavrelDlg& dialog, const std::uint8_t* data, int n, std::uint8_t device,
                std::uint8_t offset);

// What follows every write the module took: the fixed pause, or (polled) a
// note of the write for the next transaction to wait on. `n`: the bytes
// written, to tell a write into memory from one to registers alone.
void AfterWrite(CTavrelDlg& dialog, std::uint8_t device, std::uint8_t offset, int n = 1);

// Before reads: polls the place last written with one-byte reads until the
// module answers one, begun within SaveTime of the write. The byte it
// answered, or nothing when no write was waiting or the module never answered
// (the reads then meet it as after the fixed pause).
std::optional<std::uint8_t> FinishWriteCycle(CTavrelDlg& dialog);

// From now on this command pauses SaveTime after each write; the pause owed to
// the last write is taken at once.
void FallBackToFixedPause(CTavrelDlg& dialog);

}  // namespace tavrel
