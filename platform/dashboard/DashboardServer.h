#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dashboard/RecordReader.h"

namespace httplib {
class Server;
}

namespace tavrel::dashboard {

// Where Debian's libjs-chart.js installs the one script library the page
// uses.
inline constexpr const char* kChartJsPath = "/usr/share/javascript/chart.js/chart.min.js";

struct DashboardOptions {
  std::string host = "127.0.0.1";
  int port = 8470;  // 0: any free port (tests)
  // The secret every request must carry when not empty.
  std::string token = {};
  // Where the record is, as the page may show it (no password).
  std::string where = {};
  std::chrono::seconds takeOver = std::chrono::minutes(10);
  std::string chartJsPath = kChartJsPath;
};

// Opens a reader of the record; called once per thread that serves.
using ReaderOpener = std::function<std::unique_ptr<RecordReader>()>;

// The dashboard over HTTP: the page, its script and style, Chart.js, the
// JSON API and the metrics, read-only. The HTTP layer is cpp-httplib's; this
// adds the routes, the token, the limits and the headers every answer
// carries.
class DashboardServer {
 public:
  DashboardServer(ReaderOpener open, DashboardOptions options);
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Binds the address; false with why.
  bool Bind(std::string& problem);
  // The port bound.
  int port() const { return port_; }
  // Serves until Stop(); from any thread.
  void Run();
  void Stop();

 private:
  struct Pooled;
  // A reader of the pool, returned when the request is done.
  std::unique_ptr<RecordReader> TakeReader();
  void GiveBack(std::unique_ptr<RecordReader> reader);
  // Notes whether the record answered: when it stopped, and why.
  void NoteRecord(bool up, const std::string& problem);

  ReaderOpener open_;
  DashboardOptions options_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<RecordReader>> readers_;
  std::optional<std::chrono::system_clock::time_point> downSince_;
  std::string problem_;
};

// Whether two secrets are equal, in time that depends on their lengths only.
bool SameSecret(const std::string& given, const std::string& secret);

// Whether a listen host is this machine's own (loopback) address.
bool IsLoopbackHost(const std::string& host);

}  // namespace tavrel::dashboard
