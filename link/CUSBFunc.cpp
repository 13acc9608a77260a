#include "link/CUSBFunc.h"

namespace tavrel {

namespace {

constexpr int kReportBytes = static_cast<int>(kReportSize);

int TransferResult(TransferStatus status) {
  return status == TransferStatus::Done ? kReportBytes : 0;
}

}  // namespace

CUSBFunc::CUSBFunc(HidReportDevice& device) : device_(device) {}

CUSBFunc::~CUSBFunc() {
  CloseDevice();
}

void CUSBFunc::RegisterDeviceNotify(const void* window) {
  notifyWindow_ = window;
}

bool CUSBFunc::FindBoard() {
  busyHolder_.reset();
  const std::optional<std::vector<std::string>> paths = device_.Enumerate();
  if (!paths) return false;
  for (const std::string& path : *paths) {
    deviceHandle_ = device_.Open(path);
    if (deviceHandle_ == kNoDevice) continue;

    const std::optional<HidAttributes> attributes = device_.Attributes(deviceHandle_);
    const bool isBoard = attributes && attributes->vendorId == kBoardVendorId &&
                         attributes->productId == kBoardProductId;
    // Both string requests must answer: a device that cannot is not a board we
    // can work with, even with the right identifiers.
    if (isBoard && device_.Capabilities(deviceHandle_) &&
        device_.ProductString(deviceHandle_, kProductStringBytes) &&
        device_.ManufacturerString(deviceHandle_, kManufacturerStringBytes)) {
      // Two programs on one board take each other's replies: a board that
      // another program holds is passed over as one that cannot be opened.
      BoardHolder holder;
      if (device_.Claim(deviceHandle_, holder)) {
        // A board held elsewhere that came first in the list is no concern
        // of a program that has a board of its own.
        busyHolder_.reset();
        connected_ = 1;
        boardPath_ = path;
        return true;
      }
      busyHolder_ = holder;
    }
    CloseDevice();
  }
  return false;
}

int CUSBFunc::WriteReport(const Report& report) {
  if (connected_ == 0) return -1;
  return TransferResult(device_.WriteReport(deviceHandle_, report));
}

int CUSBFunc::ReadReport(Report& report) {
  if (connected_ == 0) return -1;
  return TransferResult(device_.ReadReport(deviceHandle_, report));
}

void CUSBFunc::CloseDevice() {
  connected_ = 0;
  boardPath_.clear();
  if (deviceHandle_ == kNoDevice) return;
  device_.Close(deviceHandle_);
  deviceHandle_ = kNoDevice;
}

}  // namespace tavrel
