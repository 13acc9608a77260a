/*
 * Gives the dashboard read access to the production record, in an SQLite file or on a PostgreSQL
 * server, behind one interface. OpenRecordReader picks the reader from the configuration but does
 * not connect; Read connects when it has to, runs the query text of its own dialect and returns
 * the rows as strings. On failure it returns nullopt and leaves the reason in Problem(), and the
 * next Read tries again. A reader keeps one connection and one problem text without a lock, so it
 * must serve one thread at a time.
 */
#include "platform/dashboard/RecordReader.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <filesystem>

#include "platform/record/OpenRecorder.h"
#include "platform/record/PgRecorder.h"

namespace tavrel::dashboard {
namespace {

// Another program may hold the database for a moment while it stores a row.
constexpr int kBusyTimeoutMs = 2000;
// Text, because libpq takes connection parameters as strings.
constexpr const char* kConnectTimeoutSeconds = "5";

// Records kept before a row named its job's time, board, version, user and
// the serial number it was for: read as if those were empty, without
// changing the file.
constexpr const char* kDetailColumns[] = {"job_ms", "board", "program_version", "os_user",
                                          "claim_key"};

// db_ is null before the first Read and after a failure that closed it. Open() leaves it set only
// once ViewMissingColumns() has succeeded, so the views are made once per connection.
class SqliteReader final : public RecordReader {
 public:
  explicit SqliteReader(std::string path) : path_(std::move(path)) {}
  ~SqliteReader() override { sqlite3_close_v2(db_); }
  SqliteReader(const SqliteReader&) = delete;
  SqliteReader& operator=(const SqliteReader&) = delete;

  Dialect dialect() const override { return Dialect::Sqlite; }

