#include "platform/record/SqliteRecorder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/record/RowDetails.h"
#include "platform/record/SerialList.h"

namespace tavrel {
namespace {

// Another program on the bench (the window, the command line, a second
// tavrel-cli) may hold the database for a moment.
constexpr int kBusyTimeoutMs = 5000;

// PRAGMA user_version of the record's layout. 0: the modules table alone,
// as the first records were made; 1: claims beside it, keyed by the shown
// serial number; 2: rows and claims keyed by the serial number's raw bytes,
// one pass row per serial number, and the mark of a claim whose writing
// began.
constexpr int kSchemaVersion = 2;

// serial_key is NULL for a row that names no serial number, so that the
// index keeping one pass row per serial number leaves such rows alone.
// repeat marks a pass of a serial number passed before that was written
// without a claim (by hand): kept, as every write is, but not the first.
constexpr const char* kModulesTable =
    "CREATE TABLE modules ("
    " id INTEGER PRIMARY KEY,"
    " time TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " module_type TEXT NOT NULL,"
    " code_file TEXT NOT NULL,"
    " serial_number TEXT NOT NULL,"
    " vendor_pn TEXT NOT NULL,"
    " result TEXT NOT NULL CHECK (result IN ('pass', 'fail')),"
    " failure TEXT NOT NULL,"
    " serial_key TEXT,"
    " repeat INTEGER NOT NULL DEFAULT 0);";

constexpr const char* kModulesIndexes =
    "CREATE INDEX modules_key ON modules (serial_key);"
    "CREATE UNIQUE INDEX modules_one_pass ON modules (serial_key)"
    " WHERE result = 'pass' AND repeat = 0;";

// One claim per serial number: the primary key is what keeps two programs
// from holding it at once. Only live claims are kept, so the table stays
// small enough to go through whole.
constexpr const char* kClaimsTable =
    "CREATE TABLE claims ("
    " serial_key TEXT PRIMARY KEY,"
    " serial_text TEXT NOT NULL,"
    " bench TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " claimed_at REAL NOT NULL,"
    " writing INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;";

// The serial_key of the rows and claims of records older than the raw keys.
// Also queried by read-only access to such a record.
constexpr const char* kKeyFunction = "tavrel_serial_key";

// A record of version 0 or 1 brought up to this one, in one transaction:
// every row is kept and gains the key of its shown serial number; of
// several pass rows of one serial number (written by hand, or by two
// benches before claims) the first stays the pass and the later ones are
// repeats, so that the index can hold.
constexpr const char* kModulesUpgrade =
    "ALTER TABLE modules ADD COLUMN serial_key TEXT;"
    "ALTER TABLE modules ADD COLUMN repeat INTEGER NOT NULL DEFAULT 0;";
// After the rows got their keys (KeyEarlierRows).
constexpr const char* kModulesUpgradeIndexes =
    "DROP INDEX IF EXISTS modules_serial;"
    "CREATE INDEX modules_key ON modules (serial_key);"
    "UPDATE modules SET repeat = 1 WHERE result = 'pass' AND serial_key IS NOT NULL"
    " AND EXISTS (SELECT 1 FROM modules AS earlier WHERE earlier.serial_key = modules.serial_key"
    " AND earlier.result = 'pass' AND earlier.id < modules.id);"
    "CREATE UNIQUE INDEX modules_one_pass ON modules (serial_key)"
    " WHERE result = 'pass' AND repeat = 0;";

// What the rows of a record older than the raw keys leave taken besides
// their own keys: the further keys their texts may stand for (serial_key),
// or, where no key can be known, every serial number shown as the text
// (serial_key NULL), except the keys an operator freed (freed = 1).
// Made when such a record is brought up; a record made with the raw keys has
// none.
constexpr const char* kEarlierSerialsTable =
    "CREATE TABLE earlier_serials ("
    " serial_key TEXT,"
    " serial_text TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " row_id INTEGER NOT NULL,"
    " freed INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX earlier_serials_key ON earlier_serials (serial_key);"
    "CREATE INDEX earlier_serials_text ON earlier_serials (serial_text);";

// The spooled rows stored, by the program and time that name them, so that
// a row is stored once however often a drain is cut off (the spool is
// rewritten after its rows are stored, not after each).
constexpr const char* kSpoolEntriesTable =
    "CREATE TABLE IF NOT EXISTS spooled_rows (entry TEXT PRIMARY KEY) WITHOUT ROWID;";

// The claims of version 1 carried over as not writing: that layout had no
// such mark, and its programs claimed right before writing. A shown serial
// number that no image field could hold has no key, and no claim can meet
// it.
constexpr const char* kClaimsUpgrade =
    "ALTER TABLE claims RENAME TO claims_v1;"
    "DROP INDEX IF EXISTS claims_bench;";
constexpr const char* kClaimsCarriedOver =
    "INSERT OR IGNORE INTO claims (serial_key, serial_text, bench, program, claimed_at, writing)"
    " SELECT tavrel_serial_key(serial_number), serial_number, bench, program, claimed_at, 0"
    " FROM claims_v1 WHERE tavrel_serial_key(serial_number) IS NOT NULL;"
    "DROP TABLE claims_v1;";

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
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // NULL for an empty text: a key that names no serial number.
  void BindKey(int index, const std::string& key) {
    if (key.empty()) {
      sqlite3_bind_null(stmt_, index);
    } else {
      Bind(index, key);
    }
  }
  void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  void Bind(int index, bool value) { sqlite3_bind_int(stmt_, index, value ? 1 : 0); }
  // The row's details from `index` on: what is not known stays NULL.
  void BindDetails(int index, std::int64_t jobMs, const std::string& board,
                   const std::string& claimKey) {
    if (jobMs >= 0) sqlite3_bind_int64(stmt_, index, jobMs);
    if (!board.empty()) Bind(index + 1, board);
    Bind(index + 2, ThisProgramVersion());
    Bind(index + 3, ThisOsUser());
    BindKey(index + 4, claimKey);
  }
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

// Whether a statement can be prepared: a table or column is there.
bool Compiles(sqlite3* db, const char* sql) {
  return Statement(db, sql).ok();
}

void SerialKeyOfTextFunction(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const std::string key =
      text == nullptr ? std::string()
                      : SerialKeyOfText(std::string(
                            text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
  if (key.empty()) {
    sqlite3_result_null(context);
  } else {
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  }
}

// The folder's entry of a new database file lasts a power cut only once the
// folder is synced; SQLite syncs the folders of its journals, not this one.
void SyncFolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file as an SQLite URI that reads it without locks or log: for a file
// nobody changes meanwhile.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::strchr("/-._~", c) != nullptr) {
      uri += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

bool IsConstraint(int result) {
  return (result & 0xff) == SQLITE_CONSTRAINT;
}

// The bench of the first pass row of a serial number: SQLITE_ROW with
// `bench` set, SQLITE_DONE when there is none, else the error.
int FirstPass(sqlite3* db, const std::string& key, std::string& bench) {
  if (key.empty()) return SQLITE_DONE;
  Statement first(db,
                  "SELECT host FROM modules WHERE serial_key = ?1 AND result = 'pass'"
                  " AND repeat = 0 ORDER BY id LIMIT 1;");
  first.Bind(1, key);
  const int step = first.Step();
  if (step == SQLITE_ROW) bench = first.Text(0);
  return step;
}

}  // namespace

// The database's write lock from the first statement on, so that what a
// claim reads still holds when it writes; rolled back unless committed.
// `sync` sets how far its commit reaches the disk.
class SqliteRecorder::Transaction {
 public:
  Transaction(sqlite3* db, const char* sync)
      : db_(db), open_(Exec(db, sync) && Exec(db, "BEGIN IMMEDIATE;")) {}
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

SqliteRecorder::SqliteRecorder(std::string path, Access access, ClaimPolicy policy,
                               SqliteStorage storage)
    : path_(std::move(path)),
      access_(access),
      policy_(std::move(policy)),
      storage_(std::move(storage)),
      spool_(storage_.spoolPath.empty() ? path_ + ".spool" : storage_.spoolPath),
      bench_(BenchName(policy_)),
      machine_(MachineOf(policy_)),
      program_(ThisProgram(machine_)) {
  Ready();
}

SqliteRecorder::~SqliteRecorder() {
  sqlite3_close_v2(db_);
}

double SqliteRecorder::RecordNow() const {
  // The record file's own time: touched, its modification time is the
  // time of the file system that keeps it (a file server's for a shared
  // folder), which no bench's clock moves. SQLite reads no file times.
  struct stat status {};
  if (access_ == Access::ReadWrite && ::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0) == 0 &&
      ::stat(path_.c_str(), &status) == 0) {
    return static_cast<double>(status.st_mtim.tv_sec) +
           static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
  }
  // A reader that may not touch the file: only its listing's ages are in
  // its own clock.
  return storage_.wallClock != nullptr ? storage_.wallClock() : UnixSeconds();
}

const char* SqliteRecorder::SyncPragma(Sync sync) const {
  // In the write-ahead log a commit at NORMAL is written but not synced;
  // the next synced commit carries it. The rollback journal needs its syncs
  // for the file to stay whole, whatever the commit.
  if (sync == Sync::Normal && writeAheadLog_) return "PRAGMA synchronous = NORMAL;";
  return "PRAGMA synchronous = FULL;";
}

bool SqliteRecorder::Fail(const std::string& what) {
  if (db_ != nullptr) {
    problem_ = path_ + ": " + what + ": " + sqlite3_errmsg(db_);
    // A busy database is another program's moment; anything else may be
    // the connection's own trouble (a disk gone and back): open anew.
    const int code = sqlite3_errcode(db_) & 0xff;
    if (code != SQLITE_BUSY && code != SQLITE_LOCKED && code != SQLITE_CONSTRAINT) reopen_ = true;
  } else {
    problem_ = path_ + ": " + what;
  }
  return false;
}

std::string SqliteRecorder::Migrate() {
  {
    Statement version(db_, "PRAGMA user_version;");
    if (version.Step() != SQLITE_ROW) return "not a production record";
    const std::int64_t found = version.Integer(0);
    if (found > kSchemaVersion) {
      return "kept by a newer Tavrel (record version " + std::to_string(found) + ")";
    }
  }
  // The log stays with the file: set once, it holds for every program. A
  // program of an older version that has the file open keeps the journal
  // as it is (busy): every commit is then synced fully, and the next
  // opening tries again.
  {
    Statement mode(db_, storage_.rollbackJournal ? "PRAGMA journal_mode = DELETE;"
                                                 : "PRAGMA journal_mode = WAL;");
    writeAheadLog_ = mode.Step() == SQLITE_ROW && mode.Text(0) == "wal";
  }
  if (!Exec(db_, "PRAGMA synchronous = FULL;")) return "not a production record";

  Transaction migration(db_, SyncPragma(Sync::Full));
  if (!migration.open()) return "cannot open: " + std::string(sqlite3_errmsg(db_));
  // Read again under the write lock: another program may have brought it
  // up meanwhile.
  std::int64_t found = -1;
  {
    Statement version(db_, "PRAGMA user_version;");
    if (version.Step() == SQLITE_ROW) found = version.Integer(0);
  }
  if (found == kSchemaVersion) {
    return AddRowDetailsSqlite(db_) && migration.Commit() ? "" : "not a production record";
  }
  if (found < 0 || found > kSchemaVersion) return "not a production record";

  bool done = true;
  if (!Compiles(db_, "SELECT id FROM modules;")) {
    done = Exec(db_, kModulesTable) && Exec(db_, kModulesIndexes);
  } else {
    done = Exec(db_, kModulesUpgrade) && KeyEarlierRows() && Exec(db_, kModulesUpgradeIndexes);
  }
  const bool oldClaims = Compiles(db_, "SELECT serial_number FROM claims;");
  if (done && oldClaims) done = Exec(db_, kClaimsUpgrade);
  if (done) done = Exec(db_, kClaimsTable);
  if (done && oldClaims) done = Exec(db_, kClaimsCarriedOver);
  done = done && AddRowDetailsSqlite(db_) &&
         Exec(db_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";").c_str()) &&
         migration.Commit();
  return done ? std::string() : "not a production record";
}

std::optional<bool> SqliteRecorder::TakeSpoolEntry(const SpooledRow& row) {
  // Made by the first drain that needs it: a record whose rows never waited
  // has none.
  if (!Exec(db_, kSpoolEntriesTable)) return std::nullopt;
  Statement taken(db_, "INSERT OR IGNORE INTO spooled_rows (entry) VALUES (?1);");
  taken.Bind(1, row.program + " " + row.time + " " + row.module.claimKey + " " +
                    row.module.serialKey + " " + (row.passed ? "pass " : "fail ") + row.failure);
  if (taken.Step() != SQLITE_DONE) return std::nullopt;
  return sqlite3_changes(db_) == 1;
}

bool SqliteRecorder::KeyEarlierRows() {
  if (!Exec(db_, kEarlierSerialsTable)) return false;
  Statement rows(db_, "SELECT id, serial_number, code_file, result, host FROM modules;");
  Statement keyed(db_, "UPDATE modules SET serial_key = ?2 WHERE id = ?1;");
  Statement taken(db_,
                  "INSERT INTO earlier_serials (serial_key, serial_text, host, row_id)"
                  " VALUES (?1, ?2, ?3, ?4);");
  if (!rows.ok() || !keyed.ok() || !taken.ok()) return false;
  const auto take = [&](const std::string& key, const std::string& text, const std::string& host,
                        const std::string& id) {
    taken.Reset();
    taken.BindKey(1, key);
    taken.Bind(2, text);
    taken.Bind(3, host);
    taken.Bind(4, id);
    return taken.Step() == SQLITE_DONE;
  };
  int step = SQLITE_ROW;
  while ((step = rows.Step()) == SQLITE_ROW) {
    const std::string id = rows.Text(0);
    const std::string text = rows.Text(1);
    const EarlierRowKeys keys = KeysOfEarlierRow(text, rows.Text(2));
    keyed.Reset();
    keyed.Bind(1, id);
    keyed.BindKey(2, keys.key);
    if (keyed.Step() != SQLITE_DONE) return false;
    // A failed write left nothing taken.
    if (rows.Text(3) != "pass") continue;
    if (keys.blocksText && !take("", text, rows.Text(4), id)) return false;
    for (const std::string& key : keys.alsoTaken) {
      if (!take(key, text, rows.Text(4), id)) return false;
    }
  }
  return step == SQLITE_DONE;
}

std::optional<std::map<std::string, ClaimResult>> SqliteRecorder::EarlierPasses(
    const std::vector<SerialId>& serials) {
  std::map<std::string, ClaimResult> taken;
  // A record made with the raw keys has no such table.
  if (!Compiles(db_, "SELECT freed FROM earlier_serials;")) return taken;
  Statement earlier(db_,
                    "SELECT asked.key, (SELECT host FROM earlier_serials AS e WHERE e.freed = 0"
                    " AND (e.serial_key = asked.key OR (e.serial_key IS NULL"
                    " AND e.serial_text = asked.text AND NOT EXISTS (SELECT 1 FROM"
                    " earlier_serials AS f WHERE f.freed = 1 AND f.serial_key = asked.key)))"
                    " ORDER BY e.row_id LIMIT 1) AS host FROM (SELECT"
                    " json_extract(value, '$.key') AS key, json_extract(value, '$.text') AS text"
                    " FROM json_each(?1)) AS asked;");
  earlier.Bind(1, EarlierAskedJson(serials));
  int step = SQLITE_ROW;
  while ((step = earlier.Step()) == SQLITE_ROW) {
    if (!earlier.IsNull(1))
      taken[earlier.Text(0)] = {ClaimOutcome::AlreadyWritten, earlier.Text(1)};
  }
  if (step != SQLITE_DONE) return std::nullopt;
  return taken;
}

std::optional<ClaimResult> SqliteRecorder::EarlierPass(const SerialId& serial) {
  const auto taken = EarlierPasses({serial});
  if (!taken) return std::nullopt;
  const auto found = taken->find(serial.key);
  return found == taken->end() ? ClaimResult{} : found->second;
}

bool SqliteRecorder::ViewOlderLayout() {
  if (!Compiles(db_, "SELECT serial_key, repeat FROM modules;")) {
    if (!Compiles(db_, "SELECT serial_number FROM modules;") ||
        !Exec(db_,
              "CREATE TEMP VIEW modules AS SELECT id, time, host, module_type, code_file,"
              " serial_number, vendor_pn, result, failure,"
              " tavrel_serial_key(serial_number) AS serial_key, 0 AS repeat"
              " FROM main.modules;")) {
      return false;
    }
  }
  if (Compiles(db_, "SELECT serial_key, serial_text, writing FROM claims;")) return true;
  if (Compiles(db_, "SELECT serial_number, bench, program, claimed_at FROM claims;")) {
    return Exec(db_,
                "CREATE TEMP VIEW claims AS SELECT tavrel_serial_key(serial_number) AS serial_key,"
                " serial_number AS serial_text, bench, program, claimed_at, 0 AS writing"
                " FROM main.claims WHERE tavrel_serial_key(serial_number) IS NOT NULL;");
  }
  return Exec(db_,
              "CREATE TEMP VIEW claims AS SELECT '' AS serial_key, '' AS serial_text,"
              " '' AS bench, '' AS program, 0.0 AS claimed_at, 0 AS writing WHERE 0;");
}

bool SqliteRecorder::Open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &db, flags,
                                     storage_.vfs.empty() ? nullptr : storage_.vfs.c_str());
  if (opened != SQLITE_OK) {
    problem_ = path_ + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
    sqlite3_close_v2(db);
    return false;
  }
  db_ = db;
  sqlite3_busy_handler(db_, WaitBriefly, nullptr);
  sqlite3_create_function_v2(db_, kKeyFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             SerialKeyOfTextFunction, nullptr, nullptr, nullptr);
  return true;
}

