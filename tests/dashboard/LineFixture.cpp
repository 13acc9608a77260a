/*
 * Sets up a production line's record for dashboard tests and serves the dashboard over it.
 * LineRecord fills the record by running the command-line program in this process, one simulated
 * board file and one code folder per bench, or by adding rows directly; it can also take the
 * database away and bring it back. ServedDashboard opens the same record through an AppConfig and
 * runs the server on a thread of its own. Both put things right in their destructors: the database
 * is brought back, and the thread is stopped and joined.
 */
#include "dashboard/LineFixture.h"

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/cli/CliApp.h"
#include "platform/dashboard/RecordReader.h"

namespace tavrel::testing {

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, which lets the kernel choose a free one; getsockname then tells which.
  // Closing the socket gives up the port, so the caller should bind it soon. The result is 0 when
  // no port could be had.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The variable holds for the whole process, and WriteNext runs the program inside it, so those
// runs see this folder as well.
LineRecord::LineRecord(Backend backend) : backend_(backend), record_(backend) {
  // A PostgreSQL record's spool is in the user's data folder.
  dataHome_ = (folder_.path() / "data").string();
  ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
}

LineRecord::~LineRecord() {
  // The PostgreSQL server is shared, so a test that stopped it must not leave it down for the next
  // one.
  BringBack();
}

AppConfig LineRecord::Config(const std::string& bench) const {
  AppConfig config;
  config.recordDatabase = backend_ == Backend::Postgres ? record_.connection()
                                                        : (record_.folder() / "record.db").string();
  config.benchName = bench;
  return config;
}

int LineRecord::WriteNext(const std::string& bench, const std::string& vendorPn) {
  const std::filesystem::path folder = folder_.path() / ("sn-" + bench);
  std::filesystem::create_directories(folder);
  // One code file more for every run: the folder is never used up.
  const int serial = ++nextSerial_[bench];
  // At most ten characters of the bench name are used: the third run of "bench-A" gives
  // "bench-A-0003". Benches need names that differ within those ten, or their serial numbers
  // coincide.
  char name[32];
  std::snprintf(name, sizeof name, "%.10s-%04d", bench.c_str(), serial);
  WriteBytes(folder / (std::string(name) + ".bin"),
             MakeCodeFile(128, CodeFileIdentity{.partNumber = vendorPn, .serialNumber = name}));

  // The path depends only on the bench, so its runs share one board file, the same one LockModule
  // edits.
  const std::string board = "sim:" + (folder_.path() / (bench + ".sim")).string();
  std::ostringstream out;
  std::ostringstream err;
  cli::CliPlatform platform{
      .config = Config(bench), .out = out, .err = err, .openDevice = {}, .listBoards = {}};
  const std::string folderText = folder.string();
  const char* argv[] = {"tavrel-cli", "--board", board.c_str(),
                        "write",      "--next",  folderText.c_str()};
  return cli::RunCli(static_cast<int>(std::size(argv)), argv, platform);
}

void LineRecord::LockModule(const std::string& bench) {
  const std::filesystem::path sim = folder_.path() / (bench + ".sim");
  // The file is read whole and closed before the same path is opened for writing, which empties
  // it. It must already exist with a password line: without a match the text goes back unchanged.
  // The pattern stops at the line's end, so the other settings survive.
  std::ifstream in(sim);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const std::string locked =
      std::regex_replace(text.str(), std::regex("password = [^\\n]*"), "password = 5A5A5A5A");
  std::ofstream(sim) << locked;
}

void LineRecord::AddRow(const std::string& bench, const std::string& vendorPn, bool passed,
                        const std::string& failure) {
  const std::unique_ptr<ProductionRecorder> recorder = record_.Open(bench);
  // The key with "/rows" keeps a separate count, so added rows do not use up WriteNext's numbers.
  // A failed row is stored with an empty serial number.
  const std::string serial = "ROW" + std::to_string(++nextSerial_[bench + "/rows"]);
  WrittenModule module{"SFP", "", passed ? serial : "", vendorPn};
  module.jobMs = 1500;
  module.board = "/dev/hidraw-test";
  EXPECT_TRUE(recorder->Add(module, passed, failure).kept()) << recorder->Problem();
}

std::map<std::string, LineRecord::Counts> LineRecord::CountsByBench() const {
  std::map<std::string, Counts> counts;
  const std::unique_ptr<ProductionRecorder> recorder = record_.Open("counter");
  const auto rows = recorder->Rows();
  EXPECT_TRUE(rows.has_value()) << recorder->Problem();
  // The expectation above does not end the function, so the empty result must be turned away
  // before it is dereferenced.
  if (!rows) return counts;
  // Looking up a host creates its entry with zeros: two passes and one failure end as 2 and 1. A
  // bench without rows has no entry.
  for (const RecordRow& row : *rows)
    ++(row.passed ? counts[row.host].passed : counts[row.host].failed);
  return counts;
}

void LineRecord::TakeAway() {
  if (backend_ == Backend::Sqlite) {
    const std::filesystem::path db = record_.folder() / "record.db";
    // Renaming within the folder keeps the contents for BringBack.
    std::filesystem::rename(db, record_.folder() / "away.db");
    return;
  }
  std::string why;
  if (PgServer* server = SharedPgServer(why)) server->Stop();
}

void LineRecord::BringBack() {
  if (backend_ == Backend::Sqlite) {
    std::error_code error;
    // Nothing happens when the file was not taken away, so a second call, or the destructor's,
    // does no harm. A record.db made in the meantime is replaced by the one moved back.
    if (std::filesystem::exists(record_.folder() / "away.db", error)) {
      std::filesystem::rename(record_.folder() / "away.db", record_.folder() / "record.db");
    }
    return;
  }
  if (record_.skip()) return;
  std::string why;
  SharedPgServer(why);  // started again when it is not running
}

ServedDashboard::ServedDashboard(const AppConfig& config, const std::string& token) {
  dashboard::DashboardOptions options;
  options.port = 0;
  options.token = token;
  std::string problem;
  // This reader is dropped at once; opening it fills options.where and shows early whether the
  // record can be read.
  EXPECT_NE(dashboard::OpenRecordReader(config, options.where, problem), nullptr) << problem;
  // The callback keeps its own copy of the configuration, because it is used after the
  // constructor's argument may be gone.
  server_ = std::make_unique<dashboard::DashboardServer>(
      [config] {
        std::string where;
        std::string why;
        return dashboard::OpenRecordReader(config, where, why);
      },
      options);
  // Binding comes before the thread starts, so the port the system chose for 0 is known when the
  // constructor returns.
  EXPECT_TRUE(server_->Bind(problem)) << problem;
  port_ = server_->port();
  thread_ = std::thread([this] { server_->Run(); });
}

ServedDashboard::~ServedDashboard() {
  // Run must be told to end first, or join would wait for it forever.
  server_->Stop();
  thread_.join();
}

std::string ServedDashboard::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tavrel::testing
