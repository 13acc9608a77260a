/*
 * Passes each device call, with its handle and its result, straight to a wrapped device and keeps
 * no state besides that reference. A derived class changes a call by overriding it and reaches the
 * wrapped device through inner().
 */
#pragma once

#include "link/HidReportDevice.h"

namespace tavrel {

// A report device that hands every call to another one. Derived classes
// override the calls they watch or change (typically the two transfers).
class ForwardingReportDevice : public HidReportDevice {
 public:
  explicit ForwardingReportDevice(HidReportDevice& inner) : inner_(inner) {}

  std::optional<std::vector<std::string>> Enumerate() override { return inner_.Enumerate(); }
  HidHandle Open(const std::string& path) override { return inner_.Open(path); }
  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    return inner_.Attributes(handle);
  }
  bool Capabilities(HidHandle handle) override { return inner_.Capabilities(handle); }
  bool ProductString(HidHandle handle, std::size_t maxBytes) override {
    return inner_.ProductString(handle, maxBytes);
  }
  bool ManufacturerString(HidHandle handle, std::size_t maxBytes) override {
    return inner_.ManufacturerString(handle, maxBytes);
  }
  // The base class has a default that grants any claim, so without this override a refusal by the
  // wrapped device would be lost.
  bool Claim(HidHandle handle, BoardHolder& holder) override {
    return inner_.Claim(handle, holder);
  }
  TransferStatus WriteReport(HidHandle handle, const Report& report) override {
    return inner_.WriteReport(handle, report);
  }
  TransferStatus ReadReport(HidHandle handle, Report& report) override {
    return inner_.ReadReport(handle, report);
  }
  void Close(HidHandle handle) override { inner_.Close(handle); }

 protected:
  HidReportDevice& inner() { return inner_; }

 private:
  // Held by reference and not owned: the wrapped device must outlive this one.
  HidReportDevice& inner_;
};

}  // namespace tavrel
