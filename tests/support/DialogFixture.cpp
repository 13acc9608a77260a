#include "support/DialogFixture.h"

#include "app/ControlIds.h"

namespace tavrel::testing {

void DialogFixture::Insert(sim::SimulatedModule module) {
  board.InsertModule(std::move(module));
  board.ClearRecords();
}

void DialogFixture::SetModuleType(const std::string& type) {
  window.Type(ids::kModuleType, type);
}

void DialogFixture::Connect() {
  ASSERT_TRUE(dialog.ConnectBoard());
  board.ClearRecords();
}

}  // namespace tavrel::testing