bool SqliteRecorder::Ready() {
  if (db_ != nullptr) {
    // A file moved away or replaced under the open connection would take
    // rows nobody finds at the path: the path is what counts.
    int moved = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if (!reopen_ && moved == 0) return true;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    reopen_ = false;
  }
  std::error_code error;
  const bool existed = std::filesystem::exists(path_, error);
  // A reader opens for writing too, though it never creates the file or
  // changes a row: reading the write-ahead log takes its index file
  // (-shm), which the first reader of a record nobody has open creates, and
  // a writer killed mid-row leaves a journal that only a writable
  // connection can roll back. A file the user may not write still opens,
  // read-only.
  // A record this object had open and that went away is not made anew
  // empty: its rows and claims would be missing, and serial numbers written
  // before free again. Rows wait in the spool until it is back.
  const bool create = access_ == Access::ReadWrite && !everOpened_;
  if (!Open(path_, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0))) return false;
  std::string unusable;
  if (access_ == Access::ReadOnly) {
    bool readable = ViewOlderLayout();
    // A user who may write neither the file nor its folder cannot make the
    // log's index. With no log left (its last program closed it), the file
    // holds every row and is read as it stands.
    std::error_code noLog;
    const auto logSize = std::filesystem::file_size(path_ + "-wal", noLog);
    if (!readable && (noLog || logSize == 0)) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      readable =
          Open(ImmutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) && ViewOlderLayout();
    }
    if (!readable) unusable = "not a production record";
  } else {
    unusable = Migrate();
  }
  if (!unusable.empty()) {
    problem_ = path_ + ": " + unusable;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  if (access_ == Access::ReadWrite && !existed) SyncFolderOf(path_);
  everOpened_ = true;
  problem_.clear();
  return true;
}

