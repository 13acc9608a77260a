#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel {

// A record the configuration names but whose settings cannot be used: it
// stores nothing and answers nothing, so that the automatic mode pauses
// with the problem in its status line until the configuration is mended.
class RefusedRecorder final : public ProductionRecorder {
 public:
  explicit RefusedRecorder(std::string problem) : problem_(std::move(problem)) {}

  std::optional<int> TimesWritten(const std::string&) override { return std::nullopt; }
  RowResult Add(const WrittenModule&, bool, const std::string&) override { return {}; }
  ClaimResult Claim(const SerialId&) override { return {}; }
  ClaimResult BeginWriting(const std::string&) override { return {}; }
  bool KeepClaims() override { return false; }
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>&) override {
    return std::nullopt;
  }
  bool Release(const std::string&) override { return false; }
  std::optional<int> ReleaseOwnStaleClaims() override { return std::nullopt; }
  std::optional<std::vector<ClaimEntry>> Claims() override { return std::nullopt; }
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string&,
                                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::vector<RecordRow>> Rows() override { return std::nullopt; }
  std::string Problem() const override { return problem_; }

 private:
  std::string problem_;
};

}  // namespace tavrel
