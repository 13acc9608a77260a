// The dashboard's goals, measured:
//   /api/summary of 8 hours over a record of 1 000 000 rows: median <= 100 ms,
//   of 7 days <= 500 ms, on SQLite and on PostgreSQL;
//   50 clients polling every 2 s: p99 <= 250 ms, resident memory flat;
//   the page's first load <= 300 KB besides Chart.js.
// tavrel_dashboard_bench [ROWS] [POLL_SECONDS]  (1000000 and 60 by default;
// the goal's soak is 600 s).
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dashboard/DashboardServer.h"
#include "platform/dashboard/LineQueries.h"
#include "platform/record/PgRecorder.h"
#include "platform/record/SqliteRecorder.h"
#include "record/PgServer.h"

namespace {

using namespace tavrel;
using namespace tavrel::dashboard;
using Steady = std::chrono::steady_clock;

constexpr int kBenches = 8;
// The rows reach back this far: a line of 8 benches at about 15 modules an
// hour each fills a million rows in a year.
constexpr int kDaysBack = 365;
// Each text is a format for RowMaker::Failure, which passes exactly one int; a text without a
// conversion ignores it.
const char* const kFailures[] = {"A0 码写失败! 地址 0x%02X", "校验错误 at %d", "模块无应答",
                                 "read back %d bytes differ"};

double Ms(Steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy and picks the value at share times the count, rounded down and capped at the
// last index. With 15 values, 0.5 gives index 7, the median, and 1.0 gives 15, capped to 14, the
// maximum. No values give 0.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

// The second number in statm is the resident size in pages; with 4096-byte pages each counts 4 KB.
// If the file cannot be read the result is 0.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Row i: spread evenly over kDaysBack up to now, bench by bench; one in ten
// fails.
struct RowMaker {
  // Time divides by this, so it must not be 0 when a row is made; the fill loops make no row in
  // that case.
  std::int64_t rows;
  // Taken once per maker, so all rows of a fill count back from the same moment and times never
  // decrease as i grows.
  Clock::time_point now = Clock::now();
  std::string Time(std::int64_t i) const {
    // With 1000000 rows, row 0 lies 31536000 s back (365 days), row 500000 half of that, and the
    // last row 31 s after the fraction is cut.
    const auto back = std::chrono::seconds(static_cast<std::int64_t>(
        (static_cast<double>(rows - i) / static_cast<double>(rows)) * kDaysBack * 86400.0));
    return IsoUtc(now - back);
  }
  std::string Bench(std::int64_t i) const { return "bench-" + std::to_string(i % kBenches + 1); }
  bool Passed(std::int64_t i) const { return i % 10 != 0; }
  std::string Failure(std::int64_t i) const {
    if (Passed(i)) return "";
    char text[96];
    // Failing rows are the multiples of ten, so i / 10 steps through the four texts in turn: row
    // 30 takes index 3 and reads "read back 30 bytes differ".
    std::snprintf(text, sizeof text, kFailures[(i / 10) % 4], static_cast<int>(i % 200));
    return text;
  }
  std::string Serial(std::int64_t i) const { return "SN" + std::to_string(i); }
  // Scatters the times over 2500 to 8499 ms yet repeats them exactly in every run: row 1 gives
  // 2500 + 1919 = 4419.
  std::int64_t JobMs(std::int64_t i) const { return 2500 + (i * 7919) % 6000; }
};

// Lets the recorder create the table, then writes past it through a raw connection with one
// prepared statement, which is far quicker than recording row by row.
void FillSqlite(const std::string& path, std::int64_t rows) {
  { SqliteRecorder make(path); }  // the layout, as a bench makes it
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Parameter 6 appears twice, so one bind fills both serial_key and claim_key.
  sqlite3_prepare_v2(db,
                     "INSERT INTO modules (time, host, module_type, code_file, serial_number,"
                     " vendor_pn, result, failure, serial_key, repeat, job_ms, board,"
                     " program_version, os_user, claim_key)"
                     " VALUES (?1, ?2, 'SFP', '', ?3, 'SFP-10G-LR', ?4, ?5, ?6, 0, ?7,"
                     " '/dev/hidraw0', '1.0', 'op', ?6);",
                     -1, &insert, nullptr);
  const RowMaker maker{rows};
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::string time = maker.Time(i), bench = maker.Bench(i), serial = maker.Serial(i),
                      failure = maker.Failure(i);
    sqlite3_bind_text(insert, 1, time.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, bench.c_str(), -1, SQLITE_TRANSIENT);
    // A failed row has an empty serial_number but keeps its serial in serial_key.
    sqlite3_bind_text(insert, 3, maker.Passed(i) ? serial.c_str() : "", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, maker.Passed(i) ? "pass" : "fail", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, failure.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, serial.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 7, maker.JobMs(i));
    sqlite3_step(insert);
    // A stepped statement must be reset before it takes new values; the bindings stay until
    // overwritten, so each round binds all seven.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  // ANALYZE gathers the statistics that the query planner uses, so it has to follow the fill.
  sqlite3_exec(db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Streams the rows through a single COPY and returns whether the server accepted them; the caller
// measures only on true.
bool FillPostgres(const std::string& connection, std::int64_t rows) {
  { PgRecorder make(connection); }
  PGconn* conn = PQconnectdb(connection.c_str());
  if (PQstatus(conn) != CONNECTION_OK) return false;
  const RowMaker maker{rows};
  // One COPY of every row.
  PGresult* begin = PQexec(conn,
                           "COPY modules (time, host, module_type, code_file, serial_number,"
                           " vendor_pn, result, failure, entry, serial_key, repeat, job_ms,"
                           " board, program_version, os_user, claim_key) FROM STDIN");
  PQclear(begin);
  std::string chunk;
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::string serial = maker.Serial(i);
    // COPY's text form: tabs part the columns, a newline ends the row, and the order must match
    // the column list above. The made values hold no tab, newline or backslash, so nothing is
    // escaped. Two tabs in a row mean an empty string, not NULL.
    chunk += maker.Time(i) + "\t" + maker.Bench(i) + "\tSFP\t\t" +
             (maker.Passed(i) ? serial : std::string()) + "\tSFP-10G-LR\t" +
             (maker.Passed(i) ? "pass" : "fail") + "\t" + maker.Failure(i) + "\tbench " +
             std::to_string(i) + "\t" + serial + "\t0\t" + std::to_string(maker.JobMs(i)) +
             "\t/dev/hidraw0\t1.0\top\t" + serial + "\n";
    // Sending about 1 MB at a time bounds the buffer and spares a library call per row.
    if (chunk.size() > (1 << 20)) {
      PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size()));
      chunk.clear();
    }
  }
  PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size()));
  // A null message ends the COPY normally; a text here would make it fail.
  PQputCopyEnd(conn, nullptr);
  // The outcome of the whole COPY, including a row the server refused, is known only now.
  PGresult* done = PQgetResult(conn);
  const bool ok = PQresultStatus(done) == PGRES_COMMAND_OK;
  if (!ok) std::fprintf(stderr, "COPY: %s\n", PQerrorMessage(conn));
  PQclear(done);
  PQclear(PQexec(conn, "VACUUM ANALYZE modules"));
  PQfinish(conn);
  return ok;
}

