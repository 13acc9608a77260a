#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/BoardHolder.h"

namespace tavrel {

// One HID report of the programming board, counting the report-number byte 0.
inline constexpr std::size_t kReportSize = 64;
using Report = std::array<std::uint8_t, kReportSize>;

// An open device as the platform hands it out; kNoDevice stands for none.
using HidHandle = long;
inline constexpr HidHandle kNoDevice = -1;

struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

enum class TransferStatus {
  Done,      // the whole report was moved
  Failed,    // the transfer could not be started or ended in an error
  TimedOut,  // nothing completed within the 1000 ms bound
};

// What the link needs of the operating system's HID access. Implementations
// bound every transfer to 1000 ms, and a transfer that did not complete in
// time never writes into the caller's report afterwards nor answers a later
// transfer in its place.
class HidReportDevice {
 public:
  virtual ~HidReportDevice() = default;

  // Paths of all HID device interfaces present now; nullopt when the set of
  // devices cannot be obtained at all.
  virtual std::optional<std::vector<std::string>> Enumerate() = 0;
  // Opens for reading and writing, not shared; kNoDevice on failure.
  virtual HidHandle Open(const std::string& path) = 0;
  virtual std::optional<HidAttributes> Attributes(HidHandle handle) = 0;
  // Only success matters: the values of the report capabilities are unused.
  virtual bool Capabilities(HidHandle handle) = 0;
  // Reads the product string into at most maxBytes bytes.
  virtual bool ProductString(HidHandle handle, std::size_t maxBytes) = 0;
  virtual bool ManufacturerString(HidHandle handle, std::size_t maxBytes) = 0;
  // A board serves one program at a time: takes the opened board for this
  // program for as long as it runs, or answers false with the program that
  // has it. A device that no other program can reach grants it.
  virtual bool Claim(HidHandle /*handle*/, BoardHolder& /*holder*/) { return true; }
  virtual TransferStatus WriteReport(HidHandle handle, const Report& report) = 0;
  virtual TransferStatus ReadReport(HidHandle handle, Report& report) = 0;
  virtual void Close(HidHandle handle) = 0;
};

}  // namespace tavrel