bool SqliteRecorder::Reach() {
  if (!Ready()) return false;
  return access_ == Access::ReadOnly || StoreSpooled();
}

bool SqliteRecorder::StoreSpooled() {
  if (!spool_.HasRows()) return true;
  bool reached = true;
  std::string why;
  const bool drained = spool_.Drain(
      [&](const SpooledRow& row) {
        reached = Store(row, true).has_value();
        return reached;
      },
      why);
  // A spool that cannot be read holds rows of written modules the record
  // lacks: the bench stops until the operator sees to it.
  if (!drained && reached) problem_ = "spool: " + why;
  return drained;
}

std::optional<RowResult> SqliteRecorder::Store(const SpooledRow& row, bool spooled) {
  const WrittenModule& module = row.module;
  const std::string key =
      module.serialKey.empty() ? SerialKeyOfText(module.serialNumber) : module.serialKey;
  Transaction transaction(db_, SyncPragma(Sync::Full));
  if (!transaction.open()) {
    Fail("cannot add a row");
    return std::nullopt;
  }
  // A spooled row is stored once: its entry goes in with it, and a drain
  // that a crash cut off before the spool was rewritten finds it there.
  if (spooled) {
    const std::optional<bool> fresh = TakeSpoolEntry(row);
    if (!fresh) {
      Fail("cannot add a row");
      return std::nullopt;
    }
    if (!*fresh) {
      if (!transaction.Commit()) {
        Fail("cannot add a row");
        return std::nullopt;
      }
      return RowResult{RowOutcome::Stored, ""};
    }
  }
  const auto insert = [&](bool passed, const std::string& failure, bool repeat) {
    Statement insert(db_,
                     "INSERT INTO modules (time, host, module_type, code_file, serial_number,"
                     " vendor_pn, result, failure, serial_key, repeat, job_ms, board,"
                     " program_version, os_user, claim_key)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15);");
    insert.Bind(1, row.time);
    insert.Bind(2, row.bench);
    insert.Bind(3, module.moduleType);
    insert.Bind(4, module.codeFile);
    insert.Bind(5, module.serialNumber);
    insert.Bind(6, module.vendorPn);
    insert.Bind(7, std::string(passed ? "pass" : "fail"));
    insert.Bind(8, failure);
    insert.BindKey(9, key);
    insert.Bind(10, repeat);
    insert.BindDetails(11, module.jobMs, module.board,
                       module.claimKey.empty() ? key : module.claimKey);
    return insert.Step();
  };
  // Only the claim of the program that wrote the module ends with its row.
  const auto release = [&](const std::string& claimKey) {
    if (claimKey.empty()) return true;
    Statement release(db_, "DELETE FROM claims WHERE serial_key = ?1 AND program = ?2;");
    release.Bind(1, claimKey);
    release.Bind(2, row.program);
    return release.Step() == SQLITE_DONE;
  };

  RowResult result{RowOutcome::Stored, ""};
  bool stored = false;
  if (!module.claimKey.empty() && row.passed) {
    Statement holder(db_, "SELECT bench, program FROM claims WHERE serial_key = ?1;");
    holder.Bind(1, module.claimKey);
    const int held = holder.Step();
    if (held == SQLITE_ROW && holder.Text(1) == row.program) {
      const int inserted = insert(true, row.failure, false);
      std::string first;
      if (IsConstraint(inserted) && FirstPass(db_, key, first) == SQLITE_ROW) {
        // Passed meanwhile without this claim (a hand write elsewhere).
        result = {RowOutcome::ClaimLost, first};
        stored =
            insert(false, ClaimLostText(first), false) == SQLITE_DONE && release(module.claimKey);
      } else {
        stored = inserted == SQLITE_DONE && release(module.claimKey);
      }
    } else if (held == SQLITE_ROW || held == SQLITE_DONE) {
      // Taken over, or taken and freed: whoever holds the serial number now
      // (or passed it) may write it; this module is not counted.
      std::string taker = held == SQLITE_ROW ? holder.Text(0) : "";
      const int passed = held == SQLITE_ROW ? SQLITE_DONE : FirstPass(db_, module.claimKey, taker);
      result = {RowOutcome::ClaimLost, taker};
      stored = (passed == SQLITE_ROW || passed == SQLITE_DONE) &&
               insert(false, ClaimLostText(taker), false) == SQLITE_DONE;
    }
  } else {
    std::string first;
    const int passedBefore = row.passed ? FirstPass(db_, key, first) : SQLITE_DONE;
    stored = (passedBefore == SQLITE_ROW || passedBefore == SQLITE_DONE) &&
             insert(row.passed, row.failure, passedBefore == SQLITE_ROW) == SQLITE_DONE &&
             release(module.claimKey.empty() ? key : module.claimKey);
  }
  if (!stored || !transaction.Commit()) {
    Fail("cannot add a row");
    return std::nullopt;
  }
  return result;
}

