#include "platform/record/RowDetails.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>

namespace tavrel {
namespace {

struct DetailColumn {
  const char* name;
  const char* sqliteType;
  const char* pgType;
};

// A table: a column more is a line more.
constexpr std::array<DetailColumn, 5> kDetailColumns{{
    {"job_ms", "INTEGER", "bigint"},
    {"board", "TEXT", "text"},
    {"program_version", "TEXT", "text"},
    {"os_user", "TEXT", "text"},
    // The serial number the write was for, failed or not: a failure row
    // names none (its module does not hold the image), yet the line's
    // first-pass yield counts the serial numbers tried.
    {"claim_key", "TEXT", "text"},
}};

// The line's queries choose rows by time, for the whole line or one bench.
constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS modules_time ON modules (time);"
    "CREATE INDEX IF NOT EXISTS modules_bench_time ON modules (host, time);";

bool ColumnIn(sqlite3* db, const char* column) {
  sqlite3_stmt* statement = nullptr;
  const std::string sql = std::string("SELECT ") + column + " FROM modules LIMIT 0;";
  const bool there = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
  sqlite3_finalize(statement);
  return there;
}

}  // namespace

std::string ThisProgramVersion() {
  return TAVREL_VERSION;
}

std::string ThisOsUser() {
  const uid_t uid = ::getuid();
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

bool AddRowDetailsSqlite(sqlite3* db) {
  for (const DetailColumn& column : kDetailColumns) {
    if (ColumnIn(db, column.name)) continue;
    const std::string add = std::string("ALTER TABLE modules ADD COLUMN ") + column.name + " " +
                            column.sqliteType + ";";
    if (sqlite3_exec(db, add.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  return sqlite3_exec(db, kIndexes, nullptr, nullptr, nullptr) == SQLITE_OK;
}

const char* const kPgRowDetailsPresent =
    "(to_regclass('modules_time') IS NOT NULL AND to_regclass('modules_bench_time') IS NOT NULL"
    " AND (SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass('modules')"
    " AND attname IN ('job_ms', 'board', 'program_version', 'os_user', 'claim_key')"
    " AND NOT attisdropped) = 5)";

const std::vector<const char*>& PgRowDetailsSteps() {
  static const std::vector<const char*> steps = [] {
    static std::vector<std::string> texts;
    for (const DetailColumn& column : kDetailColumns) {
      texts.push_back(std::string("ALTER TABLE modules ADD COLUMN IF NOT EXISTS ") + column.name +
                      " " + column.pgType);
    }
    texts.emplace_back("CREATE INDEX IF NOT EXISTS modules_time ON modules (time)");
    texts.emplace_back("CREATE INDEX IF NOT EXISTS modules_bench_time ON modules (host, time)");
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    return pointers;
  }();
  return steps;
}

}  // namespace tavrel
