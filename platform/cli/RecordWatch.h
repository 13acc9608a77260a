#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel::cli {

// The production record as the dialog sees it, noting whether this call
// stored a row at all and whether one is not stored (a write whose row waits
// in the spool or was lost must not exit as if it had been recorded), and
// the last row that passed with what became of it.
class RecordWatch final : public ProductionRecorder {
 public:
  explicit RecordWatch(ProductionRecorder& record) : record_(record) {}

  std::optional<int> TimesWritten(const std::string& serialKey) override {
    return record_.TimesWritten(serialKey);
  }
  RowResult Add(const WrittenModule& module, bool passed, const std::string& failure) override {
    const RowResult added = record_.Add(module, passed, failure);
    rowsTried_ = true;
    rowsLost_ = rowsLost_ || added.outcome != RowOutcome::Stored;
    if (passed) {
      passedRow_ = module;
      passedResult_ = added;
    }
    return added;
  }
  ClaimResult Claim(const SerialId& serial) override { return record_.Claim(serial); }
  ClaimResult BeginWriting(const std::string& serialKey) override {
    return record_.BeginWriting(serialKey);
  }
  bool KeepClaims() override { return record_.KeepClaims(); }
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>& serials) override {
    return record_.WrittenOrHeld(serials);
  }
  bool Release(const std::string& serialKey) override { return record_.Release(serialKey); }
  std::optional<int> ReleaseOwnStaleClaims() override { return record_.ReleaseOwnStaleClaims(); }
  std::optional<std::vector<ClaimEntry>> Claims() override { return record_.Claims(); }
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string& serial,
                                                      const std::string& confirmed) override {
    return record_.ReleaseOnOperatorsWord(serial, confirmed);
  }
  std::optional<std::vector<RecordRow>> Rows() override { return record_.Rows(); }
  std::string Problem() const override { return record_.Problem(); }

  // Whether this call's rows are in the record: at least one was added, and
  // none is still waiting to be stored. A call that wrote nothing stored
  // none.
  bool recorded() const { return rowsTried_ && !rowsLost_; }
  // The module of the last write that passed (written and read back), and
  // what became of its row.
  const std::optional<WrittenModule>& passedRow() const { return passedRow_; }
  const std::optional<RowResult>& passedResult() const { return passedResult_; }

 private:
  ProductionRecorder& record_;
  bool rowsTried_ = false;
  bool rowsLost_ = false;
  std::optional<WrittenModule> passedRow_;
  std::optional<RowResult> passedResult_;
};

}  // namespace tavrel::cli