RowResult SqliteRecorder::Add(const WrittenModule& module, bool passed,
                              const std::string& failure) {
  SpooledRow row{UtcNow(), bench_, program_, module, passed, failure};
  if (row.module.serialKey.empty()) row.module.serialKey = SerialKeyOfText(module.serialNumber);
  if (Reach()) {
    if (const std::optional<RowResult> stored = Store(row)) {
      problem_.clear();
      return *stored;
    }
  }
  // The claim stays, marked as writing: nobody takes the serial number
  // before the row is stored.
  std::string why;
  if (spool_.Append(row, why)) return {RowOutcome::Spooled, ""};
  problem_ += (problem_.empty() ? "" : "; ") + why;
  return {RowOutcome::Lost, ""};
}

std::optional<int> SqliteRecorder::TimesWritten(const std::string& serialKey) {
  if (!Reach()) return std::nullopt;
  Statement query(db_, "SELECT count(*) FROM modules WHERE serial_key = ?1 AND result = 'pass';");
  query.Bind(1, serialKey);
  if (query.Step() != SQLITE_ROW) {
    Fail("cannot read");
    return std::nullopt;
  }
  problem_.clear();
  return static_cast<int>(query.Integer(0));
}

std::optional<ClaimResult> SqliteRecorder::ClaimInTransaction(const SerialId& serial) {
  std::string first;
  const int found = FirstPass(db_, serial.key, first);
  if (found == SQLITE_ROW) return ClaimResult{ClaimOutcome::AlreadyWritten, first};
  if (found != SQLITE_DONE) return std::nullopt;
  const std::optional<ClaimResult> earlier = EarlierPass(serial);
  if (!earlier) return std::nullopt;
  if (earlier->outcome == ClaimOutcome::AlreadyWritten) return earlier;

  const double now = RecordNow();
  Statement held(db_,
                 "SELECT bench, program, claimed_at, writing FROM claims WHERE serial_key = ?1;");
  held.Bind(1, serial.key);
  const int claimed = held.Step();
  if (claimed != SQLITE_ROW && claimed != SQLITE_DONE) return std::nullopt;
  std::string takenFrom;
  if (claimed == SQLITE_ROW) {
    const HeldClaim holder{held.Text(0), held.Text(1), now - held.Real(2), held.Integer(3) != 0};
    if (auto refused = RefusalByClaim(holder, program_, policy_, takenFrom)) return refused;
  }
  // A claim is only ever taken before its writing began; its own program
  // renewing it keeps the mark.
  Statement take(db_,
                 "INSERT INTO claims (serial_key, serial_text, bench, program, claimed_at, writing)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, 0) ON CONFLICT (serial_key) DO UPDATE SET"
                 " serial_text = excluded.serial_text, bench = excluded.bench,"
                 " writing = CASE WHEN program = excluded.program THEN writing ELSE 0 END,"
                 " program = excluded.program, claimed_at = excluded.claimed_at;");
  take.Bind(1, serial.key);
  take.Bind(2, serial.text);
  take.Bind(3, bench_);
  take.Bind(4, program_);
  take.Bind(5, now);
  if (take.Step() != SQLITE_DONE) return std::nullopt;
  return ClaimResult{ClaimOutcome::Claimed, takenFrom};
}

