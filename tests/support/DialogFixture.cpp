/*
 * Carries out the fixture's set-up steps, clearing the board's records last so that a test counts
 * only its own transactions.
 */
#include "support/DialogFixture.h"

#include "app/ControlIds.h"
#include "operations/SerialBox.h"

namespace tavrel::testing {

void ShowImageSerial(CTavrelDlg& dialog) {
  dialog.window.SetText(ids::kSnList, ImageSerialAsShown(dialog.codeImage.data(),
                                                         dialog.window.GetText(ids::kModuleType)));
}

void DialogFixture::Insert(sim::SimulatedModule module) {
  board.InsertModule(std::move(module));
  board.ClearRecords();
}

void DialogFixture::SetModuleType(const std::string& type) {
  window.Type(ids::kModuleType, type);
}

void DialogFixture::Connect() {
  // A failed assertion leaves only this function: the records stay uncleared and the calling test
  // goes on.
  ASSERT_TRUE(dialog.ConnectBoard());
  board.ClearRecords();
}

}  // namespace tavrel::testing
