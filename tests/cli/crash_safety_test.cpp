// What the programs write survives the process being killed at any moment:
// a code file is the old one or the whole new one, and the production record
// holds whole rows only. A child process writes in a loop and is killed with
// SIGKILL after a varying delay; the parent then looks at what is on disk.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codefiles/AtomicCodeFile.h"
#include "platform/record/SqliteRecorder.h"
#include "support/CodeFiles.h"

namespace tavrel {
namespace {

using testing::TempFolder;

constexpr int kKills = 25;

// Runs `work` in a child until it is killed after `delay`.
template <class Work>
void RunAndKill(std::chrono::microseconds delay, Work work) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    work();
    std::_Exit(0);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CrashSafetyTest, ACodeFileIsTheOldOrTheWholeNewOneWheneverTheWriterDies) {
  TempFolder folder;
  const std::string path = folder.File("SN1.bin");
  const std::vector<std::uint8_t> older(384, 0x11);
  const std::vector<std::uint8_t> newer(512, 0x22);
  ASSERT_TRUE(WriteCodeFileAtomically(path, older));
  std::mt19937 random(7);
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    RunAndKill(std::chrono::microseconds(random() % 3000), [&] {
      for (;;) {
        WriteCodeFileAtomically(path, newer);
        WriteCodeFileAtomically(path, older);
      }
    });
    const std::vector<std::uint8_t> onDisk = FileBytes(path);
    EXPECT_TRUE(onDisk == older || onDisk == newer) << onDisk.size() << " bytes";
  }
}

TEST(CrashSafetyTest, TheRecordHoldsWholeRowsWheneverTheWriterDies) {
  TempFolder folder;
  const std::string database = folder.File("record.sqlite");
  { SqliteRecorder(database).Add({"SFP", "/sn/SN0.bin", "SN0", "PN-SN0"}, true, ""); }
  std::mt19937 random(11);
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    RunAndKill(std::chrono::microseconds(random() % 20000), [&] {
      SqliteRecorder record(database);
      for (int row = 1;; ++row) {
        const std::string serial = "SN" + std::to_string(row);
        record.Add({"SFP", "/sn/" + serial + ".bin", serial, "PN-" + serial}, row % 2 == 0,
                   row % 2 == 0 ? "" : "A0 write err!");
      }
    });
    SqliteRecorder reader(database, SqliteRecorder::Access::ReadOnly);
    const auto rows = reader.Rows();
    ASSERT_TRUE(rows.has_value()) << reader.Problem();
    for (const RecordRow& row : *rows) {
      EXPECT_EQ(row.module.codeFile, "/sn/" + row.module.serialNumber + ".bin");
      EXPECT_EQ(row.module.vendorPn, "PN-" + row.module.serialNumber);
      EXPECT_FALSE(row.time.empty());
      EXPECT_EQ(row.failure.empty(), row.passed);
    }
  }
}

}  // namespace
}  // namespace tavrel
