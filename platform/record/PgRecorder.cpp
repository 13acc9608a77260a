#include "platform/record/PgRecorder.h"

#include <libpq-fe.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/record/RowDetails.h"
#include "platform/record/SerialList.h"

namespace tavrel {
namespace {

// The record's layout in tavrel_record_version. 1: modules and claims keyed
// by the serial number's text; 2: keyed by its raw bytes, claims marked when
// writing begins, one pass row per serial number.
constexpr int kSchemaVersion = 2;
// Held while the tables are created, so that benches starting together do
// not create them twice.
constexpr const char* kSchemaLock = "7394171905";

constexpr const char* kVersionTable =
    "CREATE TABLE tavrel_record_version (version integer NOT NULL)";

constexpr const char* kModulesTable =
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
    // Which program added the row, and when: a row sent again after the
    // connection broke before the server's answer is not kept twice.
    " entry text NOT NULL UNIQUE,"
    // The raw key; NULL for a row that names no serial number.
    " serial_key text,"
    // 1: an unclaimed pass of a serial number passed before (a rework).
    " repeat integer NOT NULL DEFAULT 0);"
    "CREATE INDEX modules_serial ON modules (serial_number)";

// A record of the first layout: the keys come from the texts, as an image
// that shows the text holds them; of several pass rows of one serial number
// the first stands and the others are repeats.
constexpr const char* kModulesKeyed =
    "ALTER TABLE modules ADD COLUMN IF NOT EXISTS serial_key text,"
    " ADD COLUMN IF NOT EXISTS repeat integer NOT NULL DEFAULT 0";

// What the rows of the first layout leave taken besides their own keys: the
// further keys their texts may stand for, or, where no key can be known
// (serial_key NULL), every serial number shown as the text, except the keys
// an operator freed (freed = 1). A record made with the raw keys has none.
constexpr const char* kEarlierSerialsTable =
    "CREATE TABLE IF NOT EXISTS earlier_serials ("
    " serial_key text,"
    " serial_text text NOT NULL,"
    " host text NOT NULL,"
    " row_id bigint NOT NULL,"
    " freed integer NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS earlier_serials_key ON earlier_serials (serial_key);"
    "CREATE INDEX IF NOT EXISTS earlier_serials_text ON earlier_serials (serial_text)";

// The keys of the earlier rows, as KeysOfEarlierRow() found them, in one
// statement: [[id, key], ...] and [[key, text, host, id], ...].
constexpr const char* kEarlierKeysStored =
    "UPDATE modules SET serial_key = NULLIF(keyed.key, '')"
    " FROM jsonb_to_recordset($1::jsonb) AS keyed(id bigint, key text)"
    " WHERE modules.id = keyed.id";
constexpr const char* kEarlierTakenStored =
    "INSERT INTO earlier_serials (serial_key, serial_text, host, row_id)"
    " SELECT NULLIF(taken.key, ''), taken.text, taken.host, taken.id"
    " FROM jsonb_to_recordset($1::jsonb) AS taken(key text, text text, host text, id bigint)";

// Of several pass rows of one serial number the first stands.
constexpr const char* kModulesRepeats =
    "UPDATE modules SET repeat = 1 FROM (SELECT id, row_number() OVER"
    " (PARTITION BY serial_key ORDER BY id) AS nth FROM modules"
    " WHERE result = 'pass' AND serial_key IS NOT NULL) AS ranked"
    " WHERE modules.id = ranked.id AND ranked.nth > 1";

constexpr const char* kModulesKeyIndex = "CREATE INDEX modules_key ON modules (serial_key)";

// The database itself refuses a second pass of one serial number, whatever
// a program believes about its claim.
constexpr const char* kOnePassIndex =
    "CREATE UNIQUE INDEX modules_one_pass ON modules (serial_key)"
    " WHERE result = 'pass' AND repeat = 0";

// One claim per serial number: the primary key is what keeps two benches
// from holding it at once.
constexpr const char* kClaimsTable =
    "CREATE TABLE claims ("
    " serial_key text PRIMARY KEY,"
    " serial_text text NOT NULL,"
    " bench text NOT NULL,"
    " program text NOT NULL,"
    " claimed_at timestamptz NOT NULL,"
    // 1 once the image writing began: from then on only a row or an
    // operator's word ends the claim.
    " writing integer NOT NULL DEFAULT 0 CHECK (writing IN (0, 1)))";

// Claims of the first layout, keyed by text, come over with their keys; they
// were made before writing began, as far as anyone can tell.
constexpr const char* kClaimsKeyed =
    "CREATE TEMPORARY TABLE tavrel_claims_v1 ON COMMIT DROP AS SELECT * FROM claims;"
    "DROP TABLE claims;";
constexpr const char* kClaimsCopied =
    "INSERT INTO claims (serial_key, serial_text, bench, program, claimed_at)"
    " SELECT encode(convert_to(serial_number"
    " || repeat(' ', 16 - octet_length(convert_to(serial_number, 'UTF8'))), 'UTF8'), 'hex'),"
    " serial_number, bench, program, claimed_at FROM tavrel_claims_v1"
    " WHERE octet_length(convert_to(serial_number, 'UTF8')) BETWEEN 1 AND 16"
    " ON CONFLICT DO NOTHING";

// What the database holds of the layout: each part looked up first, so that
// a role without the right to create anything uses what an owner made.
constexpr const char* kLayout =
    "SELECT to_regclass('tavrel_record_version') IS NOT NULL,"
    " to_regclass('modules') IS NOT NULL,"
    " EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('modules')"
    " AND attname = 'repeat' AND NOT attisdropped),"
    " to_regclass('modules_key') IS NOT NULL,"
    " to_regclass('modules_one_pass') IS NOT NULL,"
    " to_regclass('claims') IS NOT NULL,"
    " EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('claims')"
    " AND attname = 'writing' AND NOT attisdropped)";

// Waiting for a server that does not answer holds up the bench; one that is
// down answers at once.
constexpr const char* kConnectTimeoutSeconds = "5";

// The row's time to the microsecond: with the program, it names the row
// (entry), however often it is sent.
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch() %
                                                                            std::chrono::seconds(1))
                          .count();
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 40> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text.data() + length, text.size() - length, ".%06ldZ", static_cast<long>(micros));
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
  enum class Commit { Synced, Unsynced };

  // Unsynced: the server answers before its log reaches the disk. A claim
  // lost that way is one whose writing had not begun, which is harmless,
  // and the synced commit of BeginWriting() writes the log up to it.
  explicit Transaction(pg_conn* conn, Commit commit = Commit::Synced)
      : conn_(conn),
        open_(Query(conn, commit == Commit::Synced ? "BEGIN"
                                                   : "BEGIN; SET LOCAL synchronous_commit = off")
                  .ok()) {
    // BEGIN may have gone through where the setting behind it did not: the
    // connection is not left inside a transaction nobody ends.
    if (!open_) Query(conn_, "ROLLBACK");
  }
  ~Transaction() {
    if (open_) Query(conn_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool open() const { return open_; }
  bool Done() {
    if (!open_) return false;
    open_ = false;
    return Query(conn_, "COMMIT").ok();
  }

 private:
  pg_conn* conn_;
  bool open_;
};

PgRecorder::PgRecorder(std::string connection, ClaimPolicy policy, std::filesystem::path spool)
    : connection_(std::move(connection)),
      policy_(std::move(policy)),
      bench_(BenchName(policy_)),
      machine_(MachineOf(policy_)),
      program_(ThisProgram(machine_)) {
  if (!spool.empty()) spool_.emplace(std::move(spool));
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
  hasEarlierSerials_.reset();
  // The server's notices are no news to an operator; libpq would print
  // them on standard error.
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

namespace {

// The parts of the record's layout a database holds.
struct Layout {
  bool versionTable = false;
  bool modules = false;
  bool modulesKeyed = false;
  bool keyIndex = false;
  bool onePassIndex = false;
  bool claims = false;
  bool claimsKeyed = false;
  std::optional<int> version;

  bool complete() const {
    return versionTable && modules && modulesKeyed && keyIndex && onePassIndex && claims &&
           claimsKeyed && version == kSchemaVersion;
  }
};

}  // namespace

bool PgRecorder::CreateSchema() {
  problem_.clear();
  // The rows' detail columns are looked up in the same round trip.
  static const std::string layoutQuery = std::string(kLayout) + ", " + kPgRowDetailsPresent;
  bool rowDetails = false;
  const auto look = [&]() -> std::optional<Layout> {
    const Query parts(conn_, layoutQuery.c_str());
    if (!parts.ok() || parts.rows() != 1) return std::nullopt;
    const auto has = [&](int column) { return parts.Text(0, column) == "t"; };
    Layout layout{has(0), has(1), has(2), has(3), has(4), has(5), has(6), std::nullopt};
    rowDetails = has(7);
    if (layout.versionTable) {
      const Query version(conn_, "SELECT max(version) FROM tavrel_record_version");
      if (!version.ok() || version.rows() != 1) return std::nullopt;
      if (!version.IsNull(0, 0)) layout.version = std::stoi(version.Text(0, 0));
    }
    return layout;
  };
  const auto newer = [&](const Layout& layout) {
    if (!layout.version || *layout.version <= kSchemaVersion) return false;
    problem_ = where_ + ": kept by a newer Tavrel (record version " +
               std::to_string(*layout.version) + ")";
    return true;
  };
  // Most connections find everything there and change nothing.
  std::optional<Layout> layout = look();
  if (!layout) return Fail("cannot read the record's layout");
  if (newer(*layout)) return false;
  if (layout->complete() && rowDetails) return true;

  Transaction transaction(conn_);
  if (!transaction.open() ||
      !Query(conn_, "SELECT pg_advisory_xact_lock($1)", {kSchemaLock}).ok()) {
    return Fail("cannot create the record's tables");
  }
  // Another bench may have made it meanwhile.
  layout = look();
  if (!layout) return Fail("cannot read the record's layout");
  if (newer(*layout)) return false;
  if (layout->complete() && rowDetails) {
    return transaction.Done() || Fail("cannot read the record's layout");
  }

  std::vector<const char*> steps;
  if (!layout->versionTable) steps.push_back(kVersionTable);
  if (!layout->modules) steps.push_back(kModulesTable);
  if (layout->modules && !layout->modulesKeyed) steps.push_back(kModulesKeyed);
  if (!layout->keyIndex) steps.push_back(kModulesKeyIndex);
  if (!layout->onePassIndex) steps.push_back(kOnePassIndex);
  if (layout->claims && !layout->claimsKeyed) steps.push_back(kClaimsKeyed);
  if (!layout->claims || !layout->claimsKeyed) steps.push_back(kClaimsTable);
  if (layout->claims && !layout->claimsKeyed) steps.push_back(kClaimsCopied);
  steps.insert(steps.end(), PgRowDetailsSteps().begin(), PgRowDetailsSteps().end());
  for (const char* step : steps) {
    if (!Query(conn_, step).ok()) return Fail("cannot create the record's tables");
    if (step == kModulesKeyed && !KeyEarlierRows()) {
      return Fail("cannot bring the earlier rows to their keys");
    }
  }
  if (layout->version != kSchemaVersion &&
      (!Query(conn_, "DELETE FROM tavrel_record_version").ok() ||
       !Query(conn_, "INSERT INTO tavrel_record_version VALUES ($1)",
              {std::to_string(kSchemaVersion)})
            .ok())) {
    return Fail("cannot create the record's tables");
  }
  return transaction.Done() || Fail("cannot create the record's tables");
}

bool PgRecorder::KeyEarlierRows() {
  if (!Query(conn_, kEarlierSerialsTable).ok()) return false;
  const Query rows(conn_,
                   "SELECT id, serial_number, code_file, result, host FROM modules"
                   " WHERE serial_key IS NULL");
  if (!rows.ok()) return false;
  nlohmann::json keyed = nlohmann::json::array();
  nlohmann::json taken = nlohmann::json::array();
  for (int row = 0; row < rows.rows(); ++row) {
    const std::int64_t id = std::stoll(rows.Text(row, 0));
    const std::string text = rows.Text(row, 1);
    const EarlierRowKeys keys = KeysOfEarlierRow(text, rows.Text(row, 2));
    keyed.push_back({{"id", id}, {"key", keys.key}});
    // A failed write left nothing taken.
    if (rows.Text(row, 3) != "pass") continue;
    const std::string host = rows.Text(row, 4);
    if (keys.blocksText) taken.push_back({{"key", ""}, {"text", text}, {"host", host}, {"id", id}});
    for (const std::string& key : keys.alsoTaken) {
      taken.push_back({{"key", key}, {"text", text}, {"host", host}, {"id", id}});
    }
  }
  const auto dump = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return Query(conn_, kEarlierKeysStored, {dump(keyed)}).ok() &&
         Query(conn_, kEarlierTakenStored, {dump(taken)}).ok() &&
         Query(conn_, kModulesRepeats).ok();
}

std::optional<std::map<std::string, ClaimResult>> PgRecorder::EarlierPasses(
    const std::vector<SerialId>& serials) {
  std::map<std::string, ClaimResult> taken;
  // A record made with the raw keys has no such table; looked up once per
  // connection, as only bringing a record up makes it.
  if (!hasEarlierSerials_) {
    const Query there(conn_, "SELECT to_regclass('earlier_serials') IS NOT NULL");
    if (!there.ok() || there.rows() != 1) return std::nullopt;
    hasEarlierSerials_ = there.Text(0, 0) == "t";
  }
  if (!*hasEarlierSerials_) return taken;
  const Query earlier(conn_,
                      "SELECT asked.key, (SELECT host FROM earlier_serials AS e WHERE e.freed = 0"
                      " AND (e.serial_key = asked.key OR (e.serial_key IS NULL"
                      " AND e.serial_text = asked.text AND NOT EXISTS (SELECT 1 FROM"
                      " earlier_serials AS f WHERE f.freed = 1 AND f.serial_key = asked.key)))"
                      " ORDER BY e.row_id LIMIT 1) AS host"
                      " FROM jsonb_to_recordset($1::jsonb) AS asked(key text, text text)",
                      {EarlierAskedJson(serials)});
  if (!earlier.ok()) return std::nullopt;
  for (int row = 0; row < earlier.rows(); ++row) {
    if (earlier.IsNull(row, 1)) continue;
    taken[earlier.Text(row, 0)] = {ClaimOutcome::AlreadyWritten, earlier.Text(row, 1)};
  }
  return taken;
}

std::optional<ClaimResult> PgRecorder::EarlierPass(const SerialId& serial) {
  const auto taken = EarlierPasses({serial});
  if (!taken) return std::nullopt;
  const auto found = taken->find(serial.key);
  return found == taken->end() ? ClaimResult{} : found->second;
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

bool PgRecorder::Lock(const std::string& serialKey) {
  // Everything that claims, fences or marks this serial number waits here,
  // so that what a transaction reads still holds when it writes.
  return Query(conn_, "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {serialKey}).ok();
}

bool PgRecorder::DrainSpool() {
  if (!spool_ || !spool_->HasRows()) return true;
  std::string why;
  if (spool_->Drain([&](const SpooledRow& row) { return StoreRow(row).has_value(); }, why)) {
    return true;
  }
  // Else the row that could not be stored has said why.
  if (!why.empty()) problem_ = where_ + ": " + why;
  return false;
}

std::optional<RowResult> PgRecorder::StoreRow(const SpooledRow& row) {
  const WrittenModule& module = row.module;
  const std::string key =
      module.serialKey.empty() ? SerialKeyOfText(module.serialNumber) : module.serialKey;
  // The claim the row ends: the one its write was made under, else one this
  // program may hold on the row's serial number.
  const std::string fence = module.claimKey.empty() ? key : module.claimKey;
  const std::string entry = row.program + " " + row.time;
  const auto failed = [&] {
    Fail("cannot add a row");
    return std::nullopt;
  };

  Transaction transaction(conn_);
  if (!transaction.open() || (!fence.empty() && !Lock(fence))) return failed();
  const Query stored(conn_, "SELECT 1 FROM modules WHERE entry = $1", {entry});
  if (!stored.ok()) return failed();
  if (stored.rows() > 0) {
    // Sent before, and the answer was lost with the connection.
    if (!transaction.Done()) return failed();
    return RowResult{RowOutcome::Stored, ""};
  }
  // True when stored; false when the one-pass index refused it.
  const auto insert = [&](bool passed, const std::string& failure,
                          bool repeat) -> std::optional<bool> {
    const Query added(
        conn_,
        "INSERT INTO modules (time, host, module_type, code_file, serial_number,"
        " vendor_pn, result, failure, entry, serial_key, repeat, job_ms, board,"
        " program_version, os_user, claim_key)"
        " VALUES ($1::timestamptz, $2, $3, $4, $5, $6, $7, $8, $9, NULLIF($10, ''),"
        " $11::integer, NULLIF($12, '-1')::bigint, NULLIF($13, ''), $14, $15, NULLIF($16, ''))"
        " ON CONFLICT DO NOTHING RETURNING id",
        {row.time, row.bench, module.moduleType, module.codeFile, module.serialNumber,
         module.vendorPn, passed ? "pass" : "fail", failure, entry, key, repeat ? "1" : "0",
         std::to_string(module.jobMs < 0 ? -1 : module.jobMs), module.board, ThisProgramVersion(),
         ThisOsUser(), fence});
    if (!added.ok()) return std::nullopt;
    return added.rows() == 1;
  };
  const auto firstPass = [&]() -> std::optional<std::string> {
    const Query first(conn_,
                      "SELECT host FROM modules WHERE serial_key = $1 AND result = 'pass'"
                      " ORDER BY id LIMIT 1",
                      {key});
    if (!first.ok()) return std::nullopt;
    return first.rows() == 1 ? first.Text(0, 0) : std::string();
  };

  RowResult result{RowOutcome::Stored, ""};
  if (!module.claimKey.empty() && row.passed) {
    const Query held(conn_, "SELECT bench, program FROM claims WHERE serial_key = $1",
                     {module.claimKey});
    if (!held.ok()) return failed();
    const bool ours = held.rows() == 1 && held.Text(0, 1) == row.program;
    std::optional<bool> passed = false;
    if (ours && !(passed = insert(true, row.failure, false))) return failed();
    if (!*passed) {
      // Taken over, or freed and written by another bench meanwhile: the
      // module holds a serial number this bench no longer owns.
      std::optional<std::string> taker =
          !ours && held.rows() == 1 ? std::optional<std::string>(held.Text(0, 0)) : firstPass();
      if (!taker) return failed();
      const std::optional<bool> noted = insert(false, ClaimLostText(*taker), false);
      if (!noted || !*noted) return failed();
      result = {RowOutcome::ClaimLost, *taker};
    }
  } else {
    std::optional<bool> added = insert(row.passed, row.failure, false);
    // An unclaimed pass of a serial number passed before: a rework by hand.
    if (added && !*added) added = insert(row.passed, row.failure, true);
    if (!added || !*added) return failed();
  }
  if (!fence.empty() && !Query(conn_, "DELETE FROM claims WHERE serial_key = $1 AND program = $2",
                               {fence, row.program})
                             .ok()) {
    return failed();
  }
  if (!transaction.Done()) return failed();
  return result;
}

std::optional<int> PgRecorder::TimesWritten(const std::string& serialKey) {
  const auto attempt = [&]() -> std::optional<int> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    const Query count(conn_,
                      "SELECT count(*) FROM modules WHERE serial_key = $1 AND result = 'pass'",
                      {serialKey});
    if (!count.ok() || count.rows() != 1) {
      Fail("cannot read");
      return std::nullopt;
    }
    return std::stoi(count.Text(0, 0));
  };
  const std::optional<int> times = PgRetrying(conn_, attempt);
  if (times) problem_.clear();
  return times;
}

RowResult PgRecorder::Add(const WrittenModule& module, bool passed, const std::string& failure) {
  SpooledRow row{UtcNow(), bench_, program_, module, passed, failure};
  if (row.module.serialKey.empty()) row.module.serialKey = SerialKeyOfText(module.serialNumber);
  if (!refused_.empty()) {
    problem_ = refused_;
    return {RowOutcome::Lost, ""};
  }
  const auto attempt = [&]() -> std::optional<RowResult> {
    // Rows spooled earlier go first, so that the record keeps their order.
    if (!Ready() || !DrainSpool()) return std::nullopt;
    return StoreRow(row);
  };
  if (const std::optional<RowResult> stored = PgRetrying(conn_, attempt)) {
    problem_.clear();
    return *stored;
  }
  // The claim stays in the record, marked as being written, so that no
  // bench takes the serial number while the row waits.
  if (!spool_) {
    problem_ += "; the row is lost: there is no spool file";
    return {RowOutcome::Lost, ""};
  }
  std::string why;
  if (spool_->Append(row, why)) return {RowOutcome::Spooled, ""};
  problem_ += "; the row is lost: " + why;
  return {RowOutcome::Lost, ""};
}

namespace {

// What the record holds on a serial number: the bench of its first "pass"
// row, and its claim.
constexpr const char* kSerialState =
    "SELECT (SELECT host FROM modules WHERE serial_key = $1"
    " AND result = 'pass' ORDER BY id LIMIT 1),"
    " claims.bench, claims.program,"
    " extract(epoch FROM clock_timestamp() - claims.claimed_at), claims.writing"
    " FROM (SELECT 1) AS one LEFT JOIN claims ON claims.serial_key = $1";

}  // namespace

// The answer a serial number's state gives without claiming: written, or
// held by another program; nullopt when this program may claim it.
std::optional<ClaimResult> PgRecorder::Refusal(const Query& state, std::string& takenFrom) const {
  if (!state.IsNull(0, 0)) return ClaimResult{ClaimOutcome::AlreadyWritten, state.Text(0, 0)};
  if (state.IsNull(0, 1)) return std::nullopt;
  const HeldClaim holder{state.Text(0, 1), state.Text(0, 2), std::stod(state.Text(0, 3)),
                         state.Text(0, 4) == "1"};
  return RefusalByClaim(holder, program_, policy_, takenFrom);
}

std::optional<ClaimResult> PgRecorder::ClaimInTransaction(const SerialId& serial) {
  if (!Lock(serial.key)) return std::nullopt;
  const Query state(conn_, kSerialState, {serial.key});
  if (!state.ok() || state.rows() != 1) return std::nullopt;
  std::string takenFrom;
  if (std::optional<ClaimResult> refused = Refusal(state, takenFrom)) return refused;
  // A renewed claim keeps its mark of writing; a claim is taken only
  // before its writing began.
  const Query take(conn_,
                   "INSERT INTO claims (serial_key, serial_text, bench, program, claimed_at)"
                   " VALUES ($1, $2, $3, $4, clock_timestamp()) ON CONFLICT (serial_key) DO UPDATE"
                   " SET serial_text = excluded.serial_text, bench = excluded.bench,"
                   " program = excluded.program, claimed_at = excluded.claimed_at",
                   {serial.key, serial.text, bench_, program_});
  if (!take.ok()) return std::nullopt;
  return ClaimResult{ClaimOutcome::Claimed, takenFrom};
}

ClaimResult PgRecorder::Claim(const SerialId& serial) {
  if (serial.key.empty()) return {ClaimOutcome::Claimed, ""};
  const auto attempt = [&]() -> std::optional<ClaimResult> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    // A serial number written or held elsewhere, as most are that a bench
    // of a busy line passes on its way through the list, is told by one
    // read: a "pass" row stays, and a claim taken a moment later is one
    // the bench would have found held a moment later.
    const Query seen(conn_, kSerialState, {serial.key});
    if (!seen.ok() || seen.rows() != 1) {
      Fail("cannot claim");
      return std::nullopt;
    }
    std::string ignored;
    if (std::optional<ClaimResult> refused = Refusal(seen, ignored)) return refused;
    // Rows of the earlier layout stay as they were: read once.
    const std::optional<ClaimResult> earlier = EarlierPass(serial);
    if (!earlier) {
      Fail("cannot claim");
      return std::nullopt;
    }
    if (earlier->outcome == ClaimOutcome::AlreadyWritten) return earlier;
    Transaction transaction(conn_, Transaction::Commit::Unsynced);
    std::optional<ClaimResult> result;
    if (transaction.open()) result = ClaimInTransaction(serial);
    if (!result || !transaction.Done()) {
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

ClaimResult PgRecorder::BeginWriting(const std::string& serialKey) {
  if (serialKey.empty()) return {ClaimOutcome::Claimed, ""};
  const auto attempt = [&]() -> std::optional<ClaimResult> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    const auto failed = [&] {
      Fail("cannot mark a claim as being written");
      return std::nullopt;
    };
    Transaction transaction(conn_);
    if (!transaction.open() || !Lock(serialKey)) return failed();
    const Query mark(conn_,
                     "UPDATE claims SET writing = 1, claimed_at = clock_timestamp()"
                     " WHERE serial_key = $1 AND program = $2 RETURNING 1",
                     {serialKey, program_});
    if (!mark.ok()) return failed();
    ClaimResult result{ClaimOutcome::Claimed, ""};
    if (mark.rows() == 0) {
      // Taken over, or freed: the bench that holds it now, if any.
      const Query holder(conn_,
                         "SELECT bench, 0 FROM claims WHERE serial_key = $1 UNION ALL"
                         " (SELECT host, 1 FROM modules WHERE serial_key = $1 AND result = 'pass'"
                         " ORDER BY id LIMIT 1) ORDER BY 2 LIMIT 1",
                         {serialKey});
      if (!holder.ok()) return failed();
      result = {ClaimOutcome::HeldByAnotherBench, holder.rows() == 1 ? holder.Text(0, 0) : ""};
      if (holder.rows() == 1 && holder.Text(0, 1) == "1") {
        result.outcome = ClaimOutcome::AlreadyWritten;
      }
    }
    if (!transaction.Done()) return failed();
    return result;
  };
  const std::optional<ClaimResult> result = PgRetrying(conn_, attempt);
  if (!result) return {};
  problem_.clear();
  return *result;
}

bool PgRecorder::KeepClaims() {
  const auto attempt = [&] {
    if (!Ready() || !DrainSpool()) return false;
    if (!Query(conn_, "UPDATE claims SET claimed_at = clock_timestamp() WHERE program = $1",
               {program_})
             .ok()) {
      return Fail("cannot renew the claims");
    }
    return true;
  };
  const bool kept = PgRetrying(conn_, attempt);
  if (kept) problem_.clear();
  return kept;
}

std::optional<std::map<std::string, ClaimResult>> PgRecorder::WrittenOrHeld(
    const std::vector<SerialId>& serials) {
  std::vector<std::string> keys;
  for (const SerialId& serial : serials) {
    if (!serial.key.empty()) keys.push_back(serial.key);
  }
  const auto attempt = [&]() -> std::optional<std::map<std::string, ClaimResult>> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    // The keys go in as one JSON array, so that any number of them is one
    // statement; what neither a "pass" row nor a claim names is left out.
    const Query state(conn_,
                      "SELECT serial, written, bench, program, age, writing FROM ("
                      " SELECT asked.serial,"
                      " (SELECT host FROM modules WHERE serial_key = asked.serial"
                      " AND result = 'pass' ORDER BY id LIMIT 1) AS written,"
                      " claims.bench, claims.program,"
                      " extract(epoch FROM clock_timestamp() - claims.claimed_at) AS age,"
                      " claims.writing"
                      " FROM jsonb_array_elements_text($1::jsonb) AS asked(serial)"
                      " LEFT JOIN claims ON claims.serial_key = asked.serial) AS state"
                      " WHERE written IS NOT NULL OR bench IS NOT NULL",
                      {SerialNumbersJson(keys)});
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
      const HeldClaim holder{state.Text(row, 2), state.Text(row, 3), std::stod(state.Text(row, 4)),
                             state.Text(row, 5) == "1"};
      std::string takenFrom;
      if (auto refused = RefusalByClaim(holder, program_, policy_, takenFrom)) {
        taken[state.Text(row, 0)] = *refused;
      }
    }
    const auto earlier = EarlierPasses(serials);
    if (!earlier) {
      Fail("cannot read");
      return std::nullopt;
    }
    for (const auto& [key, result] : *earlier) taken.emplace(key, result);
    return taken;
  };
  std::optional<std::map<std::string, ClaimResult>> taken = PgRetrying(conn_, attempt);
  if (taken) problem_.clear();
  return taken;
}

bool PgRecorder::Release(const std::string& serialKey) {
  const auto attempt = [&] {
    if (!Ready() || !DrainSpool()) return false;
    // A claim whose writing began waits for its row or an operator.
    if (!Query(conn_, "DELETE FROM claims WHERE serial_key = $1 AND program = $2 AND writing = 0",
               {serialKey, program_})
             .ok()) {
      return Fail("cannot release a claim");
    }
    return true;
  };
  const bool released = PgRetrying(conn_, attempt);
  if (released) problem_.clear();
  return released;
}

std::optional<int> PgRecorder::ReleaseOwnStaleClaims() {
  const auto attempt = [&]() -> std::optional<int> {
    // The spooled rows first: they end their claims with their rows.
    if (!Ready() || !DrainSpool()) return std::nullopt;
    const Query left(conn_, "SELECT serial_key, program FROM claims WHERE writing = 0");
    if (!left.ok()) {
      Fail("cannot release claims");
      return std::nullopt;
    }
    int released = 0;
    for (int row = 0; row < left.rows(); ++row) {
      if (!ProgramHasEnded(left.Text(row, 1), machine_)) continue;
      // Only the claim as it was read: another program may have taken it,
      // or its writing begun, since.
      const Query freed(conn_,
                        "DELETE FROM claims WHERE serial_key = $1 AND program = $2"
                        " AND writing = 0 RETURNING 1",
                        {left.Text(row, 0), left.Text(row, 1)});
      if (!freed.ok()) {
        Fail("cannot release claims");
        return std::nullopt;
      }
      released += freed.rows();
    }
    return released;
  };
  const std::optional<int> released = PgRetrying(conn_, attempt);
  if (released) problem_.clear();
  return released;
}

std::optional<std::vector<ClaimEntry>> PgRecorder::Claims() {
  const auto attempt = [&]() -> std::optional<std::vector<ClaimEntry>> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    const Query query(conn_,
                      "SELECT serial_key, serial_text, bench, program,"
                      " extract(epoch FROM clock_timestamp() - claimed_at), writing"
                      " FROM claims ORDER BY claimed_at, serial_key");
    if (!query.ok()) {
      Fail("cannot read the claims");
      return std::nullopt;
    }
    std::vector<ClaimEntry> claims;
    for (int row = 0; row < query.rows(); ++row) {
      ClaimEntry entry{{query.Text(row, 0), query.Text(row, 1)},
                       query.Text(row, 2),
                       query.Text(row, 3),
                       std::stod(query.Text(row, 4)),
                       query.Text(row, 5) == "1"};
      entry.inDoubt = entry.writing && !HolderIsAlive(entry, machine_, policy_.takeOverAfter);
      entry.thisBoot = OfThisBoot(entry.program, machine_);
      claims.push_back(std::move(entry));
    }
    return claims;
  };
  auto claims = PgRetrying(conn_, attempt);
  if (claims) problem_.clear();
  return claims;
}

std::optional<ReleaseResult> PgRecorder::ReleaseOnOperatorsWord(const std::string& serial,
                                                                const std::string& confirmed) {
  const OperatorsWord word = ReadOperatorsWord(serial);
  if (serial.empty()) return ReleaseResult{};
  const auto attempt = [&]() -> std::optional<ReleaseResult> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    const auto failed = [&]() -> std::optional<ReleaseResult> {
      Fail("cannot release a claim");
      return std::nullopt;
    };
    Transaction transaction(conn_);
    if (!transaction.open()) return failed();
    // The claims the word names, locked until the release is done, so that
    // the one judged is the one freed.
    const Query query(conn_,
                      "SELECT serial_key, serial_text, bench, program,"
                      " extract(epoch FROM clock_timestamp() - claimed_at), writing FROM claims"
                      " WHERE serial_key = $1 OR ($1 = '' AND serial_text = $2)"
                      " ORDER BY serial_key FOR UPDATE",
                      {word.key, word.text});
    if (!query.ok()) return failed();
    std::vector<ClaimEntry> matches;
    for (int row = 0; row < query.rows(); ++row) {
      ClaimEntry claim{{query.Text(row, 0), query.Text(row, 1)},
                       query.Text(row, 2),
                       query.Text(row, 3),
                       std::stod(query.Text(row, 4)),
                       query.Text(row, 5) == "1"};
      claim.inDoubt = claim.writing && !HolderIsAlive(claim, machine_, policy_.takeOverAfter);
      claim.thisBoot = OfThisBoot(claim.program, machine_);
      matches.push_back(std::move(claim));
    }
    ReleaseResult result =
        ReleaseVerdict(std::move(matches), confirmed, machine_, policy_.takeOverAfter);
    if (result.outcome == ReleaseOutcome::Released) {
      if (!Query(conn_, "DELETE FROM claims WHERE serial_key = $1 AND program = $2",
                 {result.claim.serial.key, result.claim.program})
               .ok()) {
        return failed();
      }
    } else if (result.outcome == ReleaseOutcome::NoClaim && !word.key.empty()) {
      const Query there(conn_, "SELECT to_regclass('earlier_serials') IS NOT NULL");
      if (!there.ok() || there.rows() != 1) return failed();
      if (there.Text(0, 0) == "t") {
        // A key whose text a row of the first layout blocks: the operator
        // has checked that this key's module is not that row's.
        const std::string text = SerialTextOfKey(word.key);
        const Query freed(conn_,
                          "INSERT INTO earlier_serials (serial_key, serial_text, host, row_id,"
                          " freed) SELECT $1, $2, host, 0, 1 FROM earlier_serials"
                          " WHERE serial_key IS NULL AND freed = 0 AND serial_text = $2"
                          " AND NOT EXISTS (SELECT 1 FROM earlier_serials WHERE freed = 1"
                          " AND serial_key = $1) ORDER BY row_id LIMIT 1 RETURNING host",
                          {word.key, text});
        if (!freed.ok()) return failed();
        if (freed.rows() == 1) {
          result = {ReleaseOutcome::Released, {{word.key, text}, freed.Text(0, 0), "", 0, true}};
        }
      }
    }
    if (!transaction.Done()) return failed();
    return result;
  };
  const std::optional<ReleaseResult> released = PgRetrying(conn_, attempt);
  if (released) problem_.clear();
  return released;
}

std::optional<std::vector<RecordRow>> PgRecorder::Rows() {
  const auto attempt = [&]() -> std::optional<std::vector<RecordRow>> {
    if (!Ready() || !DrainSpool()) return std::nullopt;
    const Query query(conn_,
                      "SELECT id, to_char(time AT TIME ZONE 'UTC',"
                      " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), host, module_type, code_file,"
                      " serial_number, vendor_pn, result, failure, coalesce(serial_key, '')"
                      " FROM modules ORDER BY id");
    if (!query.ok()) {
      Fail("cannot read");
      return std::nullopt;
    }
    std::vector<RecordRow> rows;
    for (int row = 0; row < query.rows(); ++row) {
      rows.push_back({std::stoll(query.Text(row, 0)),
                      query.Text(row, 1),
                      query.Text(row, 2),
                      {query.Text(row, 3), query.Text(row, 4), query.Text(row, 5),
                       query.Text(row, 6), query.Text(row, 9)},
                      query.Text(row, 7) == "pass",
                      query.Text(row, 8)});
    }
    return rows;
  };
  auto rows = PgRetrying(conn_, attempt);
  if (rows) problem_.clear();
  return rows;
}

}  // namespace tavrel
