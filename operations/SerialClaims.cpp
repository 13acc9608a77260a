#include "operations/SerialClaims.h"

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "operations/ProductionRecord.h"

namespace tavrel {
namespace {

// Passes over the selected entry: the next one is loaded, or past the last
// none stays selected, which is the folder used up.
void PassOverSnEntry(CTavrelDlg& dialog) {
  MainWindow& window = dialog.window;
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  if (selected < window.ComboCount(ids::kSnList) - 1) {
    window.ComboSelect(ids::kSnList, selected + 1);
    dialog.SelectSnEntry();
  } else {
    window.ComboSelect(ids::kSnList, -1);
  }
}

// Whether the entry's serial number is one to keep unique: a folder of one
// file holds a code common to many modules.
bool ClaimsSerials(CTavrelDlg& dialog) {
  return dialog.recorder != nullptr && dialog.window.ComboCount(ids::kSnList) > 1;
}

}  // namespace

ModuleClaim ClaimSerialForModule(CTavrelDlg& dialog, bool writesImage) {
  if (!writesImage) return {};
  for (;;) {
    if (dialog.SnFolderUsedUp()) return {ClaimVerdict::FolderUsedUp, ""};
    if (!ClaimsSerials(dialog)) return {};
    const std::string serial = ImageSerialNumber(dialog.codeImage.data());
    if (serial.empty()) return {};
    const ClaimResult claim = dialog.recorder->Claim(serial);
    switch (claim.outcome) {
      case ClaimOutcome::Claimed:
        return {ClaimVerdict::Write, serial};
      case ClaimOutcome::Unavailable:
        // Without claims nothing keeps the serial numbers unique, unless the
        // installation has chosen to go on regardless.
        return {dialog.config.writeWithoutRecord ? ClaimVerdict::WriteUnclaimed
                                                 : ClaimVerdict::RecordAway,
                ""};
      case ClaimOutcome::AlreadyWritten:
      case ClaimOutcome::HeldByAnotherBench:
        dialog.ShowStatus(SkippedSerialText(serial, claim));
        PassOverSnEntry(dialog);
        break;
    }
  }
}

void SettleClaim(CTavrelDlg& dialog, const ModuleClaim& claim, bool passed) {
  if (passed || claim.serialNumber.empty() || dialog.recorder == nullptr) return;
  // When the record is away the claim stays; this program claims the same
  // entry again at its next module, and others take it after the take-over
  // time.
  dialog.recorder->Release(claim.serialNumber);
}

}  // namespace tavrel
