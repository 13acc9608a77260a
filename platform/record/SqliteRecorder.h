#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/ClaimRules.h"
#include "platform/record/RowSpool.h"

struct sqlite3;

namespace tavrel {

// Where and how an SQLite record keeps its data besides the database file.
struct SqliteStorage {
  // The spool of rows that could not be stored; empty: the record's path
  // with ".spool" added.
  std::string spoolPath = {};
  // The SQLite VFS that opens the file; empty: SQLite's default. For
  // measurements that count what reaches the disk.
  std::string vfs = {};
  // For comparison in measurements only: the rollback journal, each commit
  // fully synced, as records were kept before the write-ahead log.
  bool rollbackJournal = false;
  // The bench's own clock, in seconds since 1970; unset: the system's.
  // Claims are aged by the file's own time, never by it; tests set one that
  // is off to show so.
  double (*wallClock)() = nullptr;
};

// The production record in one SQLite database file, in write-ahead-log
// mode. A row, and the mark that an image's writing begins, are synced
// before they are reported done (synchronous = FULL); a claim is not, as a
// claim lost to a power cut before its writing began costs nothing, and the
// sync of the writing mark that follows it carries it to the disk too (the
// log is written in order). Claims take the database's write lock at their
// start, so several programs on one machine see one order of claims. Rows
// that cannot be stored wait in a spool file beside the record and are
// stored first whenever the record answers, by whichever program of the
// bench opens it next. A database that cannot be opened, or whose file was
// moved or replaced, is opened again at its next use; until then every call
// fails and Problem() says why. A record of an earlier version is brought up
// to this one when it is first opened for writing; read-only access reads
// it as it is.
class SqliteRecorder final : public ProductionRecorder {
 public:
  enum class Access { ReadWrite, ReadOnly };

  explicit SqliteRecorder(std::string path, Access access = Access::ReadWrite,
                          ClaimPolicy policy = {}, SqliteStorage storage = {});
  ~SqliteRecorder() override;
  SqliteRecorder(const SqliteRecorder&) = delete;
  SqliteRecorder& operator=(const SqliteRecorder&) = delete;

  std::optional<int> TimesWritten(const std::string& serialKey) override;
  RowResult Add(const WrittenModule& module, bool passed, const std::string& failure) override;
  ClaimResult Claim(const SerialId& serial) override;
  ClaimResult BeginWriting(const std::string& serialKey) override;
  bool KeepClaims() override;
  std::optional<std::map<std::string, ClaimResult>> WrittenOrHeld(
      const std::vector<SerialId>& serials) override;
  bool Release(const std::string& serialKey) override;
  std::optional<int> ReleaseOwnStaleClaims() override;
  std::optional<std::vector<ClaimEntry>> Claims() override;
  std::optional<ReleaseResult> ReleaseOnOperatorsWord(const std::string& serial,
                                                      const std::string& confirmed) override;
  std::optional<std::vector<RecordRow>> Rows() override;
  std::string Problem() const override { return problem_; }

  const std::string& path() const { return path_; }

 private:
  class Transaction;
  enum class Sync { Normal, Full };

  bool Ready();
  // Opens `name` (the path, or a URI of it) as db_; false with why.
  bool Open(const std::string& name, int flags);
  // Ready, with the spooled rows stored first: every call that changes the
  // record or reads it for a decision goes through here.
  bool Reach();
  // Empty when the record has this version's layout, else why not.
  std::string Migrate();
  // Read-only access to a record of an earlier layout: temporary views in
  // this version's shape over its tables.
  bool ViewOlderLayout();
  // Brings the rows of a record older than the raw keys to the keys their
  // modules hold, and keeps what else their texts leave taken.
  bool KeyEarlierRows();
  // AlreadyWritten with the bench when a row of the earlier layout leaves
  // the serial number taken; Unavailable (the default) when none does;
  // nullopt when the record cannot be read.
  std::optional<ClaimResult> EarlierPass(const SerialId& serial);
  // The same for many, by key; only those taken.
  std::optional<std::map<std::string, ClaimResult>> EarlierPasses(
      const std::vector<SerialId>& serials);
  bool Fail(const std::string& what);
  // Stores one row in one transaction, fenced by the claim of the program
  // it names; nullopt when the record cannot be written.
  std::optional<RowResult> Store(const SpooledRow& row, bool spooled = false);
  // Notes a spooled row as stored, in the transaction that stores it: true
  // when it was not stored before, false when it was; nullopt on failure.
  std::optional<bool> TakeSpoolEntry(const SpooledRow& row);
  bool StoreSpooled();
  std::optional<ClaimResult> ClaimInTransaction(const SerialId& serial);
  const char* SyncPragma(Sync sync) const;
  // Now, in seconds since 1970, by the record's own clock: one clock for
  // every bench that shares the file, whatever their own clocks say.
  double RecordNow() const;

  std::string path_;
  Access access_;
  ClaimPolicy policy_;
  SqliteStorage storage_;
  RowSpool spool_;
  std::string bench_;
  MachineIdentity machine_;
  std::string program_;
  sqlite3* db_ = nullptr;
  bool writeAheadLog_ = false;  // the journal is the write-ahead log (else the rollback journal)
  bool reopen_ = false;
  bool everOpened_ = false;  // the last failure may have been the connection's own
  std::string problem_;
};

}  // namespace tavrel
