#include <algorithm>
#include <array>
#include <optional>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"

namespace tavrel {
namespace {

enum class FieldKind { Text, Number };

struct EditableField {
  FieldSlot slot;
  FieldKind kind;
};

// The edit boxes whose every text change, the program's own included, goes
// into the code image. The serial-number box is not among them: it only
// reacts to typing.
constexpr std::array<int, 6> kEditBoxFields = {ids::kVendorName, ids::kVendorPn, ids::kVendorRev,
                                               ids::kDate,       ids::kBitRate,  ids::kLength};

// A CMIS image has its text fields on page 00h and no bit rate or length
// byte that the boxes could stand for.
std::optional<EditableField> CmisFieldOfControl(int controlId) {
  switch (controlId) {
    case ids::kVendorName:
      return EditableField{kCmisVendorNameField, FieldKind::Text};
    case ids::kVendorPn:
      return EditableField{kCmisVendorPnField, FieldKind::Text};
    case ids::kVendorRev:
      return EditableField{kCmisVendorRevField, FieldKind::Text};
    case ids::kDate:
      return EditableField{kCmisDateCodeField, FieldKind::Text};
    case ids::kSnList:
      return EditableField{kCmisSerialNumberField, FieldKind::Text};
    default:
      return std::nullopt;
  }
}

std::optional<EditableField> FieldOfControl(int controlId, std::string_view moduleType) {
  if (IsCmisFamily(moduleType)) return CmisFieldOfControl(controlId);
  switch (controlId) {
    case ids::kVendorName:
      return EditableField{kVendorNameField, FieldKind::Text};
    case ids::kVendorPn:
      return EditableField{kVendorPnField, FieldKind::Text};
    case ids::kVendorRev:
      return EditableField{VendorRevField(moduleType), FieldKind::Text};
    case ids::kDate:
      return EditableField{kDateCodeField, FieldKind::Text};
    case ids::kBitRate:
      return EditableField{kBitRateField, FieldKind::Number};
    case ids::kLength:
      return EditableField{kLengthField, FieldKind::Number};
    case ids::kSnList:
      return EditableField{kSerialNumberField, FieldKind::Text};
    default:
      return std::nullopt;
  }
}

void WriteFieldFromControl(CTavrelDlg& dialog, int controlId) {
  // The module type decides the revision width, so it must be the box's now.
  dialog.UpdateValuesFromControls();
  const std::optional<EditableField> field = FieldOfControl(controlId, dialog.moduleType);
  if (!field) return;
  const std::string text = dialog.window.GetText(controlId);
  std::uint8_t* block = dialog.codeImage.data();
  if (field->kind == FieldKind::Text) {
    // Only what the operator changed is encoded anew; every other byte of
    // the field stays as the module holds it.
    const std::string bytes = dialog.identityTexts.BytesOf(controlId, text, field->slot.width);
    WriteTextField(block, field->slot.offset, field->slot.width, bytes);
  } else {
    WriteNumberField(block, field->slot.offset, text);
  }
  dialog.UpdateChecksums();
  dialog.ShowHexView(block, 256);
}

}  // namespace

void CTavrelDlg::OnIdentityFieldChange(int controlId) {
  if (std::ranges::find(kEditBoxFields, controlId) == kEditBoxFields.end()) return;
  WriteFieldFromControl(*this, controlId);
}

void CTavrelDlg::OnSerialNumberEdit() {
  WriteFieldFromControl(*this, ids::kSnList);
}

}  // namespace tavrel
