#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

struct sqlite3;

namespace tavrel {

// One row of the production record.
struct RecordRow {
  std::int64_t id = 0;
  std::string time;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string host;  // the bench that wrote the module
  WrittenModule module;
  bool passed = false;
  std::string failure;  // the failing step's text; empty for a pass
};

// The production record in one SQLite database file. Each row is one
// transaction with the database's full synchronisation, so a crash or power
// cut mid-write leaves the rows before it whole. A database that cannot be
// opened is tried again at its next use; until then every call fails and
// Problem() says why.
class SqliteRecorder final : public ProductionRecorder {
 public:
  enum class Access { ReadWrite, ReadOnly };

  explicit SqliteRecorder(std::string path, Access access = Access::ReadWrite);
  ~SqliteRecorder() override;
  SqliteRecorder(const SqliteRecorder&) = delete;
  SqliteRecorder& operator=(const SqliteRecorder&) = delete;

  std::optional<int> TimesWritten(const std::string& serialNumber) override;
  bool Add(const WrittenModule& module, bool passed, const std::string& failure) override;
  std::string Problem() const override { return problem_; }

  // Every row, oldest first; nullopt when the record cannot be read.
  std::optional<std::vector<RecordRow>> Rows();

  const std::string& path() const { return path_; }

 private:
  bool Ready();
  bool Fail(const std::string& what);

  std::string path_;
  Access access_;
  sqlite3* db_ = nullptr;
  std::string problem_;
};

}  // namespace tavrel
