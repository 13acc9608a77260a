#include "platform/record/SqliteRecorder.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <utility>

#include "platform/record/SerialList.h"

namespace tavrel {
namespace {

// Another program on the bench (the window, the command line, a second
// tavrel-cli) may hold the database for a moment.
constexpr int kBusyTimeoutMs = 5000;

// PRAGMA user_version of the record's layout. 0: the modules table alone,
// as the first records were made; 1: claims beside it.
constexpr int kSchemaVersion = 1;

constexpr const char* kModulesTable =
    "CREATE TABLE IF NOT EXISTS modules ("
    " id INTEGER PRIMARY KEY,"
    " time TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " module_type TEXT NOT NULL,"
    " code_file TEXT NOT NULL,"
    " serial_number TEXT NOT NULL,"
    " vendor_pn TEXT NOT NULL,"
    " result TEXT NOT NULL CHECK (result IN ('pass', 'fail')),"
    " failure TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS modules_serial ON modules (serial_number);";

// One claim per serial number: the primary key is what keeps two programs
// from holding it at once.
constexpr const char* kClaimsTable =
    "CREATE TABLE IF NOT EXISTS claims ("
    " serial_number TEXT PRIMARY KEY,"
    " bench TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " claimed_at REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS claims_bench ON claims (bench);";

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

double UnixSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  int Step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr ? std::string() : std::string(text);
  }
  std::int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Waits in short steps while another program holds the database: SQLite's
// own busy timeout sleeps longer and longer, so that a program waiting
// behind several busy ones may lose every turn to them.
int WaitBriefly(void*, int attempt) {
  constexpr int kStepMicroseconds = 500;
  if (attempt * kStepMicroseconds >= kBusyTimeoutMs * 1000) return 0;
  usleep(kStepMicroseconds);
  return 1;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// The database's write lock from the first statement on, so that what a
// claim reads still holds when it writes; rolled back unless committed.
class SqliteRecorder::Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), open_(Exec(db, "BEGIN IMMEDIATE;")) {}
  ~Transaction() {
    if (open_) Exec(db_, "ROLLBACK;");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool open() const { return open_; }
  bool Commit() {
    if (!open_ || !Exec(db_, "COMMIT;")) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_;
};

SqliteRecorder::SqliteRecorder(std::string path, Access access, ClaimPolicy policy)
    : path_(std::move(path)),
      access_(access),
      policy_(std::move(policy)),
      bench_(BenchName(policy_)),
      machine_(MachineOf(policy_)),
      program_(ThisProgram(machine_)) {
  Ready();
}

SqliteRecorder::~SqliteRecorder() {
  sqlite3_close(db_);
}

bool SqliteRecorder::Fail(const std::string& what) {
  problem_ = path_ + ": " + what + (db_ != nullptr ? std::string(": ") + sqlite3_errmsg(db_) : "");
  return false;
}

std::string SqliteRecorder::Migrate() {
  Statement version(db_, "PRAGMA user_version;");
  if (version.Step() != SQLITE_ROW) return "not a production record";
  const std::int64_t found = version.Integer(0);
  if (found == kSchemaVersion) return {};
  if (found > kSchemaVersion) {
    return "kept by a newer Tavrel (record version " + std::to_string(found) + ")";
  }
  Transaction migration(db_);
  // Created when missing, so that a record of the first layout keeps its
  // rows and gains the claims.
  const bool migrated =
      migration.open() && Exec(db_, kModulesTable) && Exec(db_, kClaimsTable) &&
      Exec(db_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";").c_str()) &&
      migration.Commit();
  return migrated ? std::string() : "not a production record";
}

bool SqliteRecorder::Ready() {
  if (db_ != nullptr) return true;
  // A reader opens for writing too, though it never creates the file or
  // changes a row: a writer killed mid-row leaves a journal that only a
  // writable connection can roll back, and without it the record could not
  // be read until the next write. A file the user may not write still
  // opens, read-only.
  const int flags = access_ == Access::ReadOnly ? SQLITE_OPEN_READWRITE
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
  if (opened != SQLITE_OK) {
    problem_ = path_ + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  sqlite3_busy_handler(db_, WaitBriefly, nullptr);
  std::string unusable;
  if (access_ == Access::ReadOnly) {
    if (!Exec(db_, "SELECT count(*) FROM modules;")) unusable = "not a production record";
  } else if (!Exec(db_, "PRAGMA synchronous = FULL;")) {
    unusable = "not a production record";
  } else {
    unusable = Migrate();
  }
  if (!unusable.empty()) {
    Fail(unusable);
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  problem_.clear();
  return true;
}

std::optional<int> SqliteRecorder::TimesWritten(const std::string& serialNumber) {
  if (!Ready() || !StorePending()) return std::nullopt;
  Statement query(db_,
                  "SELECT count(*) FROM modules WHERE serial_number = ?1 AND result = 'pass';");
  query.Bind(1, serialNumber);
  if (query.Step() != SQLITE_ROW) {
    Fail("cannot read");
    return std::nullopt;
  }
  return static_cast<int>(query.Integer(0));
}

RowResult SqliteRecorder::Add(const WrittenModule& module, bool passed,
                              const std::string& failure) {
  pending_.push_back({UtcNow(), module, passed, failure});
  return {Ready() && StorePending() ? RowOutcome::Stored : RowOutcome::Lost, ""};
}

bool SqliteRecorder::StorePending() {
  while (!pending_.empty()) {
    const PendingRow& row = pending_.front();
    Transaction transaction(db_);
    if (!transaction.open()) return Fail("cannot add a row");
    Statement insert(db_,
                     "INSERT INTO modules (time, host, module_type, code_file, serial_number,"
                     " vendor_pn, result, failure) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    insert.Bind(1, row.time);
    insert.Bind(2, bench_);
    insert.Bind(3, row.module.moduleType);
    insert.Bind(4, row.module.codeFile);
    insert.Bind(5, row.module.serialNumber);
    insert.Bind(6, row.module.vendorPn);
    insert.Bind(7, row.passed ? "pass" : "fail");
    insert.Bind(8, row.failure);
    if (insert.Step() != SQLITE_DONE) return Fail("cannot add a row");
    Statement release(db_, "DELETE FROM claims WHERE serial_number = ?1 AND program = ?2;");
    release.Bind(1, row.module.serialNumber);
    release.Bind(2, program_);
    if (release.Step() != SQLITE_DONE || !transaction.Commit()) return Fail("cannot add a row");
    pending_.erase(pending_.begin());
  }
  problem_.clear();
  return true;
}

std::optional<ClaimResult> SqliteRecorder::ClaimInTransaction(const std::string& serialNumber) {
  Statement written(db_,
                    "SELECT host FROM modules WHERE serial_number = ?1 AND result = 'pass'"
                    " ORDER BY id LIMIT 1;");
  written.Bind(1, serialNumber);
  const int found = written.Step();
  if (found == SQLITE_ROW) return ClaimResult{ClaimOutcome::AlreadyWritten, written.Text(0)};
  if (found != SQLITE_DONE) return std::nullopt;

  const double now = UnixSeconds();
  Statement held(db_, "SELECT bench, program, claimed_at FROM claims WHERE serial_number = ?1;");
  held.Bind(1, serialNumber);
  const int claimed = held.Step();
  if (claimed != SQLITE_ROW && claimed != SQLITE_DONE) return std::nullopt;
  std::string takenFrom;
  if (claimed == SQLITE_ROW) {
    const HeldClaim holder{held.Text(0), held.Text(1), now - held.Real(2)};
    if (auto refused = RefusalByClaim(holder, program_, policy_, takenFrom)) return refused;
  }
  Statement take(db_,
                 "INSERT INTO claims (serial_number, bench, program, claimed_at)"
                 " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (serial_number) DO UPDATE SET"
                 " bench = excluded.bench, program = excluded.program,"
                 " claimed_at = excluded.claimed_at;");
  take.Bind(1, serialNumber);
  take.Bind(2, bench_);
  take.Bind(3, program_);
  take.Bind(4, now);
  if (take.Step() != SQLITE_DONE) return std::nullopt;
  return ClaimResult{ClaimOutcome::Claimed, takenFrom};
}

ClaimResult SqliteRecorder::Claim(const SerialId& serial) {
  const std::string& serialNumber = serial.key;
  if (serialNumber.empty()) return {ClaimOutcome::Claimed, ""};
  if (!Ready() || !StorePending()) return {};
  Transaction transaction(db_);
  if (!transaction.open()) {
    Fail("cannot claim");
    return {};
  }
  const std::optional<ClaimResult> result = ClaimInTransaction(serialNumber);
  if (!result || !transaction.Commit()) {
    Fail("cannot claim");
    return {};
  }
  problem_.clear();
  return *result;
}

std::optional<std::map<std::string, ClaimResult>> SqliteRecorder::WrittenOrHeld(
    const std::vector<SerialId>& serials) {
  std::vector<std::string> serialNumbers;
  for (const SerialId& serial : serials) serialNumbers.push_back(serial.key);
  if (!Ready() || !StorePending()) return std::nullopt;
  // The serial numbers go in as one JSON array, so that any number of them
  // is one statement; what neither a "pass" row nor a claim names is left out.
  Statement query(db_,
                  "SELECT serial, written, bench, program, claimed_at FROM ("
                  " SELECT asked.value AS serial,"
                  " (SELECT host FROM modules WHERE serial_number = asked.value"
                  " AND result = 'pass' ORDER BY id LIMIT 1) AS written,"
                  " claims.bench AS bench, claims.program AS program,"
                  " claims.claimed_at AS claimed_at"
                  " FROM json_each(?1) AS asked"
                  " LEFT JOIN claims ON claims.serial_number = asked.value)"
                  " WHERE written IS NOT NULL OR bench IS NOT NULL;");
  query.Bind(1, SerialNumbersJson(serialNumbers));
  const double now = UnixSeconds();
  std::map<std::string, ClaimResult> taken;
  int step = SQLITE_ROW;
  while ((step = query.Step()) == SQLITE_ROW) {
    if (!query.IsNull(1)) {
      taken[query.Text(0)] = {ClaimOutcome::AlreadyWritten, query.Text(1)};
      continue;
    }
    const HeldClaim holder{query.Text(2), query.Text(3), now - query.Real(4)};
    std::string takenFrom;
    if (auto refused = RefusalByClaim(holder, program_, policy_, takenFrom)) {
      taken[query.Text(0)] = *refused;
    }
  }
  if (step != SQLITE_DONE) {
    Fail("cannot read");
    return std::nullopt;
  }
  problem_.clear();
  return taken;
}

bool SqliteRecorder::Release(const std::string& serialNumber) {
  if (!Ready() || !StorePending()) return false;
  Statement release(db_, "DELETE FROM claims WHERE serial_number = ?1 AND program = ?2;");
  release.Bind(1, serialNumber);
  release.Bind(2, program_);
  if (release.Step() != SQLITE_DONE) return Fail("cannot release a claim");
  problem_.clear();
  return true;
}

std::optional<int> SqliteRecorder::ReleaseOwnStaleClaims() {
  if (!Ready() || !StorePending()) return std::nullopt;
  Transaction transaction(db_);
  Statement own(db_, "SELECT serial_number, program FROM claims WHERE bench = ?1;");
  own.Bind(1, bench_);
  std::vector<std::string> ended;
  int step = transaction.open() ? SQLITE_ROW : SQLITE_ERROR;
  while (step == SQLITE_ROW && (step = own.Step()) == SQLITE_ROW) {
    if (ProgramHasEnded(own.Text(1), machine_)) ended.push_back(own.Text(0));
  }
  if (step != SQLITE_DONE) {
    Fail("cannot release claims");
    return std::nullopt;
  }
  for (const std::string& serialNumber : ended) {
    Statement release(db_, "DELETE FROM claims WHERE serial_number = ?1;");
    release.Bind(1, serialNumber);
    if (release.Step() != SQLITE_DONE) {
      Fail("cannot release claims");
      return std::nullopt;
    }
  }
  if (!transaction.Commit()) {
    Fail("cannot release claims");
    return std::nullopt;
  }
  problem_.clear();
  return static_cast<int>(ended.size());
}

std::optional<std::vector<RecordRow>> SqliteRecorder::Rows() {
  if (!Ready() || !StorePending()) return std::nullopt;
  Statement query(db_,
                  "SELECT id, time, host, module_type, code_file, serial_number, vendor_pn,"
                  " result, failure FROM modules ORDER BY id;");
  if (!query.ok()) {
    Fail("cannot read");
    return std::nullopt;
  }
  std::vector<RecordRow> rows;
  int step = SQLITE_ROW;
  while ((step = query.Step()) == SQLITE_ROW) {
    RecordRow row;
    row.id = query.Integer(0);
    row.time = query.Text(1);
    row.host = query.Text(2);
    row.module = {query.Text(3), query.Text(4), query.Text(5), query.Text(6)};
    row.passed = query.Text(7) == "pass";
    row.failure = query.Text(8);
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) {
    Fail("cannot read");
    return std::nullopt;
  }
  return rows;
}

ClaimResult SqliteRecorder::BeginWriting(const std::string&) {
  return {ClaimOutcome::Claimed, ""};
}

bool SqliteRecorder::KeepClaims() {
  return true;
}

std::optional<std::vector<ClaimEntry>> SqliteRecorder::Claims() {
  return std::vector<ClaimEntry>();
}

std::optional<int> SqliteRecorder::ReleaseOnOperatorsWord(const std::string&) {
  return 0;
}

}  // namespace tavrel
