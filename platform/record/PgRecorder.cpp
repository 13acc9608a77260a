#include "platform/record/PgRecorder.h"

#include <libpq-fe.h>

#include <array>
#include <cctype>
#include <ctime>
#include <initializer_list>
#include <map>
#include <utility>

#include "platform/record/SerialList.h"

namespace tavrel {
namespace {

// The record's layout in tavrel_record_version; 1: modules and claims.
constexpr int kSchemaVersion = 1;
// Held while the tables are created, so that benches starting together do
// not create them twice.
constexpr const char* kSchemaLock = "7394171905";

constexpr const char* kSchema =
    "CREATE TABLE modules ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " time timestamptz NOT NULL,"
    " host text NOT NULL,"
    " module_type text NOT NULL,"
    " code_file text NOT NULL,"
    " serial_number text NOT NULL,"
    " vendor_pn text NOT NULL,"
    " result text NOT NULL CHECK (result IN ('pass', 'fail')),"
    " failure text NOT NULL,"
    // Which program added the row, and its how-manieth: a row sent again
    // after the connection broke before the server's answer is not kept
    // twice.
    " entry text NOT NULL UNIQUE);"
    "CREATE INDEX modules_serial ON modules (serial_number);"
    // One claim per serial number: the primary key is what keeps two
    // benches from holding it at once.
    "CREATE TABLE claims ("
    " serial_number text PRIMARY KEY,"
    " bench text NOT NULL,"
    " program text NOT NULL,"
    " claimed_at timestamptz NOT NULL);"
    "CREATE INDEX claims_bench ON claims (bench);";

// Waiting for a server that does not answer holds up the bench; one that is
// down answers at once.
constexpr const char* kConnectTimeoutSeconds = "5";

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// The options a connection string sets; nullopt when libpq cannot read it.
std::optional<std::map<std::string, std::string>> ConnectionOptions(const std::string& text) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  // The parser's message may quote the string itself: it is not shown.
  PQfreemem(error);
  if (options == nullptr) return std::nullopt;
  std::map<std::string, std::string> set;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val != nullptr && option->val[0] != '\0') set[option->keyword] = option->val;
  }
  PQconninfoFree(options);
  return set;
}

std::string Describe(const std::map<std::string, std::string>& options) {
  const auto value = [&](const char* key) {
    const auto found = options.find(key);
    return found == options.end() ? std::string() : found->second;
  };
  std::string text = "postgresql:";
  if (!value("service").empty()) text += " service " + value("service");
  if (!value("dbname").empty()) text += " database " + value("dbname");
  // A service file names its own server.
  if (!value("host").empty()) {
    text += " on " + value("host");
  } else if (value("service").empty()) {
    text += " on the local socket";
  }
  if (!value("port").empty()) text += " port " + value("port");
  if (!value("user").empty()) text += " as " + value("user");
  return text;
}

// libpq's messages may repeat the connection string; the record shows its
// description instead, and one line.
std::string Redacted(std::string message, const std::string& connection, const std::string& where) {
  for (std::size_t at = 0;
       !connection.empty() && (at = message.find(connection, at)) != std::string::npos;
       at += where.size()) {
    message.replace(at, connection.size(), where);
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  return message;
}

}  // namespace

bool IsPostgresConnection(const std::string& value) {
  if (value.starts_with("postgresql://") || value.starts_with("postgres://")) return true;
  // "host=… dbname=…": a first word of letters and '_' followed by '='.
  std::size_t word = 0;
  while (word < value.size() &&
         (std::isalpha(static_cast<unsigned char>(value[word])) != 0 || value[word] == '_')) {
    ++word;
  }
  std::size_t equals = word;
  while (equals < value.size() && value[equals] == ' ') ++equals;
  return word > 0 && equals < value.size() && value[equals] == '=';
}

