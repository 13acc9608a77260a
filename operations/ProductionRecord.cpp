#include "operations/ProductionRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "codefiles/SnEntry.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/IdentityText.h"

namespace tavrel {
namespace {

// A text field of the image as the identity boxes show it, whether or not
// the checksums hold: the record keeps what was written.
std::string ShownField(const std::uint8_t* block, FieldSlot field) {
  return ShownText(PiecesOfBytes(DisplayText(block, field.offset, field.width)));
}

// A CMIS image starts with its lower page, whose first byte names the
// family; its identity lies on page 00h behind it.
bool IsCmisImage(const std::uint8_t* image) {
  return IsCmisIdentifier(image[0]);
}

std::string HexKey(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    key += kDigits[value >> 4];
    key += kDigits[value & 0x0F];
  }
  return key;
}

}  // namespace

std::string ImageSerialNumber(const std::uint8_t* image) {
  return ShownField(image, IsCmisImage(image) ? kCmisSerialNumberField : kSerialNumberField);
}

SerialId ImageSerial(const std::uint8_t* image) {
  const FieldSlot field = IsCmisImage(image) ? kCmisSerialNumberField : kSerialNumberField;
  SerialId serial{{}, ShownField(image, field)};
  // A field of blanks or NULs names no serial number, whatever its bytes.
  if (serial.text.empty()) return serial;
  serial.key = HexKey(std::string_view(reinterpret_cast<const char*>(image + field.offset),
                                       static_cast<std::size_t>(field.width)));
  return serial;
}

std::string SerialKeyOfText(const std::string& text) {
  const auto width = static_cast<std::size_t>(kSerialNumberField.width);
  if (text.empty() || text.size() > width) return {};
  return HexKey(text + std::string(width - text.size(), ' '));
}

std::string RepeatedSerialText(const std::string& serialNumber, int times) {
  return "SN重复: " + serialNumber + " 已写入过 " + std::to_string(times) + " 个模块 (生产记录)";
}

std::string RecordProblemText(const std::string& problem) {
  return "生产记录不可用: " + problem;
}

std::string SkippedSerialsText(const std::vector<SkippedSerial>& skipped) {
  // More would not fit the status line beside the job's own words.
  constexpr std::size_t kNamedWithReason = 3;
  constexpr std::size_t kNamed = 3;
  const auto written = [](const SkippedSerial& serial) {
    return serial.claim.outcome == ClaimOutcome::AlreadyWritten;
  };
  std::string text = "跳过 ";
  if (skipped.size() <= kNamedWithReason) {
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      const SkippedSerial& serial = skipped[i];
      text += (i == 0 ? "" : "; ") + serial.serialNumber + ": " +
              (written(serial) ? "已写入 (" + serial.claim.bench + ")"
                               : serial.claim.bench + " 正在写");
    }
    return text;
  }
  const auto writtenCount = std::count_if(skipped.begin(), skipped.end(), written);
  const auto heldCount = static_cast<std::ptrdiff_t>(skipped.size()) - writtenCount;
  text += std::to_string(skipped.size()) + " 个 (";
  if (writtenCount > 0) text += std::to_string(writtenCount) + " 已写入";
  if (writtenCount > 0 && heldCount > 0) text += ", ";
  if (heldCount > 0) text += std::to_string(heldCount) + " 其他工位正在写";
  text += "): ";
  for (std::size_t i = 0; i < kNamed; ++i) text += (i == 0 ? "" : ", ") + skipped[i].serialNumber;
  return text + " …";
}

WrittenModule CTavrelDlg::BeginRecordedWrite(bool writesImage) {
  if (recorder == nullptr) return {};
  WrittenModule module;
  // Read from the box without taking it into moduleType: the command does
  // its own data exchange when its turn comes.
  module.moduleType = window.GetText(ids::kModuleType);
  // The code image stays out of the module: its file and serial number are
  // not written, whatever the SN list shows.
  if (!writesImage) return module;
  // The selected entry's own file: of X.bin and X.BIN, the one it loaded.
  if (!snFolder.empty() && !snName.empty()) {
    module.codeFile = SelectedEntryPath(window, ids::kSnList, snFolder, snName);
  }
  const SerialId serial = ImageSerial(codeImage.data());
  module.serialNumber = serial.text;
  module.serialKey = serial.key;
  module.vendorPn = ShownField(codeImage.data(),
                               IsCmisImage(codeImage.data()) ? kCmisVendorPnField : kVendorPnField);

  // The write goes ahead either way; the operator decides what to do about
  // a serial number that is already out in the field.
  const std::optional<int> times = recorder->TimesWritten(module.serialKey);
  if (!times) {
    ShowStatus(RecordProblemText(recorder->Problem()));
  } else if (*times > 0 && !module.serialNumber.empty()) {
    ShowStatus(RepeatedSerialText(module.serialNumber, *times));
  }
  return module;
}

void CTavrelDlg::FinishRecordedWrite(const WrittenModule& module, bool passed, bool writesImage) {
  if (recorder == nullptr) return;
  // A failed write has left its failing step's text in the status line. Its
  // module does not hold the image, so the row names neither the image's
  // file nor its serial number.
  const std::string status = window.GetText(ids::kStatusLine);
  WrittenModule row = module;
  if (!passed) {
    row.codeFile.clear();
    row.serialNumber.clear();
    row.serialKey.clear();
  }
  // The row's failure text says what a passing write left out, too.
  const std::string note = writesImage ? std::string() : kHighPartsOnlyNote;
  std::string text = passed ? note : status;
  if (!passed && !note.empty()) text = note + ": " + status;
  if (recorder->Add(row, passed, text).outcome != RowOutcome::Stored) {
    ShowStatus(status + "  " + RecordProblemText(recorder->Problem()));
  }
}

}  // namespace tavrel
