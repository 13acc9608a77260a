#pragma once

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/HidReportDevice.h"

struct hid_device_;

namespace tavrel {

// The programming board reached through hidapi's hidraw backend.
//
// Every transfer is bounded by 1000 ms. A read waits in hid_read_timeout on a
// buffer of the device's own and hands the report over only when one came.
// hidraw writes can sit in the kernel for seconds, so each write runs on a
// worker that owns a copy of the report; when the bound passes first, the
// write is given up, and until it has ended every further transfer on that
// device fails rather than run beside it.
//
// One caller thread. Nothing read from or written to the board is printed.
class HidapiDevice final : public HidReportDevice {
 public:
  HidapiDevice();
  ~HidapiDevice() override;
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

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
  struct OpenDevice {
    hid_device_* device = nullptr;
    std::string path;
    std::future<int> pendingWrite;  // a write that outlived its bound
    Report inbox{};                 // where reads land before they are handed over
  };

  OpenDevice* Find(HidHandle handle);
  // False while a given-up write is still running in the kernel.
  static bool WriterIdle(OpenDevice& open);
  static void DrainLateReports(OpenDevice& open);
  static void Release(OpenDevice& open);

  bool initialised_ = false;
  std::map<HidHandle, std::unique_ptr<OpenDevice>> devices_;
  HidHandle nextHandle_ = 1;
};

}  // namespace tavrel