  std::optional<ResultRows> Read(const RecordQuery& query,
                                 const std::vector<std::string>& parameters) override {
    if (!Open()) return std::nullopt;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, query.sqlite, -1, &statement, nullptr) != SQLITE_OK) {
      return Fail(query.name);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLite counts parameters from 1. They are all bound as text, so a query that needs a
      // number casts it; SQLITE_TRANSIENT makes SQLite keep its own copy.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                        static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
    }
    ResultRows rows;
    int step = SQLITE_ROW;
    const int columns = sqlite3_column_count(statement);
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int column = 0; column < columns; ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // NULL comes as a null pointer, from which no std::string may be built; it becomes an
        // empty text, the same as from PostgresReader.
        row.emplace_back(text == nullptr ? "" : text);
      }
    }
    sqlite3_finalize(statement);
    // The loop ends at anything that is not a row. Only SQLITE_DONE means the result is complete;
    // after another code the rows read so far are thrown away.
    if (step != SQLITE_DONE) return Fail(query.name);
    problem_.clear();
    return rows;
  }

  std::string Problem() const override { return problem_; }

 private:
  bool Open() {
    // A file moved away, replaced or gone is opened anew.
    if (db_ != nullptr && std::filesystem::exists(path_)) return true;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (!std::filesystem::exists(path_)) {
      problem_ = path_ + ": no such file";
      return false;
    }
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // A failed open usually still leaves a handle, which carries the message and has to be
      // closed like any other.
      problem_ = path_ + ": " + sqlite3_errmsg(db_);
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (!ViewMissingColumns()) {
      problem_ = path_ + ": not a production record";
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return false;
    }
    return true;
  }

  // A temporary view in this version's shape over a record of an earlier
  // layout: the temporary database is the connection's own, the file stays
  // as it is.
  bool ViewMissingColumns() {
    // A probe is prepared but not run: preparing already fails when the column does not exist. The
    // text grows into the end of the view's column list, for example ", job_ms, NULL AS board"
    // when the first is there and the second is not.
    std::string missing;
    bool any = false;
    for (const char* column : kDetailColumns) {
      sqlite3_stmt* probe = nullptr;
      const std::string sql = std::string("SELECT ") + column + " FROM main.modules LIMIT 0;";
      const bool there = sqlite3_prepare_v2(db_, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
      // After a failed prepare the pointer is null, which sqlite3_finalize accepts.
      sqlite3_finalize(probe);
      missing += there ? std::string(", ") + column : std::string(", NULL AS ") + column;
      any = any || !there;
    }
    sqlite3_stmt* probe = nullptr;
    const bool keyed = sqlite3_prepare_v2(db_, "SELECT serial_key FROM main.modules LIMIT 0;", -1,
                                          &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (!keyed) {
      // The first layout: no key either, and no claims table with writing.
      probe = nullptr;
      // A table modules without even an id, or no such table, means the file is something else,
      // and Open() gives up on it.
      if (sqlite3_prepare_v2(db_, "SELECT id FROM main.modules LIMIT 0;", -1, &probe, nullptr) !=
          SQLITE_OK) {
        sqlite3_finalize(probe);
        return false;
      }
      sqlite3_finalize(probe);
      missing += ", NULL AS serial_key";
      any = true;
    }
    bool ok = true;
    if (any) {
      // SQLite looks for an unqualified name in the temporary database before main. A query that
      // says modules therefore meets this view, while main.modules still means the table.
      const std::string view =
          "CREATE TEMP VIEW modules AS SELECT id, time, host, module_type, code_file,"
          " serial_number, vendor_pn, result, failure" +
          missing + " FROM main.modules;";
      ok = sqlite3_exec(db_, view.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    probe = nullptr;
    const bool claims = sqlite3_prepare_v2(db_, "SELECT writing FROM main.claims LIMIT 0;", -1,
                                           &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (ok && !claims) {
      // Earlier claims carried no mark of writing: none of them is in doubt.
      ok = sqlite3_exec(db_,
                        "CREATE TEMP VIEW claims AS SELECT '' AS serial_key, '' AS serial_text,"
                        " '' AS bench, '' AS program, 0.0 AS claimed_at, 0 AS writing WHERE 0;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    return ok;
  }

  std::nullopt_t Fail(const char* what) {
    // Written first, as the message belongs to the handle that may be closed next; after a close
    // the next Read opens the file afresh. The low byte of a code is its primary code, so
    // SQLITE_BUSY_RECOVERY, 261, counts as SQLITE_BUSY, 5.
    problem_ = path_ + ": " + what + ": " + sqlite3_errmsg(db_);
    // A busy moment passes; anything else may be a file that went away.
    if ((sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
    }
    return std::nullopt;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string problem_;
};

// connection_ is what libpq is given, where_ what a problem text may show; conn_ is null whenever
// no connection is held.
class PostgresReader final : public RecordReader {
 public:
  PostgresReader(std::string connection, std::string where)
      : connection_(std::move(connection)), where_(std::move(where)) {}
  ~PostgresReader() override { PQfinish(conn_); }
  PostgresReader(const PostgresReader&) = delete;
  PostgresReader& operator=(const PostgresReader&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }

  std::optional<ResultRows> Read(const RecordQuery& query,
                                 const std::vector<std::string>& parameters) override {
    if (!Connect()) return std::nullopt;
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
    // No parameter types are passed, so the server takes them from the casts in the query. The
    // final 0 asks for the results as text.
    PGresult* result = PQexecParams(conn_, query.postgres, static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      problem_ = where_ + ": " + query.name + ": " + OneLine(PQerrorMessage(conn_));
      PQclear(result);
      // A query can fail on a sound connection, which is then kept; a lost one is dropped so that
      // the next Read connects anew.
      if (PQstatus(conn_) != CONNECTION_OK) {
        PQfinish(conn_);
        conn_ = nullptr;
      }
      return std::nullopt;
    }
    ResultRows rows(static_cast<std::size_t>(PQntuples(result)));
    const int columns = PQnfields(result);
    for (int row = 0; row < PQntuples(result); ++row) {
      for (int column = 0; column < columns; ++column) {
        // The value belongs to the result and goes with PQclear, so it is copied here. NULL
        // arrives as an empty text.
        rows[static_cast<std::size_t>(row)].emplace_back(PQgetvalue(result, row, column));
      }
    }
    PQclear(result);
    problem_.clear();
    return rows;
  }

  std::string Problem() const override { return problem_; }

 private:
  // libpq's messages may quote the connection string: only the shown
  // location is ever used, and one line.
  std::string OneLine(std::string message) const {
    for (std::size_t at = 0; (at = message.find(connection_, at)) != std::string::npos;) {
      message.replace(at, connection_.size(), where_);
      // Steps over the text just put in. OpenRecordReader passes the same text for both strings,
      // so without this step the search would find the same place for ever.
      at += where_.size();
    }
    // libpq ends its messages with a line feed. The end is trimmed first, so that the loop below
    // turns only inner ones into spaces.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    return message;
  }

  bool Connect() {
    // PQstatus reports what libpq last knew and asks the server nothing. A server gone since then
    // is noticed when the query fails.
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return true;
    PQfinish(conn_);
    // dbname carries the whole connection string, which libpq expands because of the final 1 in
    // the call. Later entries override earlier ones, so a connect_timeout in the configured string
    // wins over the default placed before it.
    const std::array<const char*, 4> keywords{"connect_timeout", "fallback_application_name",
                                              "dbname", nullptr};
    const std::array<const char*, 4> values{kConnectTimeoutSeconds, "tavrel-dashboard",
                                            connection_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    // Without this, libpq prints the server's notices to stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (PQstatus(conn_) != CONNECTION_OK) {
      // Composed before PQfinish, which frees the message.
      problem_ = where_ + ": cannot connect: " + OneLine(PQerrorMessage(conn_));
      PQfinish(conn_);
      conn_ = nullptr;
      return false;
    }
    // Nothing this connection runs may change the record.
    PGresult* readOnly = PQexec(conn_, "SET default_transaction_read_only = on");
    PQclear(readOnly);
    return true;
  }

  std::string connection_;
  std::string where_;
  pg_conn* conn_ = nullptr;
  std::string problem_;
};

}  // namespace

// Sets where even when it refuses, so the caller can always name the location. A returned reader
// has not been tried yet: a missing file or an unreachable server shows at its first Read.
std::unique_ptr<RecordReader> OpenRecordReader(const AppConfig& config, std::string& where,
                                               std::string& problem) {
  where = config.recordDatabase.empty() ? DefaultRecordPath()
                                        : RedactedRecordLocation(config.recordDatabase);
  // This word is a setting and not a location, so it is dealt with before the text is treated as
  // one.
  if (config.recordDatabase == "none") {
    problem = "the configuration keeps no production record (record_database = none)";
    return nullptr;
  }
  if (IsPostgresConnection(config.recordDatabase)) {
    // The shown location differs from the setting when something was taken out of it, so comparing
    // the two is enough to find a password.
    if (where != config.recordDatabase) {
      problem =
          where + ": record_database holds a password; keep it in ~/.pgpass or a service file";
      return nullptr;
    }
    return std::make_unique<PostgresReader>(config.recordDatabase, where);
  }
  // An empty setting is let through, because where then holds the default path and differs from it
  // anyway.
  if (where != config.recordDatabase && !config.recordDatabase.empty()) {
    problem = where + ": no SQLite file name";
    return nullptr;
  }
  return std::make_unique<SqliteReader>(where);
}

}  // namespace tavrel::dashboard
