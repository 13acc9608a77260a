#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/HidReportDevice.h"
#include "platform/hid/BoardLock.h"
#include "platform/hid/HidapiCalls.h"

namespace tavrel {

struct HidapiTiming {
  // The bound of every report transfer.
  std::chrono::milliseconds transferBound{1000};
  // After a transfer gave up, the board counts as quiet once it has sent
  // nothing for this long.
  std::chrono::milliseconds quietPeriod{100};
};

// The programming board reached through hidapi's hidraw backend.
//
// Only a whole 64-byte input report is a reply; anything shorter is skipped
// while the read waits on, within its bound, for a whole one. A read waits in
// hid_read_timeout on a buffer of the device's own and hands the report over
// only when one came. hidraw writes can sit in the kernel for seconds, so each
// write runs on a worker of its own that holds a copy of the report and a
// share of the device; when the bound passes first, the write is given up,
// every further transfer on that device fails until it has ended, and
// closing the device never waits for it: the worker closes the device when
// its write ends.
//
// A claimed board stays this program's until it ends, also while a
// reconnect has closed it: the lock is on the board's hidraw node (see
// BoardLock), and a node that is gone and made again is claimed afresh.
//
// One caller thread. Nothing read from or written to the board is printed.
class HidapiDevice final : public HidReportDevice {
 public:
  // The file whose lock stands for the board at a device path; the node
  // itself unless a test says otherwise.
  using LockFileOf = std::function<std::string(const std::string& devicePath)>;

  explicit HidapiDevice(HidapiCalls& calls = SystemHidapi(), HidapiTiming timing = {},
                        LockFileOf lockFileOf = {});
  ~HidapiDevice() override;
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  std::optional<std::vector<std::string>> Enumerate() override;
  HidHandle Open(const std::string& path) override;
  std::optional<HidAttributes> Attributes(HidHandle handle) override;
  bool Capabilities(HidHandle handle) override;
  bool ProductString(HidHandle handle, std::size_t maxBytes) override;
  bool ManufacturerString(HidHandle handle, std::size_t maxBytes) override;
  bool Claim(HidHandle handle, BoardHolder& holder) override;
  TransferStatus WriteReport(HidHandle handle, const Report& report) override;
  TransferStatus ReadReport(HidHandle handle, Report& report) override;
  void Close(HidHandle handle) override;

 private:
  struct WriteJob;
  struct OpenDevice {
    std::shared_ptr<hid_device> device;  // shared with a write still running
    std::string path;
    std::shared_ptr<WriteJob> pendingWrite;  // a write that outlived its bound
    // A transfer gave up: a late reply may still come, so the next exchange
    // waits for a quiet board first.
    bool unsettled = false;
    Report inbox{};  // where reads land before they are handed over
  };

  OpenDevice* Find(HidHandle handle);
  // False while a given-up write is still running in the kernel.
  static bool WriterIdle(OpenDevice& open);
  // Readies the link for a new exchange; false when the board will not fall
  // silent.
  bool Settle(OpenDevice& open);

  HidapiCalls& calls_;
  HidapiTiming timing_;
  LockFileOf lockFileOf_;
  bool initialised_ = false;
  // The one board this program has claimed.
  BoardLock claim_;
  std::map<HidHandle, std::unique_ptr<OpenDevice>> devices_;
  HidHandle nextHandle_ = 1;
};

}  // namespace tavrel
