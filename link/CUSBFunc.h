#pragma once

#include <cstdint>
#include <optional>

#include "link/HidReportDevice.h"

namespace tavrel {

inline constexpr std::uint16_t kBoardVendorId = 0x10C4;
inline constexpr std::uint16_t kBoardProductId = 0x8468;
inline constexpr std::size_t kProductStringBytes = 256;
inline constexpr std::size_t kManufacturerStringBytes = 64;

// The board object: finds, opens and verifies the programming board and moves
// single 64-byte reports with the device's 1000 ms bound.
class CUSBFunc {
 public:
  explicit CUSBFunc(HidReportDevice& device);
  virtual ~CUSBFunc();
  CUSBFunc(const CUSBFunc&) = delete;
  CUSBFunc& operator=(const CUSBFunc&) = delete;

  // Linux needs no device-interface notifications; this only remembers the
  // window, as enumeration needs nothing else.
  void RegisterDeviceNotify(const void* window);
  bool FindBoard();
  // 64 when the board took or gave the report, 0 on failure or time-out,
  // -1 when no board is held (nothing is attempted).
  int WriteReport(const Report& report);
  int ReadReport(Report& report);
  // Closes the held device, if any, and forgets it (connected becomes 0).
  void CloseDevice();

  int connected() const { return connected_; }
  // The program that holds a board the last FindBoard passed over; none
  // when it found one or no board was held by another.
  const std::optional<BoardHolder>& busyHolder() const { return busyHolder_; }
  HidHandle deviceHandle() const { return deviceHandle_; }
  // The device path of the board found; empty while none is open.
  const std::string& boardPath() const { return boardPath_; }
  const void* notifyWindow() const { return notifyWindow_; }

 private:
  HidReportDevice& device_;
  const void* notifyWindow_ = nullptr;
  int connected_ = 0;
  HidHandle deviceHandle_ = kNoDevice;
  std::string boardPath_;
  std::optional<BoardHolder> busyHolder_;
};

}  // namespace tavrel