ClaimResult SqliteRecorder::Claim(const SerialId& serial) {
  if (serial.key.empty()) return {ClaimOutcome::Claimed, ""};
  if (!Reach()) return {};
  Transaction transaction(db_, SyncPragma(Sync::Normal));
  if (!transaction.open()) {
    Fail("cannot claim");
    return {};
  }
  const std::optional<ClaimResult> result = ClaimInTransaction(serial);
  if (!result || !transaction.Commit()) {
    Fail("cannot claim");
    return {};
  }
  problem_.clear();
  return *result;
}

ClaimResult SqliteRecorder::BeginWriting(const std::string& serialKey) {
  if (serialKey.empty()) return {ClaimOutcome::Claimed, ""};
  if (!Reach()) return {};
  Transaction transaction(db_, SyncPragma(Sync::Full));
  if (!transaction.open()) {
    Fail("cannot mark the writing");
    return {};
  }
  Statement holder(db_, "SELECT bench, program FROM claims WHERE serial_key = ?1;");
  holder.Bind(1, serialKey);
  const int held = holder.Step();
  if (held == SQLITE_DONE || (held == SQLITE_ROW && holder.Text(1) != program_)) {
    // Taken over, or freed (and maybe passed since): nothing changes,
    // nothing to sync.
    problem_.clear();
    if (held == SQLITE_ROW) return {ClaimOutcome::HeldByAnotherBench, holder.Text(0)};
    std::string first;
    if (FirstPass(db_, serialKey, first) == SQLITE_ROW) {
      return {ClaimOutcome::AlreadyWritten, first};
    }
    return {ClaimOutcome::HeldByAnotherBench, ""};
  }
  Statement mark(db_,
                 "UPDATE claims SET writing = 1, claimed_at = ?2"
                 " WHERE serial_key = ?1 AND program = ?3;");
  mark.Bind(1, serialKey);
  mark.Bind(2, RecordNow());
  mark.Bind(3, program_);
  if (held != SQLITE_ROW || mark.Step() != SQLITE_DONE || !transaction.Commit()) {
    Fail("cannot mark the writing");
    return {};
  }
  problem_.clear();
  return {ClaimOutcome::Claimed, ""};
}

