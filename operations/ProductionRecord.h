#pragma once

#include <optional>
#include <string>

namespace tavrel {

// One module as a write leaves it for the production record: what the code
// image held when the write began.
struct WrittenModule {
  std::string moduleType;
  std::string codeFile;      // the SN list's file behind the image; empty when none
  std::string serialNumber;  // as the identity boxes would show it (UTF-8)
  std::string vendorPn;
};

// The failure text of a passing row that wrote high parts alone, so that the
// row says what it left out.
inline constexpr const char* kHighPartsOnlyNote = "只写高位, 未写码文件";

// Where written modules are recorded. The installation chooses whether there
// is one; without it the commands run exactly as they always do. The record
// stamps each row with the time and the bench's host name itself.
class ProductionRecorder {
 public:
  virtual ~ProductionRecorder() = default;
  // How many earlier writes of this serial number the record holds as
  // passed; nullopt when the record cannot be read.
  virtual std::optional<int> TimesWritten(const std::string& serialNumber) = 0;
  // Adds one row; false when it could not be stored (Problem() says why).
  virtual bool Add(const WrittenModule& module, bool passed, const std::string& failure) = 0;
  // Why the record could not be opened, read or written the last time it
  // was used; empty while it works.
  virtual std::string Problem() const = 0;
};

// The status texts of the record, in the window's language.
std::string RepeatedSerialText(const std::string& serialNumber, int times);
std::string RecordProblemText(const std::string& problem);

}  // namespace tavrel
