#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/CodeFolder.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/IdentityText.h"
#include "memory/ModuleType.h"
#include "operations/FamilyCheck.h"
#include "operations/JobTime.h"
#include "operations/ModuleIdentityCheck.h"
#include "operations/ProductionRecord.h"
#include "operations/ReadBack.h"
#include "operations/SerialBox.h"
#include "operations/WritePacing.h"
#include "operations/WriteSteps.h"

namespace tavrel {
namespace {

constexpr int kHighPartBytes = 128;
constexpr int kA0Bytes = 256;
// A 256-byte high-part file whose first 16 bytes are all 0xFF holds its data
// in the upper half.
constexpr int kBlankLeadBytes = 16;

// What "Write A0" writes for a module type: the whole A0h of the SFP family,
// the identity page of the paged family. None for any other type.
// A CMIS image's upper page 00h goes to page 00h; its lower page holds the
// module's own registers and is never written.
std::optional<WritePlan> PlanWriteA0(std::string_view moduleType) {
  if (IsCmisFamily(moduleType)) return TableStep(0, kHighPartBytes);
  if (IsSfpFamily(moduleType)) return BlockStep(kDeviceA0, 0, kA0Bytes);
  if (const std::optional<std::uint8_t> page = IdentityPage(moduleType)) return TableStep(*page, 0);
  return std::nullopt;
}

// Where the high-part buffer goes for a write-address text.
std::optional<WritePlan> PlanHighPart(std::string_view writeAddress) {
  if (writeAddress == "A0高位" || writeAddress == "A0High") return TableStep(kCurrentPage, 0);
  if (writeAddress == "A2高位" || writeAddress == "A2High") {
    return BlockStep(kDeviceA2, 0, kHighPartBytes);
  }
  if (writeAddress == "Table2") return TableStep(kTable2Page, 0);
  return std::nullopt;
}

bool ShowsA0HighPart(std::string_view writeAddress) {
  return writeAddress == "A0高位" || writeAddress == "A0High";
}

// How many modules the record holds the image's serial number in, and
// where: what the operator is asked before a hand-made rework of it.
struct RepeatedSerial {
  std::string serialNumber;
  int times = 0;
  std::vector<std::string> where;  // "time  bench" of each pass, oldest first
};

constexpr std::size_t kMostPassesNamed = 5;

RepeatedSerial LookUpRepeat(CTavrelDlg& dialog) {
  RepeatedSerial repeat;
  if (dialog.recorder == nullptr) return repeat;
  const SerialId serial = ImageSerial(dialog.codeImage.data());
  if (serial.empty()) return repeat;
  const std::optional<int> times = dialog.recorder->TimesWritten(serial.key);
  if (!times || *times <= 0) return repeat;
  repeat.serialNumber = serial.text;
  repeat.times = *times;
  if (const std::optional<std::vector<RecordRow>> rows = dialog.recorder->Rows()) {
    for (const RecordRow& row : *rows) {
      if (!row.passed || row.module.serialKey != serial.key) continue;
      std::string place = row.time;
      if (!row.host.empty()) place += (place.empty() ? "" : "  ") + row.host;
      repeat.where.push_back(place.empty() ? "?" : place);
    }
  }
  return repeat;
}

std::string RepeatQuestion(const RepeatedSerial& repeat) {
  std::string text = RepeatedSerialText(repeat.serialNumber, repeat.times) + ":\n";
  for (std::size_t i = 0; i < repeat.where.size() && i < kMostPassesNamed; ++i) {
    text += "    " + repeat.where[i] + "\n";
  }
  if (repeat.where.size() > kMostPassesNamed) {
    text += "    … 共 " + std::to_string(repeat.where.size()) + " 个\n";
  }
  return text + "\n再写一次, 序列号 " + repeat.serialNumber + " 将在 " +
         std::to_string(repeat.times + 1) + " 个模块中。仍要写入吗?";
}

}  // namespace

std::string ImageSerialAsShown(const std::uint8_t* image, std::string_view moduleType) {
  const FieldSlot field = IsCmisFamily(moduleType) ? kCmisSerialNumberField : kSerialNumberField;
  return ShownText(PiecesOfBytes(DisplayText(image, field.offset, field.width)));
}

std::string SerialBoxMismatchText(const std::string& box, const std::string& image) {
  return "序列号框 " + box + " 与码 " + image + " 不符, 未写码";
}

std::string RepeatKeptText(const std::string& serialNumber, int times) {
  return "SN重复 (已写入过 " + std::to_string(times) + " 个模块): " + serialNumber;
}

std::string CTavrelDlg::SerialBoxMismatch() {
  std::string box = window.GetText(ids::kSnList);
  while (!box.empty() && (box.back() == ' ' || box.back() == '\t')) box.pop_back();
  const std::string image = ImageSerialAsShown(codeImage.data(), moduleType);
  return box == image ? std::string() : SerialBoxMismatchText(box, image);
}

void CTavrelDlg::OnWriteA0() {
  // No reconnect: the write goes over the link an earlier command opened.
  UpdateValuesFromControls();
  const std::int64_t started = clock.NowMs();
  lastFailure = FailureCause::None;
  ShowMarks(MarkState::Cleared);
  const std::optional<WritePlan> plan = PlanWriteA0(moduleType);
  const std::string contradiction = ImageFamilyContradiction(codeImage[0], moduleType);
  // A rework of a serial number the record holds as written puts it into
  // one more module: the operator decides, knowing where it went before.
  const std::string boxMismatch = SerialBoxMismatch();
  RepeatedSerial repeat;
  if (plan && contradiction.empty() && boxMismatch.empty()) repeat = LookUpRepeat(*this);
  if (repeat.times > 0 && !window.AskYesNo(RepeatQuestion(repeat), "写A0")) {
    lastFailure = FailureCause::NotWritable;
    ShowStatus(RepeatedSerialText(repeat.serialNumber, repeat.times) + ", 未写码");
    return;
  }
  const WrittenModule recorded = BeginRecordedWrite(true);
  bool written = false;
  if (!plan) {
    // Nothing can be written for this type, and saying it was would pass an
    // unwritten module as written.
    lastFailure = FailureCause::NotWritable;
    ShowStatus("模块类型 \"" + moduleType + "\" 不能写码");
  } else if (!contradiction.empty()) {
    lastFailure = FailureCause::TypeMismatch;
    ShowStatus(contradiction);
  } else if (!boxMismatch.empty()) {
    // The box shows another serial number than the image holds (a module
    // read out since, a typed serial number that did not fit): what would
    // go into the module is not what the operator sees.
    lastFailure = FailureCause::NotWritable;
    ShowStatus(boxMismatch);
  } else {
    WrittenBytes writes;
    ModuleIdentityCheck identity(moduleType);
    BeginPacedCommand(*this);
    written = EnterPassword() && BeginWriteCheck(*this, identity) &&
              RunWritePlan(*this, *plan, codeImage.data(), writes) &&
              ReadBackWritten(*this, writes) && EndWriteCheck(*this, identity, writes);
  }
  // A module whose row the record could not keep is not shown as written:
  // the status line says why.
  const bool kept = FinishRecordedWrite(recorded, written, true);
  if (!written) {
    // Both serial numbers do not fit the status line: the box names them.
    MessageBox(boxMismatch.empty() || !plan || !contradiction.empty()
                   ? "A0 码写失败!"
                   : "A0 码写失败!\n" + boxMismatch);
    return;
  }
  if (!kept) return;
  std::string done = WithJobTime("A0码写入成功!", clock.NowMs() - started);
  // The warning stays readable after the write's own progress texts.
  if (repeat.times > 0) done += "  " + RepeatKeptText(repeat.serialNumber, repeat.times);
  if (!rowNote.empty()) done += "  " + rowNote;
  ShowStatus(done);
  UpdateValuesFromControls();
}

void CTavrelDlg::OnModuleTypeSelect() {
  UpdateValuesFromControls();
  const int selected = window.ComboSelectedIndex(ids::kModuleType);
  if (selected < 0) return;
  const std::string type = window.ComboEntryText(ids::kModuleType, selected);
  window.SetText(ids::kWriteAddress, IsPagedFamily(type) ? "Table2" : "A2High");
  moduleType = type;
}

void CTavrelDlg::OnWriteAddressSelect() {
  // The clear offered is the one for the other area than the one written.
  const bool a0High = ShowsA0HighPart(window.GetText(ids::kWriteAddress));
  window.Enable(ids::kClearA0High, a0High);
  window.Enable(ids::kClearA2High, !a0High);
}

void CTavrelDlg::OnWriteOther() {
  const bool enabled = window.GetCheck(ids::kWriteOther);
  for (const int id : {ids::kWriteAddress, ids::kImportFile, ids::kHighAuto}) {
    window.Enable(id, enabled);
  }
}

void CTavrelDlg::OnImportFile() {
  if (!ConnectBoard()) {
    MessageBox("Cannot find USB device!");
    return;
  }
  UpdateValuesFromControls();
  const auto choice = window.OpenFileDialog(
      {"Open High file:",
       "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat|Hex Files (*.hex)|*.hex||", ""});
  if (!choice) return;
  window.SetText(ids::kImportPath, choice->path);
  highImage.fill(0);

  std::array<std::uint8_t, kMaxCodeFileBytes> file{};
  int length = 0;
  if (window.GetCheck(ids::kHighAuto)) {
    // Folder mode: the folder's first listed file is loaded, whichever file
    // was picked in it.
    highPartFolder = FolderOfPath(choice->path);
    FillHighPartList(highPartFolder);
    const int selected = window.ComboSelectedIndex(ids::kHighPartList);
    if (selected < 0) return;
    const std::string name = window.ComboEntryText(ids::kHighPartList, selected);
    if (!LoadCodeFile(CodeFilePath(highPartFolder, name), file.data(), length)) {
      ShowStatus("载入文件失败");
    } else if (length == kHighPartBytes) {
      std::copy_n(file.begin(), kHighPartBytes, highImage.begin());
      ShowStatus("载入文件成功");
    } else {
      ShowStatus("文件字节二人error");
    }
    return;
  }

  if (!LoadCodeFile(choice->path, file.data(), length)) {
    ShowStatus("载入文件失败");
  } else if (length == kHighPartBytes || length == kA0Bytes) {
    const bool upperHalf =
        length == kA0Bytes && std::all_of(file.begin(), file.begin() + kBlankLeadBytes,
                                          [](std::uint8_t byte) { return byte == 0xFF; });
    std::copy_n(file.begin() + (upperHalf ? kHighPartBytes : 0), kHighPartBytes, highImage.begin());
    ShowStatus("载入文件成功");
  } else {
    ShowStatus("文件既不是128字节也不是256字节");
  }
}

namespace {

// A step run on its own reads back what it wrote; inside a job, the job
// reads back everything it wrote once all its steps are done.
bool RunStepPlan(CTavrelDlg& dialog, const WritePlan& plan, const std::uint8_t* source,
                 WrittenBytes* jobWrites) {
  if (jobWrites != nullptr) return RunWritePlan(dialog, plan, source, *jobWrites);
  WrittenBytes writes;
  return RunWritePlan(dialog, plan, source, writes) && ReadBackWritten(dialog, writes);
}

}  // namespace

bool CTavrelDlg::WriteHighPart(WrittenBytes* jobWrites) {
  const std::optional<WritePlan> plan = PlanHighPart(window.GetText(ids::kWriteAddress));
  if (!plan) {
    lastFailure = FailureCause::NotWritable;
    ShowStatus("Selection error!");
    return false;
  }
  return RunStepPlan(*this, *plan, highImage.data(), jobWrites);
}

bool CTavrelDlg::ClearHighPart(WrittenBytes* jobWrites) {
  static constexpr std::array<std::uint8_t, kHighPartBytes> kZeros{};
  // "A0_00" wins when both boxes are checked.
  if (window.GetCheck(ids::kClearA0High)) {
    return RunStepPlan(*this, TableStep(kCurrentPage, 0), kZeros.data(), jobWrites);
  }
  if (window.GetCheck(ids::kClearA2High)) {
    return RunStepPlan(*this, BlockStep(kDeviceA2, 0, kHighPartBytes), kZeros.data(), jobWrites);
  }
  return true;
}

}  // namespace tavrel
