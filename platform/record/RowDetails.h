#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace tavrel {

// What a row says about its write beyond the module: the job's time, the
// board, the program's version, the operating-system user who ran it and
// the serial number the write was for, also when it failed.
// These columns came after the layouts the record versions number, and are
// added wherever they are missing, on either backend, keeping every row
// (theirs stay NULL), together with the indexes that the line's queries by
// time and by bench and time read through.

// The version of the program that stores rows.
std::string ThisProgramVersion();
// The user this program runs as, by name; the user id when it has none.
std::string ThisOsUser();

// The columns and indexes added to an SQLite record where missing; false
// when a statement fails. Run inside the transaction that brings the
// layout up.
bool AddRowDetailsSqlite(sqlite3* db);

// Whether a PostgreSQL record has the columns and indexes: a boolean SQL
// expression, asked together with the rest of the layout in one round trip.
extern const char* const kPgRowDetailsPresent;
// The statements that add them where missing, in order.
const std::vector<const char*>& PgRowDetailsSteps();

}  // namespace tavrel
