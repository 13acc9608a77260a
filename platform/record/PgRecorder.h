#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/ClaimRules.h"

struct pg_conn;

namespace tavrel {

// Whether a record_database value names a PostgreSQL database: a
// postgresql:// or postgres:// URI, or libpq's "key=value …" form.
bool IsPostgresConnection(const std::string& value);

// The production record of a line of benches in one PostgreSQL database.
// The connection string names the server and database; the password comes
// from the user's own ~/.pgpass or service file, never from it: a string
// that carries one is refused. Tables are created on first use. A server
// that goes away is connected again at the next use; until then every call
// fails and Problem() says why, without the connection string's secrets.
// Rows carry the bench's clock (as the SQLite record does); the age of a
// claim is the server's, one clock for the whole line.
class PgRecorder final : public ProductionRecorder {
 public:
  explicit PgRecorder(std::string connection, ClaimPolicy policy = {});
  ~PgRecorder() override;
  PgRecorder(const PgRecorder&) = delete;
  PgRecorder& operator=(const PgRecorder&) = delete;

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

  // The database as it may be shown: "postgresql: database D on H as U".
  const std::string& where() const { return where_; }

 private:
  class Query;
  class Transaction;
  struct PendingRow {
    std::string time;
    WrittenModule module;
    bool passed;
    std::string failure;
    std::string entry;  // unique to the row: this program and a count
  };

  bool Ready();
  bool CreateSchema();
  bool StorePending();
  bool Fail(const std::string& what);
  std::optional<ClaimResult> Refusal(const Query& state, std::string& takenFrom) const;
  std::optional<ClaimResult> ClaimInTransaction(const std::string& serialNumber);

  std::string connection_;
  std::string where_;
  std::string refused_;  // why the connection string is not used; empty when it is
  ClaimPolicy policy_;
  std::string bench_;
  MachineIdentity machine_;
  std::string program_;
  std::vector<PendingRow> pending_;
  long rowsAdded_ = 0;
  pg_conn* conn_ = nullptr;
  std::string problem_;
};

}  // namespace tavrel
