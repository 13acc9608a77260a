#include "record/RecordBackends.h"

#include <unistd.h>

#include <atomic>

#include "platform/record/PgRecorder.h"
#include "platform/record/SqliteRecorder.h"

namespace tavrel::testing {
namespace {

// Durability is not under test here: without fsync the server keeps the
// test run short. The benchmark measures with the server's defaults.
const std::vector<std::string> kTestSettings{"fsync=off", "synchronous_commit=off",
                                             "max_connections=80", "shared_buffers=16MB"};

// In memory where the machine has a tmpfs: each SQLite commit is synced to
// the disk several times, and that is not under test.
std::filesystem::path NewFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "tavrel-record-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

PgServer* SharedPgServer(std::string& problem) {
  static PgServer server;
  static bool started = server.Start(kTestSettings);
  if (!server.running() && started) started = server.Start(kTestSettings);
  problem = started ? "" : server.Problem();
  return started ? &server : nullptr;
}

FreshRecord::FreshRecord(Backend backend) : folder_(NewFolder()) {
  if (backend == Backend::Sqlite) {
    const std::string path = (folder_ / "record.db").string();
    opener_ = [path](const ClaimPolicy& policy) {
      return std::make_unique<SqliteRecorder>(path, SqliteRecorder::Access::ReadWrite, policy);
    };
    return;
  }
  if (!PgServer::ProgramFolder()) {
    skip_ = true;
    problem_ = "PostgreSQL is not installed; scripts/install-deps.sh installs it";
    return;
  }
  PgServer* server = SharedPgServer(problem_);
  if (server == nullptr) return;
  static std::atomic<int> databases = 0;
  const std::optional<std::string> connection =
      server->CreateDatabase("record_" + std::to_string(++databases));
  if (!connection) {
    problem_ = server->Problem();
    return;
  }
  connection_ = *connection;
  // One spool for every bench of the test, as the programs of one bench
  // share theirs.
  opener_ = [connection = connection_, spool = folder_ / "pg.spool"](const ClaimPolicy& policy) {
    return std::make_unique<PgRecorder>(connection, policy, spool);
  };
}

FreshRecord::~FreshRecord() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::unique_ptr<ProductionRecorder> FreshRecord::Open(const std::string& bench) const {
  return opener_(ClaimPolicy{.bench = bench});
}

}  // namespace tavrel::testing
