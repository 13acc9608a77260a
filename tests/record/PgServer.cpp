/*
 * Runs a throwaway PostgreSQL server as a child process and hands out connection strings to it.
 * Start() makes the cluster with initdb if there is none yet, launches postgres on it and polls
 * until the server answers; CreateDatabase() needs that running server. Both programs go through
 * the same fork-and-exec helper, so the data folder belongs to the user the server later runs as.
 * A positive server_ means there is a child still to be reaped, and failures leave their reason in
 * problem_.
 */
#include "record/PgServer.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tavrel::testing {
namespace {

constexpr const char* kUser = "tavrel";
// Only names the socket file, since TCP is switched off: servers in different folders can share
// the number without clashing.
constexpr const char* kPort = "5432";

// The server refuses to run as root; the package's own user is there for it.
std::optional<passwd> ServerUser() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* user = getpwnam("postgres");
  if (user == nullptr) return std::nullopt;
  // Copies the struct out of getpwnam's static storage. Its string pointers still point there, so
  // only the numeric ids should be relied on later.
  return *user;
}

// Runs `program` with `arguments` in a child, as the server's user when the
// test runs as root, its output into `log`. The child dies with this
// process's thread, so no server outlives the test run.
pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& log) {
  const std::optional<passwd> user = ServerUser();
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return child;

  // Groups and gid go first: once setuid has given up root, the process may no longer change them.
  if (user &&
      (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) {
    _exit(126);
  }
  // After the change of user, which would clear it.
  prctl(PR_SET_PDEATHSIG, SIGINT);
  // If the parent died before prctl took effect, no signal would ever come; a changed parent pid
  // reveals that.
  if (getppid() != parent) _exit(126);
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (output >= 0) {
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close(output);
  }
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(name.c_str(), argv.data());
  _exit(127);
}

// Folds both endings into one number: an exit code as it is, a signal as 128 plus its number, so
// SIGKILL (9) gives 137.
int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

PgServer::~PgServer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

std::optional<std::filesystem::path> PgServer::ProgramFolder() {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // With the error_code overload a missing directory yields an empty loop instead of an exception,
  // and so nullopt below.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
      found.push_back(entry.path() / "bin");
    }
  }
  if (found.empty()) return std::nullopt;
  // Versions are whole numbers: the longest name, then the greatest.
  return *std::max_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // The parent of ".../16/bin" is named "16". Comparing length first puts "9" below "16", which
    // plain text order would not.
    const std::string x = a.parent_path().filename();
    const std::string y = b.parent_path().filename();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
}

std::string PgServer::LogTail(const std::filesystem::path& log) const {
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

bool PgServer::MakeCluster() {
  const std::optional<std::filesystem::path> programs = ProgramFolder();
  if (!programs) {
    problem_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
    return false;
  }
  programs_ = *programs;
  // mkdtemp replaces the X's in place and makes the folder accessible to its owner only, hence the
  // chown below when the server runs as another user.
  std::string pattern = (base_ / "tavrel-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    problem_ = "cannot make a temporary folder";
    return false;
  }
  folder_ = pattern;
  if (const std::optional<passwd> user = ServerUser()) {
    if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      problem_ = "cannot give " + folder_.string() + " to the server's user";
      return false;
    }
  } else if (geteuid() == 0) {
    problem_ = "running as root and there is no user \"postgres\" to run the server as";
    return false;
  }
  const std::filesystem::path log = folder_ / "initdb.log";
  const int code = WaitFor(Spawn(programs_ / "initdb",
                                 {"-D", (folder_ / "data").string(), "-U", kUser, "-A", "trust",
                                  "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                                 log));
  if (code != 0) {
    problem_ = "initdb failed (" + std::to_string(code) + "):\n" + LogTail(log);
    return false;
  }
  return true;
}

bool PgServer::Start(const std::vector<std::string>& settings) {
  // A running server keeps its settings; new ones take effect only after Stop().
  if (running()) return true;
  if (folder_.empty() && !MakeCluster()) return false;
  std::vector<std::string> arguments{"-D", (folder_ / "data").string(), "-k", folder_.string(),
                                     "-c", "listen_addresses=",         "-p", kPort};
  for (const std::string& setting : settings) {
    arguments.push_back("-c");
    arguments.push_back(setting);
  }
  const std::filesystem::path log = folder_ / "server.log";
  server_ = Spawn(programs_ / "postgres", arguments, log);
  const std::string probe = ConnectionString("postgres");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PQping(probe.c_str()) != PQPING_OK) {
    int status = 0;
    if (waitpid(server_, &status, WNOHANG) == server_ ||
        std::chrono::steady_clock::now() > deadline) {
      // If the call above already reaped an exited server, this one returns -1, not 0. Only a
      // server still alive at the deadline is killed and waited for.
      if (waitpid(server_, &status, WNOHANG) == 0) {
        kill(server_, SIGQUIT);
        WaitFor(server_);
      }
      server_ = -1;
      problem_ = "the PostgreSQL server did not start:\n" + LogTail(log);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PgServer::Stop() {
  if (!running()) return;
  kill(server_, SIGINT);
  WaitFor(server_);
  server_ = -1;
}

std::string PgServer::ConnectionString(const std::string& database) const {
  return "host=" + folder_.string() + " port=" + kPort + " user=" + kUser + " dbname=" + database;
}

std::optional<std::string> PgServer::CreateDatabase(const std::string& name) {
  PGconn* conn = PQconnectdb(ConnectionString("postgres").c_str());
  // The name goes in unquoted, so it must be a plain identifier, in lower case because the server
  // folds it, such as record_1.
  PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
  // A failed connection ends here too: PQexec then returns null, whose status is a fatal error.
  // The message must be read before PQfinish frees the connection.
  const bool created = PQresultStatus(result) == PGRES_COMMAND_OK;
  if (!created) problem_ = "cannot create database " + name + ": " + PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!created) return std::nullopt;
  return ConnectionString(name);
}

}  // namespace tavrel::testing