// Times 15 reads for each span, the second being 168 hours, and prints median and maximum beside
// the goal. It calls ReadSummary directly, so no HTTP cost is included.
void MeasureSummary(const char* name, RecordReader& reader) {
  for (const int hours : {8, 24 * 7}) {
    std::vector<double> times;
    for (int run = 0; run < 15; ++run) {
      const auto start = Steady::now();
      // Taken anew for each run, so the span always ends at the present.
      const auto now = Clock::now();
      const auto summary =
          ReadSummary(reader, {now - std::chrono::hours(hours), now}, "", std::chrono::minutes(10));
      times.push_back(Ms(Steady::now() - start));
      // One failed read ends the measurement of this database, the longer span included.
      if (!summary) {
        std::printf("%s: %s\n", name, reader.Problem().c_str());
        return;
      }
    }
    std::printf("%-10s /api/summary %3d h: median %7.1f ms, max %7.1f ms (goal %d ms)\n", name,
                hours, Percentile(times, 0.5), Percentile(times, 1.0), hours == 8 ? 100 : 500);
  }
}

// Runs the server and its 50 clients in this one process, so the resident memory printed at the
// end covers both sides.
void MeasurePolling(const AppConfig& config, int seconds) {
  DashboardOptions options;
  // Port 0 asks the system for a free port; the clients take the real one from server.port() after
  // Bind.
  options.port = 0;
  DashboardServer server(
      [config] {
        std::string where, why;
        return OpenRecordReader(config, where, why);
      },
      options);
  std::string problem;
  if (!server.Bind(problem)) {
    std::printf("%s\n", problem.c_str());
    return;
  }
  // Run keeps its thread until Stop is called, so it gets one of its own.
  std::thread serving([&] { server.Run(); });
  httplib::Client page("127.0.0.1", server.port());
  std::size_t firstLoad = 0;
  for (const char* path :
       {"/", "/dashboard.js", "/dashboard.css", "/api/summary?hours=8", "/api/rows?limit=50"}) {
    const auto answer = page.Get(path);
    // Counts body bytes only; a request without an answer adds 0.
    firstLoad += answer ? answer->body.size() : 0;
  }
  std::printf("first load besides Chart.js: %.1f KB (goal 300 KB)\n", firstLoad / 1024.0);

  std::atomic<bool> stop = false;
  std::mutex mutex;
  std::vector<double> latencies;
  // The first sample is taken before any client starts, as the baseline for the later ones.
  std::vector<long> resident{ResidentKb()};
  std::vector<std::thread> clients;
  for (int c = 0; c < 50; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", server.port());
      // Client 0 starts at once and client 49 after 1960 ms, so the polls do not arrive in one
      // burst.
      std::this_thread::sleep_for(std::chrono::milliseconds(40 * c));  // spread over the 2 s
      while (!stop) {
        const auto tick = Steady::now();
        for (const char* path : {"/api/summary?hours=8", "/api/rows?after=999999999"}) {
          const auto start = Steady::now();
          const auto answer = client.Get(path);
          const double ms = Ms(Steady::now() - start);
          // Locked only after the time is taken, so waiting for other clients does not count as
          // latency.
          std::lock_guard lock(mutex);
          // A failed request counts as a huge latency, so that failures raise the percentiles
          // instead of vanishing from them.
          latencies.push_back(answer && answer->status == 200 ? ms : 1e9);
        }
        // Measured from the round's start, so the requests' own time is part of the 2 s; a round
        // that takes longer is followed by the next at once.
        std::this_thread::sleep_until(tick + std::chrono::seconds(2));
      }
    });
  }
  // Runs in whole steps of 10 s: 60 gives six samples, 65 gives seven and lasts 70 s.
  for (int s = 0; s < seconds; s += 10) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    resident.push_back(ResidentKb());
  }
  // Clients notice this after their current round and sleep. Joining them first keeps the server
  // up for their last requests and lets the latencies be read below without the lock.
  stop = true;
  for (std::thread& client : clients) client.join();
  server.Stop();
  serving.join();
  std::printf(
      "50 clients every 2 s for %d s: %zu requests, p50 %.1f ms, p99 %.1f ms (goal 250 ms)\n",
      seconds, latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99));
  std::printf("resident memory, KB, every 10 s:");
  for (const long kb : resident) std::printf(" %ld", kb);
  std::printf("\n");
}

}  // namespace

