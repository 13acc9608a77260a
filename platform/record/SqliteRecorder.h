#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/ClaimRules.h"

struct sqlite3;

namespace tavrel {

// The production record in one SQLite database file. Each row and each
// claim is one transaction with the database's full synchronisation, so a
// crash or power cut mid-write leaves the rows before it whole; claims take
// the database's write lock at their start, so several programs on one
// machine see one order of claims. A database that cannot be opened is
// tried again at its next use; until then every call fails and Problem()
// says why. A record of an earlier version is brought up to this one when it
// is first opened for writing.
class SqliteRecorder final : public ProductionRecorder {
 public:
  enum class Access { ReadWrite, ReadOnly };

  explicit SqliteRecorder(std::string path, Access access = Access::ReadWrite,
                          ClaimPolicy policy = {});
  ~SqliteRecorder() override;
  SqliteRecorder(const SqliteRecorder&) = delete;
  SqliteRecorder& operator=(const SqliteRecorder&) = delete;

  std::optional<int> TimesWritten(const std::string& serialKey) override;
  RowResult Add(const WrittenModule& module, bool passed, const std::string& failure) override;
  ClaimResult Claim(const SerialId& serial) override;
  ClaimResult BeginWriting(const std::string& serialKey) override;
  bool KeepClaims() override;
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>& serials) override;
  bool Release(const std::string& serialKey) override;
  std::optional<int> ReleaseOwnStaleClaims() override;
  std::optional<std::vector<ClaimEntry>> Claims() override;
  std::optional<int> ReleaseOnOperatorsWord(const std::string& serial) override;
  std::optional<std::vector<RecordRow>> Rows() override;
  std::string Problem() const override { return problem_; }

  const std::string& path() const { return path_; }

 private:
  class Transaction;
  struct PendingRow {
    std::string time;
    WrittenModule module;
    bool passed;
    std::string failure;
  };

  bool Ready();
  // Empty when the record has this version's layout, else why not.
  std::string Migrate();
  bool Fail(const std::string& what);
  // Stores the rows that could not be stored yet, oldest first.
  bool StorePending();
  std::optional<ClaimResult> ClaimInTransaction(const std::string& serialNumber);

  std::string path_;
  Access access_;
  ClaimPolicy policy_;
  std::string bench_;
  MachineIdentity machine_;
  std::string program_;
  std::vector<PendingRow> pending_;
  sqlite3* db_ = nullptr;
  std::string problem_;
};

}  // namespace tavrel
