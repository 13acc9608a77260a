#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/Clock.h"
#include "link/HidReportDevice.h"
#include "platform/sim/SimulatedModule.h"

namespace tavrel::sim {

// One HID device interface on the simulated USB bus. The defaults describe a
// programming board that passes every check of the board search.
struct SimulatedDevice {
  std::string path;
  HidAttributes attributes{0x10C4, 0x8468};
  bool isBoard = true;  // answers request frames; other devices never reply
  bool opens = true;
  bool answersAttributes = true;
  bool answersCapabilities = true;
  bool answersProductString = true;
  bool answersManufacturerString = true;
  bool plugged = true;
};

enum class FaultKind {
  NoReply,        // the request is taken but no reply comes: the read times out
  WriteTimesOut,  // the request is never taken: the write times out
  WriteFails,     // the write fails at once
  BadStatus,      // a reply with status bytes other than 1/1 (badStatus)
  WriteNotTaken,  // the board reports success, the module memory stays as it was
  // The module carries out the request, but the board answers with a report
  // shorter than 64 bytes. Only whole reports are handed over, so the read
  // waits out its bound.
  ShortReply,
  ModulePulled,         // the module leaves the socket just before the request
  UnplugBeforeRequest,  // the board leaves the bus instead of taking the request
  // The module carries out the request, then the board leaves the bus before
  // it replies.
  UnplugBeforeReply,
  // From this request on, each reply handed over is the previous request's:
  // what a reply later than the link's quiet period leaves behind. The lag
  // stays until ClearFaults().
  RepliesOneBehind,
  // Just before the request, the module in the socket (if any) is pulled and
  // `replacement()` is inserted and powered up; the request then goes to it.
  ModuleSwapped,
  // Just before the request, the module in the socket (if any) is pulled and
  // the next module of the same product goes in (SiblingOf the one pulled,
  // as it is at that moment), powered up; the request then goes to it.
  SwappedForSibling,
  // Just before the request, the module in the socket loses contact and
  // comes back: powered up again (pages back to 0, locked again), memory as
  // it was. The request then goes to it.
  ModuleReseated,
  // The module carries out the request, but the reply handed over is the
  // one before it, late from the board; this request's own reply comes too
  // late to be taken and is dropped before the next request. Once.
  StaleReply,
  // The board reads `otherOffsetShift` bytes further on (wrapping inside
  // the device) and answers the read with those bytes, status done. Writes
  // are carried out as asked.
  OtherAddress,
  // The reply's data byte `dataIndex` arrives with the bits of `flipMask`
  // inverted; status done.
  BitFlip,
};

// A fault hits every request that matches all of the given conditions, for
// `times` matching requests (-1: for ever). Requests count from 1 over the
// life of the board (see requestCount()).
struct FaultRule {
  FaultKind kind = FaultKind::NoReply;
  std::optional<int> atRequest{};
  std::optional<std::uint8_t> command{};  // 0xE5 write, 0xD5 read
  std::optional<std::uint8_t> device{};
  std::optional<std::uint8_t> offset{};
  int times = 1;
  std::uint8_t badStatus2 = 1;
  std::uint8_t badStatus3 = 0;
  // For ModuleSwapped: the module that goes in.
  std::function<SimulatedModule()> replacement{};
  // For OtherAddress.
  int otherOffsetShift = 32;
  // For BitFlip.
  int dataIndex = 0;
  std::uint8_t flipMask = 0x01;
};

// The next module of the same product: the module's memory as it is, with
// another part number, serial number, date code and vendor-specific area,
// and checksums that hold. The first 32 bytes of every half page stay as
// they are (a read's first chunk cannot tell the two apart); for CMIS, the
// part number's bytes behind them change. SFP: A0h 40..55, 68..91, 96..127;
// XFP and QSFP: the identity page's 168..183, 196..219, 224..255; CMIS:
// page 00h 160..163, 166..189, 224..255. Its live values are the module's,
// so that a write that wrote it whole leaves the same memory. The sibling of
// a sibling is the module again.
SimulatedModule SiblingOf(const SimulatedModule& module);

// One call of WriteReport or ReadReport, as the device saw it. For a read,
// `report` is what was handed to the caller (unchanged caller data when the
// read did not complete).
struct TransferRecord {
  enum class Direction { Write, Read };
  Direction direction;
  std::string path;
  Report report;
  TransferStatus status;
};

inline constexpr const char* kSimulatedBoardPath = "/dev/hidraw-sim0";
inline constexpr int kTransferTimeoutMs = 1000;

// The programming board in software: a HidReportDevice that answers request
// frames as the board does, with a simulated module plugged in or not.
// Time-outs pass on the given clock, so tests run them in virtual time and
// demo mode (SteadyClock) really waits. Not thread-safe: one caller thread.
//
// Request: byte 1 0xE5 write / 0xD5 read, byte 2 count (1..59), byte 3
// device, byte 4 offset, data from byte 5. Reply: bytes 0, 1 and 4 echo the
// request, bytes 2 and 3 are 1/1 when done (1/0 when the module did not
// acknowledge or no module is plugged, 0/0 for a frame the board cannot
// parse), read data from byte 5.
class SimulatedBoard final : public HidReportDevice {
 public:
  // One board at kSimulatedBoardPath, no module.
  explicit SimulatedBoard(Clock& clock);

