#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel::cli {

// The production record as the dialog sees it, noting whether this call
// stored a row at all and whether one was lost (a write whose row could not
// be stored must not exit as if it had been recorded), and the last row that
// passed.
class RecordWatch final : public ProductionRecorder {
 public:
  explicit RecordWatch(ProductionRecorder& record) : record_(record) {}

  std::optional<int> TimesWritten(const std::string& serialNumber) override {
    return record_.TimesWritten(serialNumber);
  }
  bool Add(const WrittenModule& module, bool passed, const std::string& failure) override {
    const bool added = record_.Add(module, passed, failure);
    rowsTried_ = true;
    rowsLost_ = rowsLost_ || !added;
    if (passed) passedRow_ = module;
    return added;
  }
  ClaimResult Claim(const std::string& serialNumber) override {
    return record_.Claim(serialNumber);
  }
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<std::string>& serialNumbers) override {
    return record_.WrittenOrHeld(serialNumbers);
  }
  bool Release(const std::string& serialNumber) override { return record_.Release(serialNumber); }
  std::optional<int> ReleaseOwnStaleClaims() override { return record_.ReleaseOwnStaleClaims(); }
  std::optional<std::vector<RecordRow>> Rows() override { return record_.Rows(); }
  std::string Problem() const override { return record_.Problem(); }

  bool rowsLost() const { return rowsLost_; }
  // Whether this call's rows are in the record: at least one was added, and
  // none is still waiting to be stored. A call that wrote nothing stored
  // none.
  bool recorded() const { return rowsTried_ && !rowsLost_; }
  // The rows that could not be stored have been stored since: the record
  // keeps them and stores them first whenever it answers again.
  void RowsStored() { rowsLost_ = false; }
  const std::optional<WrittenModule>& passedRow() const { return passedRow_; }

 private:
  ProductionRecorder& record_;
  bool rowsTried_ = false;
  bool rowsLost_ = false;
  std::optional<WrittenModule> passedRow_;
};

}  // namespace tavrel::cli
