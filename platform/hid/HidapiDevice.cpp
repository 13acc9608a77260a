#include "platform/hid/HidapiDevice.h"

#include <hidapi/hidapi.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tavrel {

namespace {

constexpr int kTransferBoundMs = 1000;
// More late reports than this cannot be pending: hidraw keeps a short queue.
constexpr int kMaxLateReports = 64;

// Windows reads the preparsed data, i.e. the parsed report descriptor, to
// get the capabilities; hidapi 0.13 has no call for the descriptor. On Linux
// the kernel exposes the descriptor it parsed for every hidraw node, and an
// interface without one cannot carry reports, so its presence is the test.
bool HasReportDescriptor(const std::string& devicePath) {
  const std::filesystem::path node = std::filesystem::path(devicePath).filename();
  if (node.empty()) return false;
  std::ifstream descriptor("/sys/class/hidraw" / node / "device/report_descriptor",
                           std::ios::binary);
  char first = 0;
  return descriptor && descriptor.get(first);
}

bool ReadString(hid_device* device, std::size_t maxBytes,
                int (*get)(hid_device*, wchar_t*, std::size_t)) {
  // The limits count bytes of UTF-16 as Windows does; hidapi counts wchar_t.
  const std::size_t characters = maxBytes / sizeof(char16_t);
  if (characters == 0) return false;
  std::vector<wchar_t> text(characters, L'\0');
  return get(device, text.data(), text.size()) == 0;
}

// Once per process; the library stays up until the process ends, so that no
// instance can shut it down under another.
bool InitialiseHidapi() {
  static const bool initialised = hid_init() == 0;
  return initialised;
}

}  // namespace

HidapiDevice::HidapiDevice() : initialised_(InitialiseHidapi()) {}

HidapiDevice::~HidapiDevice() {
  for (auto& [handle, open] : devices_) Release(*open);
}

HidapiDevice::OpenDevice* HidapiDevice::Find(HidHandle handle) {
  const auto found = devices_.find(handle);
  return found == devices_.end() ? nullptr : found->second.get();
}

std::optional<std::vector<std::string>> HidapiDevice::Enumerate() {
  if (!initialised_) return std::nullopt;
  // hidapi answers "none" and "could not list" alike with an empty list;
  // either way there is no board to be found.
  hid_device_info* list = hid_enumerate(0, 0);
  std::vector<std::string> paths;
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path != nullptr) paths.emplace_back(info->path);
  }
  hid_free_enumeration(list);
  return paths;
}

HidHandle HidapiDevice::Open(const std::string& path) {
  if (!initialised_) return kNoDevice;
  // hidraw has no exclusive open; the board is used by this program alone.
  hid_device* device = hid_open_path(path.c_str());
  if (device == nullptr) return kNoDevice;
  auto open = std::make_unique<OpenDevice>();
  open->device = device;
  open->path = path;
  const HidHandle handle = nextHandle_++;
  devices_.emplace(handle, std::move(open));
  return handle;
}

std::optional<HidAttributes> HidapiDevice::Attributes(HidHandle handle) {
  OpenDevice* open = Find(handle);
  if (open == nullptr) return std::nullopt;
  const hid_device_info* info = hid_get_device_info(open->device);
  if (info == nullptr) return std::nullopt;
  return HidAttributes{info->vendor_id, info->product_id};
}

bool HidapiDevice::Capabilities(HidHandle handle) {
  OpenDevice* open = Find(handle);
  return open != nullptr && HasReportDescriptor(open->path);
}

bool HidapiDevice::ProductString(HidHandle handle, std::size_t maxBytes) {
  OpenDevice* open = Find(handle);
  return open != nullptr && ReadString(open->device, maxBytes, hid_get_product_string);
}

bool HidapiDevice::ManufacturerString(HidHandle handle, std::size_t maxBytes) {
  OpenDevice* open = Find(handle);
  return open != nullptr && ReadString(open->device, maxBytes, hid_get_manufacturer_string);
}

bool HidapiDevice::WriterIdle(OpenDevice& open) {
  if (!open.pendingWrite.valid()) return true;
  if (open.pendingWrite.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return false;
  }
  open.pendingWrite.get();
  return true;
}

void HidapiDevice::DrainLateReports(OpenDevice& open) {
  // A reply that arrived after its read was given up would otherwise be taken
  // as the answer to the next request.
  Report scratch{};
  for (int i = 0; i < kMaxLateReports; ++i) {
    if (hid_read_timeout(open.device, scratch.data(), scratch.size(), 0) <= 0) return;
  }
}

TransferStatus HidapiDevice::WriteReport(HidHandle handle, const Report& report) {
  OpenDevice* open = Find(handle);
  if (open == nullptr || !WriterIdle(*open)) return TransferStatus::Failed;
  DrainLateReports(*open);

  // Byte 0 already holds the report number, as hidapi wants it.
  hid_device* device = open->device;
  std::future<int> write = std::async(std::launch::async, [device, copy = report] {
    return hid_write(device, copy.data(), copy.size());
  });
  if (write.wait_for(std::chrono::milliseconds(kTransferBoundMs)) != std::future_status::ready) {
    open->pendingWrite = std::move(write);
    return TransferStatus::TimedOut;
  }
  return write.get() == static_cast<int>(kReportSize) ? TransferStatus::Done
                                                      : TransferStatus::Failed;
}

TransferStatus HidapiDevice::ReadReport(HidHandle handle, Report& report) {
  OpenDevice* open = Find(handle);
  if (open == nullptr || !WriterIdle(*open)) return TransferStatus::Failed;
  open->inbox.fill(0);
  const int received =
      hid_read_timeout(open->device, open->inbox.data(), open->inbox.size(), kTransferBoundMs);
  if (received < 0) return TransferStatus::Failed;
  if (received == 0) return TransferStatus::TimedOut;
  // The board's input reports carry their report number in byte 0, as the
  // output reports do, so the report is handed over as received.
  report = open->inbox;
  return TransferStatus::Done;
}

void HidapiDevice::Release(OpenDevice& open) {
  // The given-up write still uses the device: it has to end before the close.
  if (open.pendingWrite.valid()) open.pendingWrite.wait();
  hid_close(open.device);
  open.device = nullptr;
}

void HidapiDevice::Close(HidHandle handle) {
  const auto found = devices_.find(handle);
  if (found == devices_.end()) return;
  Release(*found->second);
  devices_.erase(found);
}

}  // namespace tavrel
