#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// One row of the production record.
struct RecordRow {
  std::int64_t id = 0;
  std::string time;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string host;  // the bench that wrote the module: its configured name, else its host name
  WrittenModule module;
  bool passed = false;
  std::string failure;  // the failing step's text; empty for a pass
};

// What asking the record for a serial number came to.
enum class ClaimOutcome {
  Claimed,             // this bench may write it; nobody else will until it is passed or released
  AlreadyWritten,      // the record holds a "pass" row for it
  HeldByAnotherBench,  // claimed by `bench`, not released and not yet old enough to take over
  Unavailable,         // the record could not be reached; Problem() says why
};

struct ClaimResult {
  ClaimOutcome outcome = ClaimOutcome::Unavailable;
  // HeldByAnotherBench: the bench holding the claim; AlreadyWritten: the
  // bench of the first "pass" row; Claimed: the bench whose stale claim was
  // taken over, empty when the serial number was free.
  std::string bench;
};

// Where written modules are recorded, and where benches that share the
// record claim serial numbers so that no serial number goes into two
// modules. The installation chooses whether there is one; without it the
// commands run exactly as they always do. The record stamps each row with
// the time and the bench's name itself.
//
// A claim belongs to one running program of one bench: a second program on
// the same bench (the window and tavrel-cli) cannot write a serial number the
// first one holds. A claim is freed by the "pass" or "fail" row of its write,
// by Release(), by the same bench's ReleaseOwnStaleClaims() once the program
// that held it has ended, and by any bench once it is older than the
// take-over time.
class ProductionRecorder {
 public:
  virtual ~ProductionRecorder() = default;
  // How many earlier writes of this serial number the record holds as
  // passed; nullopt when the record cannot be read.
  virtual std::optional<int> TimesWritten(const std::string& serialNumber) = 0;
  // Adds one row; false when it could not be stored (Problem() says why).
  // The same transaction frees this program's claim on the module's serial
  // number, whether the write passed or failed. A row that could not be
  // stored is kept by this program and stored first the next time the
  // record answers; until then every claim is Unavailable, so a serial
  // number written but not yet recorded is never claimed again.
  virtual bool Add(const WrittenModule& module, bool passed, const std::string& failure) = 0;
  // Claims a serial number before its image is written, in one transaction.
  // An empty serial number is nothing to keep unique: Claimed, nothing
  // stored. Claiming again what this program holds renews the claim.
  virtual ClaimResult Claim(const std::string& serialNumber) = 0;
  // Of these serial numbers, the ones that Claim() would refuse this program
  // now (written before, or held by another program's live claim), each with
  // that refusal; one read of the record, however many are asked about, so
  // that a bench passes over a folder's written files at once. Only Claim()
  // decides: one left out may still be refused by the time it is claimed.
  // nullopt when the record cannot be read.
  virtual std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<std::string>& serialNumbers) = 0;
  // Frees this program's claim without a row (a write that never began);
  // true also when there was none, false when the record cannot be reached.
  virtual bool Release(const std::string& serialNumber) = 0;
  // Frees the claims of this bench whose program has ended (killed or
  // crashed mid-write). Called once at start; the number freed, nullopt when
  // the record cannot be reached.
  virtual std::optional<int> ReleaseOwnStaleClaims() = 0;
  // Every row, oldest first; nullopt when the record cannot be read.
  virtual std::optional<std::vector<RecordRow>> Rows() = 0;
  // Why the record could not be opened, read or written the last time it
  // was used; empty while it works. Never holds a password.
  virtual std::string Problem() const = 0;
};

// The serial number of a code image as its row and its claim name it: the
// identity boxes' text of its serial-number field.
std::string ImageSerialNumber(const std::uint8_t* image);

// The status texts of the record, in the window's language.
std::string RepeatedSerialText(const std::string& serialNumber, int times);
std::string RecordProblemText(const std::string& problem);

// A serial number the automatic mode passed over, and why: written before,
// or held by the bench the claim names.
struct SkippedSerial {
  std::string serialNumber;
  ClaimResult claim;
};

// The serial numbers passed over on the way to a module's, in one line: each
// with its reason and bench while they are few ("跳过 SN1: 已写入 (bench 2)"),
// else their count by reason and the first of them.
std::string SkippedSerialsText(const std::vector<SkippedSerial>& skipped);

// The automatic mode writes nothing while no serial number can be claimed.
inline std::string RecordAwayText(const std::string& problem) {
  return "生产记录不可用, 暂停写码: " + problem;
}

// A write that went ahead without a claim (write_without_record = yes).
inline std::string UnclaimedWriteText() {
  return "未经生产记录写码, SN未占用";
}

}  // namespace tavrel
