#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel::cli {

// The production record as the dialog sees it, noting whether a row was
// lost: a write whose row could not be stored must not exit as if it had
// been recorded.
class RecordWatch final : public ProductionRecorder {
 public:
  explicit RecordWatch(ProductionRecorder& record) : record_(record) {}

  std::optional<int> TimesWritten(const std::string& serialNumber) override {
    return record_.TimesWritten(serialNumber);
  }
  bool Add(const WrittenModule& module, bool passed, const std::string& failure) override {
    const bool added = record_.Add(module, passed, failure);
    rowsLost_ = rowsLost_ || !added;
    return added;
  }
  ClaimResult Claim(const std::string& serialNumber) override {
    return record_.Claim(serialNumber);
  }
  bool Release(const std::string& serialNumber) override { return record_.Release(serialNumber); }
  std::optional<int> ReleaseOwnStaleClaims() override { return record_.ReleaseOwnStaleClaims(); }
  std::optional<std::vector<RecordRow>> Rows() override { return record_.Rows(); }
  std::string Problem() const override { return record_.Problem(); }

  bool rowsLost() const { return rowsLost_; }

 private:
  ProductionRecorder& record_;
  bool rowsLost_ = false;
};

}  // namespace tavrel::cli
