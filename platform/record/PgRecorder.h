#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/ClaimRules.h"
#include "platform/record/RowSpool.h"

struct pg_conn;

namespace tavrel {

// Whether a record_database value names a PostgreSQL database: a
// postgresql:// or postgres:// URI, or libpq's "key=value …" form.
bool IsPostgresConnection(const std::string& value);

// The production record of a line of benches in one PostgreSQL database.
// The connection string names the server and database; the password comes
// from the user's own ~/.pgpass or service file, never from it: a string
// that carries one is refused. What is missing of the tables is created on
// first use, and nothing else: a role that may only read and write the
// tables an owner made uses the record as well. A server that goes away is
// connected again at the next use; until then every call fails, rows go to
// the spool file, and Problem() says why, without the connection string's
// secrets. Rows carry the bench's clock (as the SQLite record does); the age
// of a claim is the server's, one clock for the whole line.
class PgRecorder final : public ProductionRecorder {
 public:
  // `spool`: the file where rows wait while the server cannot be reached;
  // empty: none, such a row is lost.
  explicit PgRecorder(std::string connection, ClaimPolicy policy = {},
                      std::filesystem::path spool = {});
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
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string& serial,
                                                      const std::string& confirmed) override;
  std::optional<std::vector<RecordRow>> Rows() override;
  std::string Problem() const override { return problem_; }

  // The database as it may be shown: "postgresql: database D on H as U".
  const std::string& where() const { return where_; }

 private:
  class Query;
  class Transaction;

  bool Ready();
  // Creates what is missing of the record's layout and brings an earlier
  // one up to this version.
  bool CreateSchema();
  // Brings the rows of the first layout to the keys their modules hold, and
  // keeps what else their texts leave taken.
  bool KeyEarlierRows();
  // AlreadyWritten with the bench when a row of the first layout leaves the
  // serial number taken; Unavailable (the default) when none does; nullopt
  // when the record cannot be read.
  std::optional<ClaimResult> EarlierPass(const SerialId& serial);
  // The same for many, by key; only those taken.
  std::optional<std::map<std::string, ClaimResult>> EarlierPasses(
      const std::vector<SerialId>& serials);
  // Stores the rows that wait in the spool, oldest first.
  bool DrainSpool();
  // Stores one row with its fencing, in one transaction; nullopt when the
  // record could not take it.
  std::optional<RowResult> StoreRow(const SpooledRow& row);
  bool Lock(const std::string& serialKey);
  bool Fail(const std::string& what);
  std::optional<ClaimResult> Refusal(const Query& state, std::string& takenFrom) const;
  std::optional<ClaimResult> ClaimInTransaction(const SerialId& serial);

  std::string connection_;
  std::string where_;
  std::string refused_;  // why the connection string is not used; empty when it is
  ClaimPolicy policy_;
  std::string bench_;
  MachineIdentity machine_;
  std::string program_;
  std::optional<RowSpool> spool_;
  pg_conn* conn_ = nullptr;
  std::optional<bool> hasEarlierSerials_;
  std::string problem_;
};

}  // namespace tavrel
