#include "platform/record/SqliteRecorder.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <ctime>
#include <utility>

namespace tavrel {
namespace {

// Another program on the bench (the window and the command line) may hold
// the database for a moment.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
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

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

std::string HostName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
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
  int Step() { return sqlite3_step(stmt_); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr ? std::string() : std::string(text);
  }
  std::int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

SqliteRecorder::SqliteRecorder(std::string path, Access access)
    : path_(std::move(path)), access_(access) {
  Ready();
}

SqliteRecorder::~SqliteRecorder() {
  sqlite3_close(db_);
}

bool SqliteRecorder::Fail(const std::string& what) {
  problem_ = path_ + ": " + what + (db_ != nullptr ? std::string(": ") + sqlite3_errmsg(db_) : "");
  return false;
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
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  const char* setup =
      access_ == Access::ReadOnly ? "SELECT count(*) FROM modules;" : "PRAGMA synchronous = FULL;";
  if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK ||
      (access_ == Access::ReadWrite &&
       sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)) {
    Fail("not a production record");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  problem_.clear();
  return true;
}

std::optional<int> SqliteRecorder::TimesWritten(const std::string& serialNumber) {
  if (!Ready()) return std::nullopt;
  Statement query(db_,
                  "SELECT count(*) FROM modules WHERE serial_number = ?1 AND result = 'pass';");
  if (!query.ok()) {
    Fail("cannot read");
    return std::nullopt;
  }
  query.Bind(1, serialNumber);
  if (query.Step() != SQLITE_ROW) {
    Fail("cannot read");
    return std::nullopt;
  }
  return static_cast<int>(query.Integer(0));
}

bool SqliteRecorder::Add(const WrittenModule& module, bool passed, const std::string& failure) {
  if (!Ready()) return false;
  Statement insert(db_,
                   "INSERT INTO modules (time, host, module_type, code_file, serial_number,"
                   " vendor_pn, result, failure) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
  if (!insert.ok()) return Fail("cannot add a row");
  insert.Bind(1, UtcNow());
  insert.Bind(2, HostName());
  insert.Bind(3, module.moduleType);
  insert.Bind(4, module.codeFile);
  insert.Bind(5, module.serialNumber);
  insert.Bind(6, module.vendorPn);
  insert.Bind(7, passed ? "pass" : "fail");
  insert.Bind(8, failure);
  if (insert.Step() != SQLITE_DONE) return Fail("cannot add a row");
  problem_.clear();
  return true;
}

std::optional<std::vector<RecordRow>> SqliteRecorder::Rows() {
  if (!Ready()) return std::nullopt;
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

}  // namespace tavrel
