#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel {

// A row that could not be stored when its module was written, as the spool
// keeps it: everything the record would have stamped it with at that time.
struct SpooledRow {
  std::string time;     // UTC, as the row's
  std::string bench;    // the bench that wrote the module
  std::string program;  // the claimant whose claim the row ends
  WrittenModule module;
  bool passed = false;
  std::string failure;
};

// The rows of one record that wait to be stored, in a file beside the record
// (one JSON document per line), so that they outlive the program that wrote
// them: a restart, a crash or tavrel-cli's exit. Every program of the bench
// that opens the same record shares the file; an exclusive lock on it keeps
// their appends and drains apart. Each append is synced, with the folder
// when it creates the file, before it returns.
class RowSpool {
 public:
  explicit RowSpool(std::filesystem::path path);

  // Appends a row, synced; false (with why) when the file cannot take it.
  bool Append(const SpooledRow& row, std::string& problem);
  // Hands each waiting row, oldest first, to `store`; the rows it stored are
  // taken off the file, and the first it cannot store ends the drain (the
  // rest wait, in order). True when none waits any more; false with why when
  // the file cannot be read or rewritten. A line that is no row (a crash
  // mid-append) is kept aside in PATH.bad for the operator, never dropped.
  bool Drain(const std::function<bool(const SpooledRow&)>& store, std::string& problem);
  // Whether rows wait, without taking the lock: a cheap look before a drain.
  bool HasRows() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrel
