#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"

namespace tavrel {

bool CTavrelDlg::DecodeIdentity(const std::uint8_t* block) {
  // All texts are taken before any control is set: setting an edit box runs
  // its handler, which writes into codeImage, and `block` may be codeImage.
  const DecodedIdentity decoded = DecodeFields(block, moduleType);
  switch (decoded.fault) {
    case ChecksumFault::CcBase:
      ShowStatus("CC_BASE(0x3F) 错误");
      return false;
    case ChecksumFault::CcExt:
      ShowStatus("CC_EXT(0x5F) 错误");
      return false;
    case ChecksumFault::Page00:
      ShowStatus("CC_PAGE00(0xDE) 错误");
      return false;
    case ChecksumFault::None:
      break;
  }
  const IdentityTexts& texts = decoded.texts;
  // The module's GBK bytes are shown as characters; each box remembers the
  // bytes behind its text, so that its handler writes them back unchanged.
  const auto showText = [this](int id, const std::string& bytes) {
    window.SetText(id, identityTexts.Show(id, bytes));
  };
  showText(ids::kVendorName, texts.vendorName);
  showText(ids::kVendorPn, texts.vendorPn);
  showText(ids::kVendorRev, texts.vendorRev);
  // The serial-number box only reacts to typing, so this leaves codeImage be.
  showText(ids::kSnList, texts.serialNumber);
  showText(ids::kDate, texts.dateCode);
  window.SetText(ids::kBitRate, texts.bitRate);
  window.SetText(ids::kWavelength, texts.wavelength);
  window.SetText(ids::kLength, texts.length);
  return true;
}

void CTavrelDlg::UpdateChecksums() {
  // A CMIS image keeps its identity on page 00h, behind the lower page.
  if (IsCmisFamily(moduleType)) {
    RecomputeCmisChecksum(codeImage.data());
    return;
  }
  RecomputeChecksums(codeImage.data());
}

}  // namespace tavrel