bool SqliteRecorder::KeepClaims() {
  if (!Reach()) return false;
  Transaction transaction(db_, SyncPragma(Sync::Normal));
  Statement renew(db_, "UPDATE claims SET claimed_at = ?1 WHERE program = ?2;");
  renew.Bind(1, RecordNow());
  renew.Bind(2, program_);
  if (!transaction.open() || renew.Step() != SQLITE_DONE || !transaction.Commit()) {
    return Fail("cannot renew claims");
  }
  problem_.clear();
  return true;
}

std::optional<std::map<std::string, ClaimResult>> SqliteRecorder::WrittenOrHeld(
    const std::vector<SerialId>& serials) {
  std::vector<std::string> keys;
  for (const SerialId& serial : serials) {
    if (!serial.key.empty()) keys.push_back(serial.key);
  }
  if (!Reach()) return std::nullopt;
  // The keys go in as one JSON array, so that any number of them is one
  // statement; what neither a pass row nor a claim names is left out.
  Statement query(db_,
                  "SELECT serial, written, bench, program, claimed_at, writing FROM ("
                  " SELECT asked.value AS serial,"
                  " (SELECT host FROM modules WHERE serial_key = asked.value"
                  " AND result = 'pass' AND repeat = 0 ORDER BY id LIMIT 1) AS written,"
                  " claims.bench AS bench, claims.program AS program,"
                  " claims.claimed_at AS claimed_at, claims.writing AS writing"
                  " FROM json_each(?1) AS asked"
                  " LEFT JOIN claims ON claims.serial_key = asked.value)"
                  " WHERE written IS NOT NULL OR bench IS NOT NULL;");
  query.Bind(1, SerialNumbersJson(keys));
  const double now = RecordNow();
  std::map<std::string, ClaimResult> taken;
  int step = SQLITE_ROW;
  while ((step = query.Step()) == SQLITE_ROW) {
    if (!query.IsNull(1)) {
      taken[query.Text(0)] = {ClaimOutcome::AlreadyWritten, query.Text(1)};
      continue;
    }
    const HeldClaim holder{query.Text(2), query.Text(3), now - query.Real(4),
                           query.Integer(5) != 0};
    std::string takenFrom;
    if (auto refused = RefusalByClaim(holder, program_, policy_, takenFrom)) {
      taken[query.Text(0)] = *refused;
    }
  }
  if (step != SQLITE_DONE) {
    Fail("cannot read");
    return std::nullopt;
  }
  const auto earlier = EarlierPasses(serials);
  if (!earlier) {
    Fail("cannot read");
    return std::nullopt;
  }
  for (const auto& [key, result] : *earlier) taken.emplace(key, result);
  problem_.clear();
  return taken;
}

