#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppConfig.h"

namespace tavrel::dashboard {

// The two kinds of database a record can be kept in: each query of the
// dashboard is written once for each.
enum class Dialect { Sqlite, Postgres };

// One read of the record, in both dialects. Parameters are texts, numbered
// ?1… in SQLite and $1… in PostgreSQL.
struct RecordQuery {
  const char* name;
  const char* sqlite;
  const char* postgres;
};

// What a read answered: its rows, each a text per column; NULL reads as
// an empty text.
using ResultRows = std::vector<std::vector<std::string>>;

// A connection to the record that only ever reads it: it opens an SQLite
// file read-only and never creates it, and asks a PostgreSQL server for
// nothing but SELECT, so that a role with SELECT alone runs it. A record
// that cannot be reached is tried again at the next read; until one
// succeeds, Problem() says why (never with a password) and DownSince() since
// when. Not thread-safe: one per thread.
class RecordReader {
 public:
  virtual ~RecordReader() = default;
  virtual Dialect dialect() const = 0;
  // nullopt when the record cannot be read.
  virtual std::optional<ResultRows> Read(const RecordQuery& query,
                                         const std::vector<std::string>& parameters) = 0;
  virtual std::string Problem() const = 0;
};

// The record the configuration names, as tavrel-cli and the window open it:
// the default SQLite file, a named one, or a PostgreSQL database. `where`
// gets its location as it may be shown, any password replaced. Null with
// `problem` set when the configuration names no record or one that cannot
// be used.
std::unique_ptr<RecordReader> OpenRecordReader(const AppConfig& config, std::string& where,
                                               std::string& problem);

}  // namespace tavrel::dashboard
