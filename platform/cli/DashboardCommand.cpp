/*
 * Serves the production record over HTTP until SIGINT or SIGTERM arrives or the server ends by
 * itself. The listen address and token are settled first, then the record is opened once as a
 * trial, and only then is the port bound and the address printed. The main thread runs the server
 * while a second thread waits for the signals and stops it. Both signals are blocked before either
 * starts, and the old mask is restored on the way out.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/dashboard/DashboardServer.h"

namespace tavrel::cli {
namespace {

constexpr std::size_t kLongestToken = 4096;
constexpr std::size_t kShortestToken = 16;

void AddOptions(CLI::App& command, Options& options) {
  command.add_option("--listen", options.listen,
                     "HOST:PORT to serve on (default 127.0.0.1:8470); an address that is not "
                     "loopback needs --token-file");
  command.add_option("--token-file", options.tokenFile,
                     "a file only its owner may read, holding the secret every request must "
                     "carry (Authorization: Bearer SECRET or ?token=SECRET)");
  command.add_option("--record", options.record,
                     "the record to show in place of the configuration's record_database");
}

// HOST:PORT, [IPv6]:PORT or PORT alone (loopback).
bool SplitListen(const std::string& listen, std::string& host, int& port) {
  // 8470 alone keeps 127.0.0.1. For [::1]:8470 the bracket closes at index 4, giving host ::1 and
  // port text 8470. Otherwise the last colon splits the two. host may already be changed when the
  // result is false.
  std::string portText = listen;
  host = "127.0.0.1";
  if (listen.starts_with("[")) {
    const std::size_t close = listen.find("]:");
    if (close == std::string::npos) return false;
    host = listen.substr(1, close - 1);
    portText = listen.substr(close + 2);
  } else if (const std::size_t colon = listen.rfind(':'); colon != std::string::npos) {
    host = listen.substr(0, colon);
    portText = listen.substr(colon + 1);
  }
  // At most five digits reach std::stoi, so it sees no more than 99999 and cannot throw; the range
  // check then refuses 0 and values above 65535.
  if (host.empty() || portText.empty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(),
                   [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  port = std::stoi(portText);
  return port >= 1 && port <= 65535;
}

// The secret of --token-file: its one line, from a file no one else may
// read; never shown.
std::optional<std::string> ReadToken(const std::string& path, std::string& error) {
  // The checks below look at the open descriptor, not the path, so they hold for the very file
  // that is read even if the path is replaced meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) ::close(fd);
    error = path + ": no such file";
    return std::nullopt;
  }
  // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0 and passes.
  if ((status.st_mode & 077) != 0) {
    ::close(fd);
    error = path + ": group or others may read it; allow its owner only (chmod 600)";
    return std::nullopt;
  }
  // One byte beyond the limit, so that a full buffer shows the file is too long.
  std::string text(kLongestToken + 1, '\0');
  const ssize_t length = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (length < 0 || static_cast<std::size_t>(length) > kLongestToken) {
    error = path + ": cannot be read, or longer than " + std::to_string(kLongestToken) + " bytes";
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(length));
  // A closing line break is not part of the secret. White space left inside is refused below.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
    text.pop_back();
  if (text.size() < kShortestToken ||
      std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isgraph(c) == 0; })) {
    error = path + ": holds no token of at least " + std::to_string(kShortestToken) +
            " printable characters on one line";
    return std::nullopt;
  }
  return text;
}

int Run(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  AppConfig config = context.platform.config;
  if (!options.record.empty()) config.recordDatabase = options.record;

  dashboard::DashboardOptions served;
  if (!SplitListen(options.listen, served.host, served.port)) {
    return reporter.Failure("dashboard", ErrorCode::Usage, {},
                            "--listen " + options.listen + ": give HOST:PORT");
  }
  if (!options.tokenFile.empty()) {
    std::string error;
    const std::optional<std::string> token = ReadToken(options.tokenFile, error);
    if (!token) return reporter.Failure("dashboard", ErrorCode::FileUnreadable, {}, error);
    served.token = *token;
  } else if (!dashboard::IsLoopbackHost(served.host)) {
    // The record names benches, people and serial numbers: only this
    // machine sees it without a secret.
    return reporter.Failure(
        "dashboard", ErrorCode::Usage, {},
        "--listen " + options.listen + " is reachable from other machines: give --token-file too");
  }
  // Opened before the port is bound, so an unusable record ends the command with its own error;
  // this also fills served.where for the messages.
  std::string problem;
  const std::unique_ptr<dashboard::RecordReader> probe =
      dashboard::OpenRecordReader(config, served.where, problem);
  if (!probe) {
    return reporter.Failure("dashboard", ErrorCode::RecordUnavailable, {{"where", served.where}},
                            problem);
  }
  served.takeOver = std::chrono::minutes(config.claimTakeOverMinutes);

  // SIGINT and SIGTERM end the server from a thread of their own: no
  // handler runs inside the server's work.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  sigset_t before;
  // Threads inherit the mask of the thread that starts them, so this must come before the waiter
  // starts. A signal that arrives before sigwait() stays pending instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopping, &before);

  dashboard::DashboardServer server(
      [config] {
        std::string where;
        std::string why;
        return dashboard::OpenRecordReader(config, where, why);
      },
      served);
  if (!server.Bind(problem)) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return reporter.Failure("dashboard", ErrorCode::Failed, {}, problem);
  }
  const std::string host =
      served.host.find(':') != std::string::npos ? "[" + served.host + "]" : served.host;
  const std::string address = "http://" + host + ":" + std::to_string(server.port()) + "/";
  reporter.Success("dashboard", {{"url", address}, {"where", served.where}},
                   "Tavrel dashboard of " + served.where + " on " + address + "\n");
  // RunCli() flushes only after the command returns, which here is when the server ends; a script
  // reading the address needs it now.
  context.platform.out.flush();

  std::atomic<bool> signalled = false;
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopping, &signal);
    // Set before Stop(), so that when Run() returns because of it the flag is already set and no
    // second signal is sent.
    signalled = true;
    server.Stop();
  });
  server.Run();
  // Run() may also end on its own (its socket failed): the waiter is woken
  // by a signal of its own, which ends with it if it was awake already.
  if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
  // The waiter uses server, stopping and signalled by reference, so it must end before they go out
  // of scope.
  waiter.join();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return kExitOk;
}

}  // namespace

const Command kDashboardCommand{
    "dashboard",
    "serve the production record read-only as a web page, a JSON API and Prometheus metrics",
    AddOptions, Run};

}  // namespace tavrel::cli
