#include "platform/hid/HidapiCalls.h"

#include <filesystem>
#include <fstream>

namespace tavrel {
namespace {

class SystemCalls final : public HidapiCalls {
 public:
  int Init() override {
    // Once per process, so that no device can shut the library down under
    // another.
    static const int result = hid_init();
    return result;
  }
  hid_device_info* Enumerate() override { return hid_enumerate(0, 0); }
  void FreeEnumeration(hid_device_info* list) override { hid_free_enumeration(list); }
  hid_device* OpenPath(const char* path) override { return hid_open_path(path); }
  void Close(hid_device* device) override { hid_close(device); }
  hid_device_info* DeviceInfo(hid_device* device) override { return hid_get_device_info(device); }
  int ProductString(hid_device* device, wchar_t* text, std::size_t length) override {
    return hid_get_product_string(device, text, length);
  }
  int ManufacturerString(hid_device* device, wchar_t* text, std::size_t length) override {
    return hid_get_manufacturer_string(device, text, length);
  }
  int Write(hid_device* device, const unsigned char* data, std::size_t length) override {
    return hid_write(device, data, length);
  }
  int ReadTimeout(hid_device* device, unsigned char* data, std::size_t length,
                  int milliseconds) override {
    return hid_read_timeout(device, data, length, milliseconds);
  }

  // Windows reads the preparsed data, i.e. the parsed report descriptor, to
  // get the capabilities; hidapi 0.13 has no call for the descriptor. On
  // Linux the kernel exposes the descriptor it parsed for every hidraw node,
  // and an interface without one cannot carry reports.
  bool HasReportDescriptor(const std::string& path) override {
    const std::filesystem::path node = std::filesystem::path(path).filename();
    if (node.empty()) return false;
    std::ifstream descriptor("/sys/class/hidraw" / node / "device/report_descriptor",
                             std::ios::binary);
    char first = 0;
    return descriptor && descriptor.get(first);
  }
};

}  // namespace

HidapiCalls& SystemHidapi() {
  // Never destroyed: a write given up at its bound may still be running in
  // the kernel while the process ends.
  static SystemCalls* const calls = new SystemCalls;
  return *calls;
}

}  // namespace tavrel
