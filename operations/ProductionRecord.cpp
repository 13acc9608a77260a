#include "operations/ProductionRecord.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "codefiles/CodeFileReader.h"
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

namespace {

std::string FieldOfHex(const std::string& key) {
  std::string bytes;
  if (key.size() != 2 * static_cast<std::size_t>(kSerialNumberField.width)) return {};
  for (std::size_t at = 0; at < key.size(); at += 2) {
    const auto digit = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(key[at]);
    const int low = digit(key[at + 1]);
    if (high < 0 || low < 0) return {};
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

std::string SerialTextOfKey(const std::string& key) {
  const std::string field = FieldOfHex(key);
  if (field.empty()) return {};
  return ShownField(reinterpret_cast<const std::uint8_t*>(field.data()),
                    {0, kSerialNumberField.width});
}

EarlierRowKeys KeysOfEarlierRow(const std::string& text, const std::string& codeFile) {
  EarlierRowKeys keys;
  if (text.empty()) return keys;
  // The file the row names, if it still shows the row's text, says what the
  // module was given.
  std::array<std::uint8_t, kMaxCodeFileBytes> file{};
  int length = 0;
  if (!codeFile.empty() && ReadCodeFile(codeFile, file.data(), length, [](const std::string&) {}) &&
      length > kCmisSerialNumberField.offset + kCmisSerialNumberField.width) {
    const SerialId serial = ImageSerial(file.data());
    if (serial.text == text) {
      keys.key = serial.key;
      return keys;
    }
  }
  // The field's bytes as the text names them; a byte shown as no character
  // cannot be named.
  std::string bytes;
  for (const TextPiece& piece : PiecesOfText(text)) bytes += piece.bytes;
  const auto width = static_cast<std::size_t>(kSerialNumberField.width);
  if (text.find(kUndecodableByte) != std::string::npos || bytes.empty() || bytes.size() > width ||
      ShownField(reinterpret_cast<const std::uint8_t*>((bytes + std::string(width, ' ')).data()),
                 {0, kSerialNumberField.width}) != text) {
    keys.blocksText = true;
    return keys;
  }
  for (const char pad : {' ', '\0', '\xFF'}) {
    std::string key = HexKey(bytes + std::string(width - bytes.size(), pad));
    if (keys.key.empty()) {
      keys.key = std::move(key);
    } else if (key != keys.key && std::find(keys.alsoTaken.begin(), keys.alsoTaken.end(), key) ==
                                      keys.alsoTaken.end()) {
      keys.alsoTaken.push_back(std::move(key));
    }
  }
  return keys;
}

std::string SerialName(const SerialId& serial) {
  // Padding NULs and blanks show alike: a release by such a text frees a
  // claim only when it is the one claim that shows it.
  const bool plain =
      !serial.text.empty() && std::all_of(serial.text.begin(), serial.text.end(),
                                          [](char c) { return c > ' ' && c < 0x7F; });
  if (serial.key.empty() || plain) return serial.text;
  return "key:" + serial.key;
}

std::string ProgramPid(const std::string& program) {
  // "machine-id boot-id pid start tag"
  std::istringstream fields(program);
  std::string machineId, boot, pid;
  fields >> machineId >> boot >> pid;
  return pid.empty() ? "-" : pid;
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
  const auto is = [](ClaimOutcome outcome) {
    return [outcome](const SkippedSerial& serial) { return serial.claim.outcome == outcome; };
  };
  std::string text = "跳过 ";
  if (skipped.size() <= kNamedWithReason) {
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      const SkippedSerial& serial = skipped[i];
      const std::string& bench = serial.claim.bench;
      std::string reason = bench + " 正在写";
      if (serial.claim.outcome == ClaimOutcome::AlreadyWritten) reason = "已写入 (" + bench + ")";
      if (serial.claim.outcome == ClaimOutcome::InDoubt) reason = "待确认 (" + bench + ")";
      if (serial.badLength) reason = "码文件长度 " + std::to_string(*serial.badLength) + " 字节";
      text += (i == 0 ? "" : "; ") + serial.serialNumber + ": " + reason;
    }
    return text;
  }
  const auto written =
      std::count_if(skipped.begin(), skipped.end(), is(ClaimOutcome::AlreadyWritten));
  const auto inDoubt = std::count_if(skipped.begin(), skipped.end(), is(ClaimOutcome::InDoubt));
  const auto badFiles =
      std::count_if(skipped.begin(), skipped.end(),
                    [](const SkippedSerial& serial) { return serial.badLength.has_value(); });
  const auto held = static_cast<std::ptrdiff_t>(skipped.size()) - written - inDoubt - badFiles;
  std::string counts;
  for (const auto& [count, reason] :
       {std::pair{written, " 已写入"}, std::pair{held, " 其他工位正在写"},
        std::pair{inDoubt, " 待确认"}, std::pair{badFiles, " 码文件长度不对"}}) {
    if (count > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(count) + reason;
  }
  text += std::to_string(skipped.size()) + " 个 (" + counts + "): ";
  for (std::size_t i = 0; i < kNamed; ++i) text += (i == 0 ? "" : ", ") + skipped[i].serialNumber;
  return text + " …";
}

namespace {

// Whether the image holds exactly the bytes that loading the file gives:
// only then may its row name the file. An image read from a module or
// edited since has other bytes, whatever the SN list shows.
bool ImageIsFile(const std::uint8_t* image, int length, const std::string& path) {
  std::array<std::uint8_t, kMaxCodeFileBytes> file{};
  int fileLength = 0;
  if (length <= 0 || !ReadCodeFileBytes(path, file.data(), fileLength)) return false;
  return fileLength == length && std::equal(image, image + length, file.begin());
}

std::string RowSpooledText(const std::string& problem) {
  return "生产记录不可用, 记录已暂存, 恢复后自动保存: " + problem;
}

std::string RowLostText(const std::string& problem) {
  return "生产记录未能保存, 未记为通过: " + problem;
}

}  // namespace

WrittenModule CTavrelDlg::BeginRecordedWrite(bool writesImage) {
  if (recorder == nullptr) return {};
  WrittenModule module;
  recordedWriteStartedMs = clock.NowMs();
  module.board = link.board.boardPath();
  // Read from the box without taking it into moduleType: the command does
  // its own data exchange when its turn comes.
  module.moduleType = window.GetText(ids::kModuleType);
  // The code image stays out of the module: its file and serial number are
  // not written, whatever the SN list shows.
  if (!writesImage) return module;
  // The selected entry's own file: of X.bin and X.BIN, the one it loaded.
  if (!snFolder.empty() && !snName.empty()) {
    const std::string path = SelectedSnFilePath(*this);
    if (ImageIsFile(codeImage.data(), codeLength, path)) module.codeFile = path;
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

bool CTavrelDlg::FinishRecordedWrite(const WrittenModule& module, bool passed, bool writesImage) {
  rowNote.clear();
  if (recorder == nullptr) return true;
  // A failed write has left its failing step's text in the status line. Its
  // module does not hold the image, so the row names neither the image's
  // file nor its serial number; it still names the claim, which it ends.
  const std::string status = window.GetText(ids::kStatusLine);
  WrittenModule row = module;
  row.jobMs = clock.NowMs() - recordedWriteStartedMs;
  if (!passed) {
    row.codeFile.clear();
    row.serialNumber.clear();
    row.serialKey.clear();
  }
  // The row's failure text says what a passing write left out, too.
  const std::string note = writesImage ? std::string() : kHighPartsOnlyNote;
  std::string text = passed ? note : status;
  if (!passed && !note.empty()) text = note + ": " + status;
  const RowResult added = recorder->Add(row, passed, text);
  switch (added.outcome) {
    case RowOutcome::Stored:
      return true;
    case RowOutcome::Spooled:
      // Safe in the spool: the claim stays in the record until the row is
      // stored, so no other bench writes the serial number meanwhile.
      rowNote = RowSpooledText(recorder->Problem());
      if (!passed) ShowStatus(status + "  " + rowNote);
      return true;
    case RowOutcome::ClaimLost:
      if (!passed) break;
      lastFailure = FailureCause::ClaimLost;
      ShowStatus(ClaimLostText(added.takenBy));
      return false;
    case RowOutcome::Lost:
      if (!passed) break;
      lastFailure = FailureCause::NotRecorded;
      ShowStatus(RowLostText(recorder->Problem()));
      return false;
  }
  ShowStatus(status + "  " + RecordProblemText(recorder->Problem()));
  return false;
}

}  // namespace tavrel
