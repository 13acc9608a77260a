#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel::cli {

// A serial number the automatic mode passed over, and why.
struct SkippedSerial {
  std::string serialNumber;
  ClaimResult claim;
};

// The production record as the dialog sees it, noting whether a row was
// lost (a write whose row could not be stored must not exit as if it had
// been recorded), which serial numbers its claims passed over and the last
// row that passed.
class RecordWatch final : public ProductionRecorder {
 public:
  explicit RecordWatch(ProductionRecorder& record) : record_(record) {}

  std::optional<int> TimesWritten(const std::string& serialNumber) override {
    return record_.TimesWritten(serialNumber);
  }
  bool Add(const WrittenModule& module, bool passed, const std::string& failure) override {
    const bool added = record_.Add(module, passed, failure);
    rowsLost_ = rowsLost_ || !added;
    if (passed) passedRow_ = module;
    return added;
  }
  ClaimResult Claim(const std::string& serialNumber) override {
    const ClaimResult claim = record_.Claim(serialNumber);
    if (claim.outcome == ClaimOutcome::AlreadyWritten ||
        claim.outcome == ClaimOutcome::HeldByAnotherBench) {
      skipped_.push_back({serialNumber, claim});
    }
    return claim;
  }
  bool Release(const std::string& serialNumber) override { return record_.Release(serialNumber); }
  std::optional<int> ReleaseOwnStaleClaims() override { return record_.ReleaseOwnStaleClaims(); }
  std::optional<std::vector<RecordRow>> Rows() override { return record_.Rows(); }
  std::string Problem() const override { return record_.Problem(); }

  bool rowsLost() const { return rowsLost_; }
  // The rows that could not be stored have been stored since: the record
  // keeps them and stores them first whenever it answers again.
  void RowsStored() { rowsLost_ = false; }
  const std::vector<SkippedSerial>& skipped() const { return skipped_; }
  const std::optional<WrittenModule>& passedRow() const { return passedRow_; }

 private:
  ProductionRecorder& record_;
  bool rowsLost_ = false;
  std::vector<SkippedSerial> skipped_;
  std::optional<WrittenModule> passedRow_;
};

}  // namespace tavrel::cli
