#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dashboard/DashboardServer.h"
#include "record/RecordBackends.h"
#include "support/CodeFiles.h"

namespace tavrel::testing {

// A loopback port nobody listens on now, for a server a test starts.
int FreePort();

// The dashboard over a line's record that real `tavrel-cli write --next`
// runs on simulated boards made: each bench its own board and folder of
// code files, one record for the line.
class LineRecord {
 public:
  explicit LineRecord(Backend backend);
  ~LineRecord();

  // Why the record is not there (empty when it is); skip(): the backend is
  // not installed here.
  const std::string& problem() const { return record_.problem(); }
  bool skip() const { return record_.skip(); }

  // The configuration every bench and the dashboard read.
  AppConfig Config(const std::string& bench = {}) const;
  // One `tavrel-cli --board sim:FILE write --next FOLDER` on `bench`: its
  // exit code. A bench's folder holds serial numbers of its own; the code
  // file's vendor PN is `vendorPn`.
  int WriteNext(const std::string& bench, const std::string& vendorPn = "SFP-10G-LR");
  // The bench's module from now on refuses writes (a password that is not
  // the one the program sends): its writes fail.
  void LockModule(const std::string& bench);
  // Stores one row as a bench with a module's texts would, through the
  // record's own class: for texts no module field can hold.
  void AddRow(const std::string& bench, const std::string& vendorPn, bool passed,
              const std::string& failure);

  // Passes and failures by bench, as the record's rows have them.
  struct Counts {
    int passed = 0;
    int failed = 0;
  };
  std::map<std::string, Counts> CountsByBench() const;

  Backend backend() const { return backend_; }
  // Moves an SQLite record away, or stops the PostgreSQL server; and back.
  void TakeAway();
  void BringBack();

 private:
  Backend backend_;
  FreshRecord record_;
  TempFolder folder_;
  std::string dataHome_;
  std::map<std::string, int> nextSerial_;
};

// The dashboard of that record, served in this process on a free port of
// 127.0.0.1 until it goes.
class ServedDashboard {
 public:
  ServedDashboard(const AppConfig& config, const std::string& token = {});
  ~ServedDashboard();

  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  std::unique_ptr<dashboard::DashboardServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavrel::testing