// One statement and its result, cleared when it goes.
class PgRecorder::Query {
 public:
  Query(pg_conn* conn, const char* sql, std::initializer_list<std::string> parameters = {}) {
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
    // Without parameters, several statements may go at once.
    result_ = values.empty() ? PQexec(conn, sql)
                             : PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr,
                                            values.data(), nullptr, nullptr, 0);
  }
  ~Query() { PQclear(result_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const {
    const ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(result_); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }

 private:
  PGresult* result_ = nullptr;
};

// Rolled back unless committed.
class PgRecorder::Transaction {
 public:
  explicit Transaction(pg_conn* conn) : conn_(conn), open_(Query(conn, "BEGIN").ok()) {}
  ~Transaction() {
    if (open_) Query(conn_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool open() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return Query(conn_, "COMMIT").ok();
  }

 private:
  pg_conn* conn_;
  bool open_;
};

PgRecorder::PgRecorder(std::string connection, ClaimPolicy policy)
    : connection_(std::move(connection)),
      policy_(std::move(policy)),
      bench_(BenchName(policy_)),
      machine_(MachineOf(policy_)),
      program_(ThisProgram(machine_)) {
  const auto options = ConnectionOptions(connection_);
  if (!options) {
    where_ = "postgresql";
    refused_ = "record_database is no PostgreSQL connection string libpq can read";
  } else {
    where_ = Describe(*options);
    if (options->contains("password")) {
      refused_ = where_ +
                 ": record_database holds a password; the configuration file is no place for "
                 "one: keep it in ~/.pgpass or a service file and take it out of the "
                 "connection string";
    }
  }
  Ready();
}

PgRecorder::~PgRecorder() {
  PQfinish(conn_);
}

bool PgRecorder::Fail(const std::string& what) {
  problem_ = where_ + ": " + what;
  if (conn_ != nullptr) problem_ += ": " + Redacted(PQerrorMessage(conn_), connection_, where_);
  return false;
}

bool PgRecorder::Ready() {
  if (!refused_.empty()) {
    problem_ = refused_;
    return false;
  }
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return true;
  PQfinish(conn_);
  // The user's string comes last, so that what it sets wins; expanded by
  // libpq, whichever of its forms it has.
  const std::array<const char*, 4> keywords{"connect_timeout", "fallback_application_name",
                                            "dbname", nullptr};
  const std::array<const char*, 4> values{kConnectTimeoutSeconds, "tavrel", connection_.c_str(),
                                          nullptr};
  conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
  // The server's notices ("already exists, skipping") are no news to an
  // operator; libpq would print them on standard error.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  if (PQstatus(conn_) != CONNECTION_OK || !CreateSchema()) {
    if (problem_.empty() || PQstatus(conn_) != CONNECTION_OK) Fail("cannot connect");
    PQfinish(conn_);
    conn_ = nullptr;
    return false;
  }
  problem_.clear();
  return true;
}

bool PgRecorder::CreateSchema() {
  problem_.clear();
  Transaction transaction(conn_);
  if (!transaction.open() ||
      !Query(conn_, "SELECT pg_advisory_xact_lock($1)", {kSchemaLock}).ok() ||
      !Query(conn_, "CREATE TABLE IF NOT EXISTS tavrel_record_version (version integer NOT NULL)")
           .ok()) {
    return Fail("cannot create the record's tables");
  }
  const Query version(conn_, "SELECT max(version) FROM tavrel_record_version");
  if (!version.ok() || version.rows() != 1) return Fail("cannot read the record's version");
  if (!version.IsNull(0, 0)) {
    const int found = std::stoi(version.Text(0, 0));
    if (found > kSchemaVersion) {
      problem_ = where_ + ": kept by a newer Tavrel (record version " + std::to_string(found) + ")";
      return false;
    }
    return transaction.Commit() || Fail("cannot read the record's version");
  }
  if (!Query(conn_, kSchema).ok() ||
      !Query(conn_, "INSERT INTO tavrel_record_version VALUES ($1)",
             {std::to_string(kSchemaVersion)})
           .ok() ||
      !transaction.Commit()) {
    return Fail("cannot create the record's tables");
  }
  return true;
}

// A call that failed because the server went away is tried once more on a
// new connection: the server may have come back since the last one.
template <typename Attempt>
auto PgRetrying(pg_conn*& conn, Attempt attempt) {
  auto result = attempt();
  if (result || conn == nullptr || PQstatus(conn) == CONNECTION_OK) return result;
  PQfinish(conn);
  conn = nullptr;
  return attempt();
}

std::optional<int> PgRecorder::TimesWritten(const std::string& serialNumber) {
  const auto attempt = [&]() -> std::optional<int> {
    if (!Ready() || !StorePending()) return std::nullopt;
    const Query count(conn_,
                      "SELECT count(*) FROM modules WHERE serial_number = $1 AND result = 'pass'",
                      {serialNumber});
    if (!count.ok() || count.rows() != 1) {
      Fail("cannot read");
      return std::nullopt;
    }
    return std::stoi(count.Text(0, 0));
  };
  return PgRetrying(conn_, attempt);
}

RowResult PgRecorder::Add(const WrittenModule& module, bool passed, const std::string& failure) {
  pending_.push_back(
      {UtcNow(), module, passed, failure, program_ + " " + std::to_string(++rowsAdded_)});
  const bool stored = PgRetrying(conn_, [&] { return Ready() && StorePending(); });
  return {stored ? RowOutcome::Stored : RowOutcome::Lost, ""};
}

bool PgRecorder::StorePending() {
  while (!pending_.empty()) {
    const PendingRow& row = pending_.front();
    // One statement, so one transaction: the row and the end of the claim.
    const Query insert(
        conn_,
        "WITH released AS (DELETE FROM claims WHERE serial_number = $5"
        " AND program = $9)"
        " INSERT INTO modules (time, host, module_type, code_file, serial_number,"
        " vendor_pn, result, failure, entry)"
        " VALUES ($1::timestamptz, $2, $3, $4, $5, $6, $7, $8, $10)"
        " ON CONFLICT (entry) DO NOTHING",
        {row.time, bench_, row.module.moduleType, row.module.codeFile, row.module.serialNumber,
         row.module.vendorPn, row.passed ? "pass" : "fail", row.failure, program_, row.entry});
    if (!insert.ok()) return Fail("cannot add a row");
    pending_.erase(pending_.begin());
  }
  problem_.clear();
  return true;
}

namespace {

// What the record holds on a serial number: the bench of its first "pass"
// row, and its claim.
constexpr const char* kSerialState =
    "SELECT (SELECT host FROM modules WHERE serial_number = $1"
    " AND result = 'pass' ORDER BY id LIMIT 1),"
    " claims.bench, claims.program,"
    " extract(epoch FROM clock_timestamp() - claims.claimed_at)"
    " FROM (SELECT 1) AS one LEFT JOIN claims ON claims.serial_number = $1";

}  // namespace

// The answer a serial number's state gives without claiming: written, or
// held by another program; nullopt when this program may claim it.
std::optional<ClaimResult> PgRecorder::Refusal(const Query& state, std::string& takenFrom) const {
  if (!state.IsNull(0, 0)) return ClaimResult{ClaimOutcome::AlreadyWritten, state.Text(0, 0)};
  if (state.IsNull(0, 1)) return std::nullopt;
  const HeldClaim holder{state.Text(0, 1), state.Text(0, 2), std::stod(state.Text(0, 3))};
  return RefusalByClaim(holder, program_, policy_, takenFrom);
}

std::optional<ClaimResult> PgRecorder::ClaimInTransaction(const std::string& serialNumber) {
  // Everything that claims this serial number waits here, so that what the
  // next statement reads still holds when the claim is written.
  if (!Query(conn_, "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {serialNumber}).ok()) {
    return std::nullopt;
  }
  const Query state(conn_, kSerialState, {serialNumber});
  if (!state.ok() || state.rows() != 1) return std::nullopt;
  std::string takenFrom;
  if (std::optional<ClaimResult> refused = Refusal(state, takenFrom)) return refused;
  const Query take(conn_,
                   "INSERT INTO claims (serial_number, bench, program, claimed_at)"
                   " VALUES ($1, $2, $3, clock_timestamp()) ON CONFLICT (serial_number) DO UPDATE"
                   " SET bench = excluded.bench, program = excluded.program,"
                   " claimed_at = excluded.claimed_at",
                   {serialNumber, bench_, program_});
  if (!take.ok()) return std::nullopt;
  return ClaimResult{ClaimOutcome::Claimed, takenFrom};
}

ClaimResult PgRecorder::Claim(const SerialId& serial) {
  const std::string& serialNumber = serial.key;
  if (serialNumber.empty()) return {ClaimOutcome::Claimed, ""};
  const auto attempt = [&]() -> std::optional<ClaimResult> {
    if (!Ready() || !StorePending()) return std::nullopt;
    // A serial number written or held elsewhere, as most are that a bench
    // of a busy line passes on its way through the list, is told by one
    // read: a "pass" row stays, and a claim taken a moment later is one
    // the bench would have found held a moment later.
    const Query seen(conn_, kSerialState, {serialNumber});
    if (!seen.ok() || seen.rows() != 1) {
      Fail("cannot claim");
      return std::nullopt;
    }
    std::string ignored;
    if (std::optional<ClaimResult> refused = Refusal(seen, ignored)) return refused;
    Transaction transaction(conn_);
    std::optional<ClaimResult> result;
    if (transaction.open()) result = ClaimInTransaction(serialNumber);
    if (!result || !transaction.Commit()) {
      Fail("cannot claim");
      return std::nullopt;
    }
    return result;
  };
  const std::optional<ClaimResult> result = PgRetrying(conn_, attempt);
  if (!result) return {};
  problem_.clear();
  return *result;
}

std::optional<std::map<std::string, ClaimResult>> PgRecorder::WrittenOrHeld(
    const std::vector<SerialId>& serials) {
  std::vector<std::string> serialNumbers;
  for (const SerialId& serial : serials) serialNumbers.push_back(serial.key);
  const auto attempt = [&]() -> std::optional<std::map<std::string, ClaimResult>> {
    if (!Ready() || !StorePending()) return std::nullopt;
    // The serial numbers go in as one JSON array, so that any number of
    // them is one statement; what neither a "pass" row nor a claim names is
    // left out.
    const Query state(conn_,
                      "SELECT serial, written, bench, program, age FROM ("
                      " SELECT asked.serial,"
                      " (SELECT host FROM modules WHERE serial_number = asked.serial"
                      " AND result = 'pass' ORDER BY id LIMIT 1) AS written,"
                      " claims.bench, claims.program,"
                      " extract(epoch FROM clock_timestamp() - claims.claimed_at) AS age"
                      " FROM jsonb_array_elements_text($1::jsonb) AS asked(serial)"
                      " LEFT JOIN claims ON claims.serial_number = asked.serial) AS state"
                      " WHERE written IS NOT NULL OR bench IS NOT NULL",
                      {SerialNumbersJson(serialNumbers)});
    if (!state.ok()) {
      Fail("cannot read");
      return std::nullopt;
    }
    std::map<std::string, ClaimResult> taken;
    for (int row = 0; row < state.rows(); ++row) {
      if (!state.IsNull(row, 1)) {
        taken[state.Text(row, 0)] = {ClaimOutcome::AlreadyWritten, state.Text(row, 1)};
        continue;
      }
      const HeldClaim holder{state.Text(row, 2), state.Text(row, 3), std::stod(state.Text(row, 4))};
      std::string takenFrom;
      if (auto refused = RefusalByClaim(holder, program_, policy_, takenFrom)) {
        taken[state.Text(row, 0)] = *refused;
      }
    }
    return taken;
  };
  std::optional<std::map<std::string, ClaimResult>> taken = PgRetrying(conn_, attempt);
  if (taken) problem_.clear();
  return taken;
}

bool PgRecorder::Release(const std::string& serialNumber) {
  const auto attempt = [&] {
    if (!Ready() || !StorePending()) return false;
    if (!Query(conn_, "DELETE FROM claims WHERE serial_number = $1 AND program = $2",
               {serialNumber, program_})
             .ok()) {
      return Fail("cannot release a claim");
    }
    return true;
  };
  return PgRetrying(conn_, attempt);
}

std::optional<int> PgRecorder::ReleaseOwnStaleClaims() {
  const auto attempt = [&]() -> std::optional<int> {
    if (!Ready() || !StorePending()) return std::nullopt;
    const Query own(conn_, "SELECT serial_number, program FROM claims WHERE bench = $1", {bench_});
    if (!own.ok()) {
      Fail("cannot release claims");
      return std::nullopt;
    }
    int released = 0;
    for (int row = 0; row < own.rows(); ++row) {
      if (!ProgramHasEnded(own.Text(row, 1), machine_)) continue;
      // Only the claim as it was read: another program may have taken it since.
      if (!Query(conn_, "DELETE FROM claims WHERE serial_number = $1 AND program = $2",
                 {own.Text(row, 0), own.Text(row, 1)})
               .ok()) {
        Fail("cannot release claims");
        return std::nullopt;
      }
      ++released;
    }
    return released;
  };
  return PgRetrying(conn_, attempt);
}

std::optional<std::vector<RecordRow>> PgRecorder::Rows() {
  const auto attempt = [&]() -> std::optional<std::vector<RecordRow>> {
    if (!Ready() || !StorePending()) return std::nullopt;
    const Query query(conn_,
                      "SELECT id, to_char(time AT TIME ZONE 'UTC',"
                      " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), host, module_type, code_file,"
                      " serial_number, vendor_pn, result, failure FROM modules ORDER BY id");
    if (!query.ok()) {
      Fail("cannot read");
      return std::nullopt;
    }
    std::vector<RecordRow> rows;
    for (int row = 0; row < query.rows(); ++row) {
      rows.push_back(
          {std::stoll(query.Text(row, 0)),
           query.Text(row, 1),
           query.Text(row, 2),
           {query.Text(row, 3), query.Text(row, 4), query.Text(row, 5), query.Text(row, 6)},
           query.Text(row, 7) == "pass",
           query.Text(row, 8)});
    }
    return rows;
  };
  return PgRetrying(conn_, attempt);
}

ClaimResult PgRecorder::BeginWriting(const std::string&) {
  return {ClaimOutcome::Claimed, ""};
}

bool PgRecorder::KeepClaims() {
  return true;
}

std::optional<std::vector<ClaimEntry>> PgRecorder::Claims() {
  return std::vector<ClaimEntry>();
}

std::optional<int> PgRecorder::ReleaseOnOperatorsWord(const std::string&) {
  return 0;
}

}  // namespace tavrel
