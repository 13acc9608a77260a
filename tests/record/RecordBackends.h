#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/record/ClaimRules.h"
#include "record/ClaimBench.h"
#include "record/PgServer.h"

namespace tavrel::testing {

enum class Backend { Sqlite, Postgres };

// As gtest names a case's backend.
inline void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// A fresh, empty record of one backend for one test: an SQLite file in a
// temporary folder, or a database of its own on the test run's PostgreSQL
// server (started on first use, stopped when the test program ends).
class FreshRecord {
 public:
  explicit FreshRecord(Backend backend);
  ~FreshRecord();

  // Empty when the record is there; else why not. `skip` is set when the
  // backend is missing from this machine altogether (PostgreSQL not
  // installed), which is no failure of the code under test.
  const std::string& problem() const { return problem_; }
  bool skip() const { return skip_; }

  RecordOpener opener() const { return opener_; }
  std::unique_ptr<ProductionRecorder> Open(const std::string& bench = {}) const;
  // Where the benches keep their notes.
  std::filesystem::path folder() const { return folder_; }
  // The connection string of a PostgreSQL record.
  const std::string& connection() const { return connection_; }

 private:
  std::filesystem::path folder_;
  std::string connection_;
  RecordOpener opener_;
  std::string problem_;
  bool skip_ = false;
};

// How many claims an operator's word freed: 1 or 0.
inline int Freed(const std::optional<ReleaseResult>& result) {
  return result && result->outcome == ReleaseOutcome::Released ? 1 : 0;
}

// The operator's word, confirming the holder when it is alive, as an
// operator who knows that its program stopped writing gives it.
inline std::optional<ReleaseResult> ReleaseForced(ProductionRecorder& record,
                                                  const std::string& serial) {
  const std::optional<ReleaseResult> asked = record.ReleaseOnOperatorsWord(serial, "");
  if (!asked || asked->outcome != ReleaseOutcome::HolderAlive) return asked;
  return record.ReleaseOnOperatorsWord(serial, HolderConfirmation(asked->claim));
}

// The test run's server; nullptr (with why) when it cannot start.
PgServer* SharedPgServer(std::string& problem);

}  // namespace tavrel::testing