  // --- the HID world ---------------------------------------------------------
  // Adds a device interface after those present (enumeration order).
  SimulatedDevice& AddDevice(SimulatedDevice device);
  // The device with this path; it must exist.
  SimulatedDevice& Device(const std::string& path);
  std::vector<SimulatedDevice>& devices() { return devices_; }
  void SetEnumerationFails(bool fails) { enumerationFails_ = fails; }
  // Pulls every board off the bus: handles opened before stay dead even after
  // PlugIn, as with a real USB device.
  void Unplug();
  void PlugIn();

  // --- the module ------------------------------------------------------------
  void InsertModule(SimulatedModule module);  // powers it up
  void PullModule();
  // The module last pulled out, as it left the socket; none before the first.
  const std::optional<SimulatedModule>& pulledModule() const { return pulled_; }
  bool moduleInserted() const { return module_.has_value(); }
  // The plugged module; must be inserted.
  SimulatedModule& module();
  const SimulatedModule& module() const;

  // --- the bus ---------------------------------------------------------------
  // How long each completed WriteReport and ReadReport takes on the board's
  // clock, as a transfer over USB does: one transaction costs two of these.
  // A transfer that times out takes the time-out bound instead, one that
  // fails takes no time. 0 (the default) makes no pause at all.
  void SetTransferLatencyMs(int milliseconds) { transferLatencyMs_ = milliseconds; }
  int transferLatencyMs() const { return transferLatencyMs_; }

  // --- faults ----------------------------------------------------------------
  void InjectFault(const FaultRule& rule);
  void ClearFaults() {
    faults_.clear();
    lagging_ = false;
  }

  // --- what happened ---------------------------------------------------------
  const std::vector<TransferRecord>& transfers() const { return transfers_; }
  // Request frames the board took (write transfers that completed).
  std::vector<Report> requests() const;
  int requestCount() const { return requestCount_; }
  // Every call made through HidReportDevice, transfers and searches alike.
  int deviceCalls() const { return deviceCalls_; }
  int openHandleCount() const { return static_cast<int>(handles_.size()); }
  // Path behind an open handle; empty when the handle is not open.
  std::string PathOf(HidHandle handle) const;
  void ClearRecords();

  // --- HidReportDevice -------------------------------------------------------
  std::optional<std::vector<std::string>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  std::optional<HidAttributes> Attributes(HidHandle handle) override;
  bool Capabilities(HidHandle handle) override;
  bool ProductString(HidHandle handle, std::size_t maxBytes) override;
  bool ManufacturerString(HidHandle handle, std::size_t maxBytes) override;
  TransferStatus WriteReport(HidHandle handle, const Report& report) override;
  TransferStatus ReadReport(HidHandle handle, Report& report) override;
  void Close(HidHandle handle) override;

 private:
  struct OpenHandle {
    std::string path;
    int plugGeneration = 0;
    std::optional<Report> pendingReply;
  };

  OpenHandle* Live(HidHandle handle);
  SimulatedDevice* Find(const std::string& path);
  std::optional<FaultRule> TakeFault(const Report& request);
  Report Answer(const Report& request, bool memoryTakesWrites);
  // Applies a fault that changes the board or the socket; false for others.
  bool ChangesBoardOrSocket(const FaultRule& rule);
  // Keeps the request's reply for the next request when the replies lag.
  void HandOverLate(OpenHandle& open);
  TransferStatus Record(TransferRecord::Direction direction, const std::string& path,
                        const Report& report, TransferStatus status);
  void TakeTransferTime();

  Clock& clock_;
  std::vector<SimulatedDevice> devices_;
  bool enumerationFails_ = false;
  // Bumped when a device is pulled, so that handles opened before stay dead.
  std::map<std::string, int> plugGenerations_;
  std::map<HidHandle, OpenHandle> handles_;
  HidHandle nextHandle_ = 1;
  std::optional<SimulatedModule> module_;
  std::optional<SimulatedModule> pulled_;
  std::vector<FaultRule> faults_;
  std::vector<TransferRecord> transfers_;
  int requestCount_ = 0;
  int deviceCalls_ = 0;
  int transferLatencyMs_ = 0;
  // RepliesOneBehind: replies are handed over one request late.
  bool lagging_ = false;
  std::optional<Report> lastReply_;
};

}  // namespace tavrel::sim
