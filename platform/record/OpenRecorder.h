#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppConfig.h"
#include "operations/ProductionRecord.h"

namespace tavrel {

// The production record the configuration asks for, opened.
struct OpenedRecord {
  // Null when the configuration turns the record off (record_database =
  // none). Otherwise always there, even when it cannot be reached yet: its
  // Problem() then says why, and its claims answer Unavailable.
  std::unique_ptr<ProductionRecorder> recorder;
  // Where it is, as it may be shown: the SQLite file's path or the
  // PostgreSQL database without secrets; empty with no record.
  std::string where;
  // Whether the automatic mode may write without claims while the record
  // cannot be reached (write_without_record).
  bool mayWriteWithoutRecord = false;
};

enum class RecordUse {
  Write,  // the window, tavrel-cli write: created when missing, claims made
  Read,   // tavrel-cli record: an SQLite file is neither created nor changed
};

// The record of each user when the configuration names none:
// $XDG_DATA_HOME/tavrel/record.db, else ~/.local/share/tavrel/record.db.
std::string DefaultRecordPath();

// The bench's folder of waiting rows, made group-writable and setgid by the
// package so that every operator's program of the bench finds and drains the
// same rows.
inline constexpr const char* kBenchSpoolFolder = "/var/lib/tavrel/spool";

// The folder of waiting rows: `configured` (spool_folder) when set, else the
// bench's folder when the package made it, else the user's data folder (a
// program run from its build tree).
std::filesystem::path BenchSpoolFolder(const std::string& configured);

// Where rows of a PostgreSQL record wait while its server cannot be reached:
// a file in the bench's spool folder, named by a hash of the connection
// string (FNV-1a, the same in every build), so that every program of the
// bench, whoever runs it, that opens that database shares it.
std::string PostgresSpoolPath(const std::string& connection, const std::string& folder = {});

// A record_database value as it may be shown: a URI's password
// (user:secret@) and any password=… replaced by "***".
std::string RedactedRecordLocation(const std::string& value);

// The one place both programs choose and open the record: the default
// SQLite file (its folder created), a named SQLite file, or a PostgreSQL
// database (record_database = postgresql://… or "host=… dbname=…"). A value
// that looks like another kind of database or carries a password, and is no
// PostgreSQL connection, is refused rather than taken for a file name.
OpenedRecord OpenRecorder(const AppConfig& config, RecordUse use = RecordUse::Write);

}  // namespace tavrel
