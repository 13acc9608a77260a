#pragma once

#include <cstdint>

#include "link/BusLock.h"
#include "link/CUSBFunc.h"

namespace tavrel {

inline constexpr std::uint8_t kDeviceA0 = 0xA0;
inline constexpr std::uint8_t kDeviceA2 = 0xA2;
// One request frame carries at most this many data bytes (bytes 5 to 63).
inline constexpr int kMaxTransactionBytes = 59;

// The main dialog's link state: its board object, the link that transactions
// use, the result of the last connect and the lock that keeps each request and
// its reply together. Nothing here shows anything; callers report failures.
class ProgrammerLink {
 public:
  explicit ProgrammerLink(HidReportDevice& device);

  // Closes any held board, looks for it afresh and records the outcome in
  // boardConnected. `window` is what device notifications would go to.
  bool ConnectBoard(const void* window);

  // One write of n bytes (1..59) at a device address and offset.
  bool BusWrite(const std::uint8_t* data, int n, std::uint8_t device, std::uint8_t offset);
  // One read of n bytes (1..59); on false the destination is untouched.
  bool BusRead(int n, std::uint8_t device, std::uint8_t offset, std::uint8_t* destination);

  CUSBFunc board;
  CUSBFunc* activeLink = nullptr;
  bool boardConnected = false;
  BusLock busLock;

 private:
  bool Exchange(const Report& request, Report& reply);
};

}  // namespace tavrel
