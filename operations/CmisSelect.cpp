#include "app/CTavrelDlg.h"
#include "memory/CmisIdentity.h"
#include "memory/ModuleType.h"
#include "operations/ChunkedRead.h"

namespace tavrel {
namespace {

// Bank 0 holds the lanes of a module with eight lanes or fewer; the bank
// byte is written and read back, guarded, as the page byte is.
bool SelectBankZeroConfirmed(CTavrelDlg& dialog) {
  const std::uint8_t bank = 0;
  if (!dialog.BusWrite(&bank, 1, kDeviceA0, kCmisBankSelectOffset)) return false;
  return ReadsAs(dialog, kDeviceA0, kCmisBankSelectOffset, bank);
}

}  // namespace

bool SelectPageForType(CTavrelDlg& dialog, std::string_view moduleType, std::uint8_t page) {
  if (IsCmisFamily(moduleType) && !SelectBankZeroConfirmed(dialog)) return false;
  return SelectPageConfirmed(dialog, kDeviceA0, page);
}

}  // namespace tavrel
