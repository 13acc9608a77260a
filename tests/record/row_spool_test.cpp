#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/RowSpool.h"
#include "support/CodeFiles.h"

namespace tavrel::testing {
namespace {

SpooledRow Row(const std::string& serial) {
  return {"2026-01-02T03:04:05Z",
          "bench-1",
          "machine boot 12 34 tag",
          WrittenModule{"SFP", "/sn/" + serial + ".bin", serial, "PN-1", "4b", "4b"},
          true,
          ""};
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void AppendRaw(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::app) << text;
}

// The serial numbers a drain hands over, storing the first `take` of them.
std::vector<std::string> Drained(RowSpool& spool, std::size_t take, bool& drained) {
  std::vector<std::string> stored;
  std::string problem;
  drained = spool.Drain(
      [&](const SpooledRow& row) {
        if (stored.size() == take) return false;
        stored.push_back(row.module.serialNumber);
        return true;
      },
      problem);
  EXPECT_EQ(problem, "");
  return stored;
}

TEST(RowSpoolTest, RowsComeBackWholeInOrderAndOnlyStoredOnesLeave) {
  TempFolder folder;
  RowSpool spool(folder.path() / "record.db.spool");
  EXPECT_FALSE(spool.HasRows());
  bool drained = false;
  EXPECT_TRUE(Drained(spool, 9, drained).empty());
  EXPECT_TRUE(drained);  // no file: nothing waits

  std::string problem;
  SpooledRow odd = Row("SN\"1\\\n序列号");
  odd.passed = false;
  odd.failure = "A0 码写失败!";
  ASSERT_TRUE(spool.Append(odd, problem)) << problem;
  for (const char* serial : {"SN2", "SN3"}) ASSERT_TRUE(spool.Append(Row(serial), problem));
  EXPECT_TRUE(spool.HasRows());

  // The record takes one row, then stops answering: the rest wait, in order.
  std::vector<SpooledRow> seen;
  ASSERT_FALSE(spool.Drain(
      [&](const SpooledRow& row) {
        seen.push_back(row);
        return seen.size() == 1;
      },
      problem));
  ASSERT_EQ(seen.size(), 2u);
  const SpooledRow& first = seen[0];
  EXPECT_EQ(first.time, odd.time);
  EXPECT_EQ(first.bench, odd.bench);
  EXPECT_EQ(first.program, odd.program);
  EXPECT_EQ(first.module.moduleType, odd.module.moduleType);
  EXPECT_EQ(first.module.codeFile, odd.module.codeFile);
  EXPECT_EQ(first.module.serialNumber, odd.module.serialNumber);
  EXPECT_EQ(first.module.vendorPn, odd.module.vendorPn);
  EXPECT_EQ(first.module.serialKey, odd.module.serialKey);
  EXPECT_EQ(first.module.claimKey, odd.module.claimKey);
  EXPECT_EQ(first.passed, false);
  EXPECT_EQ(first.failure, odd.failure);
  EXPECT_EQ(Drained(spool, 9, drained), (std::vector<std::string>{"SN2", "SN3"}));
  EXPECT_TRUE(drained);
  EXPECT_FALSE(spool.HasRows());
}

TEST(RowSpoolTest, ALineThatIsNoRowIsPutAsideAndTheRowsAroundItAreKept) {
  struct Case {
    const char* name;
    std::string broken;  // written between the first and the second row
  };
  const std::vector<Case> cases = {
      {"cut off by a crash mid-append", R"({"time":"2026-01-02T03:04:05Z","bench":"ben)"},
      {"not a row", "{\"time\": 5}\n"},
      {"no JSON", "garbage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "spool";
    RowSpool spool(path);
    std::string problem;
    ASSERT_TRUE(spool.Append(Row("SN1"), problem));
    AppendRaw(path, c.broken);
    ASSERT_TRUE(spool.Append(Row("SN2"), problem));

    bool drained = false;
    EXPECT_EQ(Drained(spool, 9, drained), (std::vector<std::string>{"SN1", "SN2"}));
    EXPECT_TRUE(drained);
    std::string aside = c.broken;
    if (aside.back() != '\n') aside += '\n';
    EXPECT_EQ(FileText(path.string() + ".bad"), aside);
  }
}

// Programs of one bench append while another drains: the drain replaces the
// file, and no row may go to a file no longer named so, or be stored twice.
TEST(RowSpoolTest, AppendsDuringDrainsAreNeitherLostNorStoredTwice) {
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "spool";
  constexpr int kWriters = 4;
  constexpr int kRows = 50;
  std::mutex mutex;
  std::multiset<std::string> stored;
  std::atomic<int> writing = kWriters;
  std::atomic<bool> failed = false;

  const auto drain = [&] {
    RowSpool spool(path);
    std::string problem;
    return spool.Drain(
        [&](const SpooledRow& row) {
          const std::lock_guard lock(mutex);
          stored.insert(row.module.serialNumber);
          return true;
        },
        problem);
  };
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      RowSpool spool(path);  // each with a file of its own open, as a program has
      for (int i = 0; i < kRows; ++i) {
        std::string problem;
        if (!spool.Append(Row(std::to_string(writer) + "-" + std::to_string(i)), problem)) {
          failed = true;
        }
      }
      --writing;
    });
  }
  threads.emplace_back([&] {
    while (writing > 0) {
      if (!drain()) failed = true;
    }
  });
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(drain());
  EXPECT_FALSE(failed);
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kWriters * kRows));
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), stored.size());
}

// A second operator's program of the bench appends to and drains the files
// the first one made, whatever umask the first ran with.
TEST(RowSpoolTest, ItsFilesAreTheBenchGroupsWhateverTheUmask) {
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "pg-0.spool";
  const mode_t before = ::umask(077);
  RowSpool spool(path);
  std::string problem;
  const bool appended = spool.Append(Row("SN1"), problem) && spool.Append(Row("SN2"), problem);
  AppendRaw(path, "no row\n");
  // One row stored, then the record stops: the spool is made anew.
  std::size_t stored = 0;
  const bool drained = spool.Drain([&](const SpooledRow&) { return ++stored == 1; }, problem);
  ::umask(before);
  ASSERT_TRUE(appended) << problem;
  EXPECT_FALSE(drained);
  for (const std::filesystem::path& file : {path, std::filesystem::path(path.string() + ".bad")}) {
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 0660, 0660u) << file;
  }
}

}  // namespace
}  // namespace tavrel::testing
