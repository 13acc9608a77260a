#pragma once

#include <hidapi/hidapi.h>

#include <cstddef>
#include <string>

namespace tavrel {

// The hidapi calls that HidapiDevice makes, one virtual per call, so that a
// test can put a library that misbehaves on purpose in hidapi's place. Each
// has the meaning and the results of the hidapi function it names.
// WriteReport may be called on a worker thread while the caller's thread
// waits; all other calls come from the caller's thread.
class HidapiCalls {
 public:
  virtual ~HidapiCalls() = default;

  virtual int Init() = 0;                                       // hid_init
  virtual hid_device_info* Enumerate() = 0;                     // hid_enumerate(0, 0)
  virtual void FreeEnumeration(hid_device_info* list) = 0;      // hid_free_enumeration
  virtual hid_device* OpenPath(const char* path) = 0;           // hid_open_path
  virtual void Close(hid_device* device) = 0;                   // hid_close
  virtual hid_device_info* DeviceInfo(hid_device* device) = 0;  // hid_get_device_info
  virtual int ProductString(hid_device* device, wchar_t* text, std::size_t length) = 0;
  virtual int ManufacturerString(hid_device* device, wchar_t* text, std::size_t length) = 0;
  virtual int Write(hid_device* device, const unsigned char* data, std::size_t length) = 0;
  virtual int ReadTimeout(hid_device* device, unsigned char* data, std::size_t length,
                          int milliseconds) = 0;  // hid_read_timeout
  // Whether the interface at this path has a report descriptor: what the
  // capabilities request of the board's own system asks for.
  virtual bool HasReportDescriptor(const std::string& path) = 0;
};

// The real hidapi library (hidraw backend). hid_init runs once per process;
// the library then stays up until the process ends.
HidapiCalls& SystemHidapi();

}  // namespace tavrel
