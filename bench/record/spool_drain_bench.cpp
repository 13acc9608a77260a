// How fast the SQLite record stores the rows that waited in its spool: ROWS
// passes of as many serial numbers, spooled while the record was away, then
// drained by the next program (each row in a transaction of its own, with
// its spool entry, the spool rewritten after every batch). The goal: more
// than 40 rows/s, so that a day's rows that waited are in the record within
// minutes of its return.
//
//   tavrel_spool_drain_bench [ROWS] [FOLDER]
//
// FOLDER (default: the system's temporary folder) should be on the disk the
// benches keep their record on; a tmpfs flushes nothing.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/record/RowSpool.h"
#include "platform/record/SqliteRecorder.h"

int main(int argc, char** argv) {
  using namespace tavrel;
  const int rows = argc > 1 ? std::atoi(argv[1]) : 3000;
  const std::filesystem::path base =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  if (rows <= 0) {
    std::fprintf(stderr, "usage: tavrel_spool_drain_bench [ROWS] [FOLDER]\n");
    return 2;
  }
  std::string pattern = (base / "tavrel-drain-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    return 2;
  }
  const std::filesystem::path folder = pattern;
  const std::string path = (folder / "record.sqlite").string();
  const ClaimPolicy policy{.bench = "bench-1"};
  { SqliteRecorder made(path, SqliteRecorder::Access::ReadWrite, policy); }

  RowSpool spool(path + ".spool");
  std::string problem;
  for (int i = 0; i < rows; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "SN%06d", i);
    const WrittenModule module{"SFP", "", serial, "PN-1", "", SerialKeyOfText(serial)};
    if (!spool.Append({"2026-01-02T03:04:05Z", "bench-1", "gone-program", module, true, ""},
                      problem)) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
  }

  SqliteRecorder next(path, SqliteRecorder::Access::ReadWrite, policy);
  const auto start = std::chrono::steady_clock::now();
  const bool drained = next.Claims().has_value() && !spool.HasRows();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto stored = next.Rows();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (!drained || !stored || stored->size() != static_cast<std::size_t>(rows)) {
    std::fprintf(stderr, "the drain did not store every row: %s\n", next.Problem().c_str());
    return 1;
  }
  const double rate = rows / seconds;
  std::printf("%d spooled rows drained into the SQLite record in %s: %.3f s, %.1f rows/s\n", rows,
              base.c_str(), seconds, rate);
  std::printf("goal: more than 40 rows/s: %s\n", rate > 40 ? "met" : "NOT met");
  return rate > 40 ? 0 : 1;
}
