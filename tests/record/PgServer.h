#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::testing {

// A PostgreSQL server of Debian's postgresql package, made for one test run:
// its cluster in a fresh temporary folder, reached only through a Unix socket
// in that folder. A test program run as root (as CI runs it) starts it as the
// package's unprivileged user "postgres", since the server refuses root. It
// goes when the object goes, and with the program that started it, however
// that ends.
class PgServer {
 public:
  // The cluster goes into a new folder under `base`.
  explicit PgServer(std::filesystem::path base = std::filesystem::temp_directory_path())
      : base_(std::move(base)) {}
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // The package's programs (initdb, postgres), the newest version installed;
  // nullopt when the package is not installed.
  static std::optional<std::filesystem::path> ProgramFolder();

  // Makes the cluster on the first call, then starts the server with these
  // "name=value" settings and waits until it answers. False when it does
  // not; Problem() then says why, with the server's log.
  bool Start(const std::vector<std::string>& settings = {});
  // Fast shutdown: connections end, the cluster stays for the next Start().
  void Stop();
  bool running() const { return server_ > 0; }

  // Creates a database; its connection string (no password: the cluster
  // trusts its socket).
  std::optional<std::string> CreateDatabase(const std::string& name);
  std::string ConnectionString(const std::string& database) const;

  const std::string& Problem() const { return problem_; }

 private:
  bool MakeCluster();
  std::string LogTail(const std::filesystem::path& log) const;

  std::filesystem::path base_;
  std::filesystem::path programs_;
  std::filesystem::path folder_;
  pid_t server_ = -1;
  std::string problem_;
};

}  // namespace tavrel::testing