bool SqliteRecorder::Release(const std::string& serialKey) {
  if (serialKey.empty()) return true;
  if (!Reach()) return false;
  // A claim whose writing began is ended by its row alone.
  Transaction transaction(db_, SyncPragma(Sync::Normal));
  Statement release(db_,
                    "DELETE FROM claims WHERE serial_key = ?1 AND program = ?2 AND writing = 0;");
  release.Bind(1, serialKey);
  release.Bind(2, program_);
  if (!transaction.open() || release.Step() != SQLITE_DONE || !transaction.Commit()) {
    return Fail("cannot release a claim");
  }
  problem_.clear();
  return true;
}

std::optional<int> SqliteRecorder::ReleaseOwnStaleClaims() {
  // Reach() stores the spooled rows first: a claim whose row waited there
  // ends with it.
  if (!Reach()) return std::nullopt;
  Transaction transaction(db_, SyncPragma(Sync::Normal));
  Statement left(db_, "SELECT serial_key, program FROM claims WHERE writing = 0;");
  std::vector<std::pair<std::string, std::string>> ended;
  int step = transaction.open() ? SQLITE_ROW : SQLITE_ERROR;
  while (step == SQLITE_ROW && (step = left.Step()) == SQLITE_ROW) {
    if (ProgramHasEnded(left.Text(1), machine_)) ended.emplace_back(left.Text(0), left.Text(1));
  }
  if (step != SQLITE_DONE) {
    Fail("cannot release claims");
    return std::nullopt;
  }
  for (const auto& [key, program] : ended) {
    Statement release(db_,
                      "DELETE FROM claims WHERE serial_key = ?1 AND program = ?2 AND writing = 0;");
    release.Bind(1, key);
    release.Bind(2, program);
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

std::optional<std::vector<ClaimEntry>> SqliteRecorder::Claims() {
  if (!Reach()) return std::nullopt;
  Statement query(db_,
                  "SELECT serial_key, serial_text, bench, program, claimed_at, writing"
                  " FROM claims ORDER BY claimed_at, serial_key;");
  const double now = RecordNow();
  std::vector<ClaimEntry> claims;
  int step = SQLITE_ROW;
  while ((step = query.Step()) == SQLITE_ROW) {
    ClaimEntry claim;
    claim.serial = {query.Text(0), query.Text(1)};
    claim.bench = query.Text(2);
    claim.program = query.Text(3);
    claim.ageSeconds = now - query.Real(4);
    claim.writing = query.Integer(5) != 0;
    claim.inDoubt = claim.writing && !HolderIsAlive(claim, machine_, policy_.takeOverAfter);
    claim.thisBoot = OfThisBoot(claim.program, machine_);
    claims.push_back(std::move(claim));
  }
  if (step != SQLITE_DONE) {
    Fail("cannot read");
    return std::nullopt;
  }
  problem_.clear();
  return claims;
}

std::optional<ReleaseResult> SqliteRecorder::ReleaseOnOperatorsWord(const std::string& serial,
                                                                    const std::string& confirmed) {
  const OperatorsWord word = ReadOperatorsWord(serial);
  if (serial.empty()) return ReleaseResult{};
  if (!Reach()) return std::nullopt;
  const auto failed = [&]() -> std::optional<ReleaseResult> {
    Fail("cannot release a claim");
    return std::nullopt;
  };
  Transaction transaction(db_, SyncPragma(Sync::Full));
  if (!transaction.open()) return failed();
  Statement query(db_,
                  "SELECT serial_key, serial_text, bench, program, claimed_at, writing FROM claims"
                  " WHERE serial_key = ?1 OR (?1 = '' AND serial_text = ?2) ORDER BY serial_key;");
  query.Bind(1, word.key);
  query.Bind(2, word.text);
  const double now = RecordNow();
  std::vector<ClaimEntry> matches;
  int step = SQLITE_ROW;
  while ((step = query.Step()) == SQLITE_ROW) {
    ClaimEntry claim{{query.Text(0), query.Text(1)},
                     query.Text(2),
                     query.Text(3),
                     now - query.Real(4),
                     query.Integer(5) != 0};
    claim.inDoubt = claim.writing && !HolderIsAlive(claim, machine_, policy_.takeOverAfter);
    claim.thisBoot = OfThisBoot(claim.program, machine_);
    matches.push_back(std::move(claim));
  }
  if (step != SQLITE_DONE) return failed();
  ReleaseResult result =
      ReleaseVerdict(std::move(matches), confirmed, machine_, policy_.takeOverAfter);
  if (result.outcome == ReleaseOutcome::Released) {
    Statement release(db_, "DELETE FROM claims WHERE serial_key = ?1 AND program = ?2;");
    release.Bind(1, result.claim.serial.key);
    release.Bind(2, result.claim.program);
    if (release.Step() != SQLITE_DONE) return failed();
  } else if (result.outcome == ReleaseOutcome::NoClaim && !word.key.empty() &&
             Compiles(db_, "SELECT freed FROM earlier_serials;")) {
    // A key whose text a row of the earlier layout blocks: the operator has
    // checked that this key's module is not that row's.
    const std::string text = SerialTextOfKey(word.key);
    Statement blocked(db_,
                      "SELECT host FROM earlier_serials WHERE serial_key IS NULL AND freed = 0"
                      " AND serial_text = ?1 AND NOT EXISTS (SELECT 1 FROM earlier_serials"
                      " WHERE freed = 1 AND serial_key = ?2) ORDER BY row_id LIMIT 1;");
    blocked.Bind(1, text);
    blocked.Bind(2, word.key);
    const int found = blocked.Step();
    if (found != SQLITE_ROW && found != SQLITE_DONE) return failed();
    if (found == SQLITE_ROW) {
      result = {ReleaseOutcome::Released, {{word.key, text}, blocked.Text(0), "", 0, true}};
      Statement freed(db_,
                      "INSERT INTO earlier_serials (serial_key, serial_text, host, row_id, freed)"
                      " VALUES (?1, ?2, ?3, 0, 1);");
      freed.Bind(1, word.key);
      freed.Bind(2, text);
      freed.Bind(3, result.claim.bench);
      if (freed.Step() != SQLITE_DONE) return failed();
    }
  }
  if (!transaction.Commit()) return failed();
  problem_.clear();
  return result;
}

std::optional<std::vector<RecordRow>> SqliteRecorder::Rows() {
  if (!Reach()) return std::nullopt;
  Statement query(db_,
                  "SELECT id, time, host, module_type, code_file, serial_number, vendor_pn,"
                  " result, failure, serial_key FROM modules ORDER BY id;");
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
    row.module = {query.Text(3), query.Text(4), query.Text(5), query.Text(6), query.Text(9)};
    row.passed = query.Text(7) == "pass";
    row.failure = query.Text(8);
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) {
    Fail("cannot read");
    return std::nullopt;
  }
  problem_.clear();
  return rows;
}

}  // namespace tavrel