// Fills and measures SQLite, then does the same for PostgreSQL where its programs are found and
// start, and polls SQLite last. All data lives in one temporary folder.
int main(int argc, char** argv) {
  const std::int64_t rows = argc > 1 ? std::stoll(argv[1]) : 1000000;
  const int seconds = argc > 2 ? std::stoi(argv[2]) : 60;
  // The process number keeps runs side by side out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tavrel-dashboard-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  AppConfig sqlite;
  sqlite.recordDatabase = (folder / "record.db").string();
  auto start = Steady::now();
  FillSqlite(sqlite.recordDatabase, rows);
  std::printf("SQLite: %lld rows filled in %.1f s\n", static_cast<long long>(rows),
              Ms(Steady::now() - start) / 1000);
  std::string where, problem;
  if (auto reader = OpenRecordReader(sqlite, where, problem)) MeasureSummary("SQLite", *reader);

  tavrel::testing::PgServer pg(folder);
  if (tavrel::testing::PgServer::ProgramFolder() && pg.Start()) {
    const auto connection = pg.CreateDatabase("bench");
    AppConfig postgres;
    // Stays empty when no database was created; the test of connection below then skips its use.
    postgres.recordDatabase = connection.value_or("");
    start = Steady::now();
    if (connection && FillPostgres(*connection, rows)) {
      std::printf("PostgreSQL: %lld rows filled in %.1f s\n", static_cast<long long>(rows),
                  Ms(Steady::now() - start) / 1000);
      if (auto reader = OpenRecordReader(postgres, where, problem)) {
        MeasureSummary("PostgreSQL", *reader);
      }
      MeasurePolling(postgres, seconds);
    }
  } else {
    std::printf("PostgreSQL: not measured: %s\n", pg.Problem().c_str());
  }
  std::printf("SQLite polling:\n");
  MeasurePolling(sqlite, seconds);
  std::error_code error;
  // With an error code passed in, a failed removal does not throw and the run still ends with 0.
  std::filesystem::remove_all(folder, error);
  return 0;
}
