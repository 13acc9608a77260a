#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/Clock.h"
#include "link/ForwardingReportDevice.h"
#include "link/HidReportDevice.h"
#include "platform/hid/BoardLock.h"
#include "platform/sim/ModuleStateFile.h"
#include "platform/sim/SimulatedBoard.h"

namespace tavrel::cli {

// Simulated time: a pause passes at once and moves the clock on, so the
// simulated board runs a script's commands without waiting while its
// module still sees every pause of the protocol.
class VirtualClock final : public Clock {
 public:
  void SleepMs(int milliseconds) override {
    if (milliseconds > 0) now_ += milliseconds;
  }
  std::int64_t NowMs() override { return now_; }

 private:
  std::int64_t now_ = 0;
};

// A report device that passes everything on and tells, after every request
// the board took, how many module bytes it moves.
class TransferMeter final : public ForwardingReportDevice {
 public:
  TransferMeter(HidReportDevice& device, std::function<void(int bytes)> onRequest)
      : ForwardingReportDevice(device), onRequest_(std::move(onRequest)) {}

  TransferStatus WriteReport(HidHandle handle, const Report& report) override;

 private:
  std::function<void(int bytes)> onRequest_;
};

// The simulated board of `--board sim:FILE`: a demo bench whose module
// memory lives in FILE between runs (see platform/sim/ModuleStateFile.h).
// FILE is its board: one program at a time, by the lock of FILE.lock.
class SimBench {
 public:
  // Takes the board, then loads FILE, or plugs in the sample module of
  // `moduleType` locked with `password` when FILE does not exist yet. Null
  // with `error` on a file that holds no module, and when another program
  // holds the board, also with that program in `busy`.
  static std::unique_ptr<SimBench> Open(const std::string& path, const std::string& moduleType,
                                        const std::array<std::uint8_t, 4>& password,
                                        std::string& error,
                                        std::optional<BoardHolder>* busy = nullptr);

  sim::SimulatedBoard& board() { return board_; }
  // The board as commands reach it: each write the module takes is in FILE
  // at once, as a real module's memory holds it from that moment on, so
  // that a program killed after a write (before its row, its read-back or
  // its end) leaves FILE holding what was written.
  HidReportDevice& device() { return keepingWrites_; }
  Clock& clock() { return clock_; }
  // The module type that matches the plugged module: "SFP", "XFP", "QSFP",
  // "QSFP-DD" or "OSFP".
  std::string moduleType() const;
  // Writes the module's memory back into FILE and onto the disk when it
  // differs from what FILE holds for good (a read leaves the file as it is);
  // false with `error`.
  bool Save(std::string& error);

 private:
  // Passes every transfer on and keeps the module in FILE after each write
  // the board took.
  class KeepingWrites final : public ForwardingReportDevice {
   public:
    explicit KeepingWrites(SimBench& bench) : ForwardingReportDevice(bench.board_), bench_(bench) {}
    TransferStatus WriteReport(HidHandle handle, const Report& report) override;

   private:
    SimBench& bench_;
  };

  explicit SimBench(std::string path) : path_(std::move(path)) {}
  void Insert(sim::ModuleState state);
  std::string StateText() const;
  // The module into FILE when it changed, without waiting for the disk: a
  // killed program loses nothing the system has taken. Save() waits.
  void Keep();

  std::string path_;
  BoardLock lock_;  // held until the run ends, past the last Save
  VirtualClock clock_;
  sim::SimulatedBoard board_{clock_};
  std::optional<std::array<std::uint8_t, 4>> password_;
  // What FILE holds on the disk, as ModuleStateText writes it; empty while
  // there is no FILE yet.
  std::string savedText_;
  // What FILE holds since the last write, possibly not yet on the disk.
  std::string keptText_;
  KeepingWrites keepingWrites_{*this};
};

}  // namespace tavrel::cli
