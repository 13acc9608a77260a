#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "LargeSnFolder.h"
#include "app/ControlIds.h"
#include "platform/qt/QtMainWindow.h"
#include "support/DialogFixture.h"

namespace tavrel::testing {
namespace {

// The real window's SN list: listing the folder and filling the sorted Qt
// drop-down, as "Load A0 file" does.
using QtBenchDialog = OpenedDialog<QtMainWindow>;

void BM_QtRefreshSnList(benchmark::State& state) {
  QtBenchDialog bench;
  bench.dialog.snFolder = LargeSnFolder().text();
  for (auto _ : state) bench.dialog.RefreshSnList();
  if (bench.window.ComboCount(ids::kSnList) != kLargeFolderFiles) {
    state.SkipWithError("list incomplete");
  }
  state.SetItemsProcessed(state.iterations() * kLargeFolderFiles);
}
BENCHMARK(BM_QtRefreshSnList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::testing

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
