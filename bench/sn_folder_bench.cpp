/*
 * Times the listing of a large folder of code files in growing layers: the bare directory scan,
 * the scan with a sorted insert, the dialog's list refresh, and a whole load command started by a
 * click. The first two call the functions directly; the last two drive one dialog, built before
 * the timed loop and kept across its passes. Rates count the folder's files, so the layers compare
 * per file.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LargeSnFolder.h"
#include "app/ControlIds.h"
#include "app/EntryOrder.h"
#include "codefiles/CodeFolder.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/FakeClock.h"
#include "support/FakeWindow.h"

namespace tavrel::testing {
namespace {

constexpr int kFolderFiles = kLargeFolderFiles;

void BM_ScanCodeFolder(benchmark::State& state) {
  const std::string folder = LargeSnFolder().text();
  for (auto _ : state) {
    // ScanCodeFolder appends, so a vector kept across passes would hold every name twice after the
    // second.
    std::vector<std::string> names;
    ScanCodeFolder(folder, names);
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * kFolderFiles);
}
BENCHMARK(BM_ScanCodeFolder)->Unit(benchmark::kMillisecond);

void BM_ScanAndSortAsTheList(benchmark::State& state) {
  const std::string folder = LargeSnFolder().text();
  for (auto _ : state) {
    std::vector<std::string> names;
    ScanCodeFolder(folder, names);
    std::vector<std::string> entries;
    InsertSorted(entries, names);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * kFolderFiles);
}
BENCHMARK(BM_ScanAndSortAsTheList)->Unit(benchmark::kMillisecond);

// The main dialog on the fake window, as the unit tests build it.
using BenchDialog = OpenedDialog<FakeWindow>;

void BM_RefreshSnList(benchmark::State& state) {
  BenchDialog bench;
  bench.dialog.snFolder = LargeSnFolder().text();
  for (auto _ : state) bench.dialog.RefreshSnList();
  // Checked after the last pass, so entries piling up from repeated refreshes would show as well
  // as missing ones.
  if (bench.window.ComboCount(ids::kSnList) != kFolderFiles) state.SkipWithError("list incomplete");
  state.SetItemsProcessed(state.iterations() * kFolderFiles);
}
BENCHMARK(BM_RefreshSnList)->Unit(benchmark::kMillisecond);

// The whole "Load A0 file" command: connect, list, sort, load the first file.
void BM_LoadA0File(benchmark::State& state) {
  BenchDialog bench;
  const std::string picked = LargeSnFolder().File("SN1.bin");
  for (auto _ : state) {
    // Queued inside the loop, one answer per click, as the number of passes is the library's
    // choice.
    bench.window.openAnswers.push_back(FileChoice{picked, 0});
    bench.window.Click(ids::kLoadA0File);
  }
  if (bench.dialog.codeLength != 128) state.SkipWithError("first file not loaded");
  state.SetItemsProcessed(state.iterations() * kFolderFiles);
}
BENCHMARK(BM_LoadA0File)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::testing
