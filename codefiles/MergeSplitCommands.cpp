#include <algorithm>
#include <optional>
#include <string>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "codefiles/CodeFolder.h"
#include "codefiles/MergeSplit.h"

// The commands of the merge and split panel: they ask for files and folders
// and hand them to the tools, which work in the dialog's own buffers.
namespace tavrel {
namespace {

constexpr const char* kChooseTitle = "Open file:";
constexpr const char* kChooseFilter = "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat";
constexpr const char* kOutputTitle = "Save file:";
constexpr const char* kOutputFilter =
    "Save Bin Files (*.bin)|*.bin|Save Hex Files (*.dat)|*.dat|Save Hex Files (*.hex)|*.hex||";
// The window interface knows no separate error icon; the warning icon is the
// closest it has.
constexpr MessageIcon kErrorIcon = MessageIcon::Warning;

class DialogHost final : public MergeSplitHost {
 public:
  explicit DialogHost(CTavrelDlg& dialog) : dialog_(dialog) {}
  void ShowStatus(const std::string& text) override { dialog_.ShowStatus(text); }
  bool LoadCodeFile(const std::string& path, std::uint8_t* destination, int& length) override {
    return dialog_.LoadCodeFile(path, destination, length);
  }
  void ShowHexView(const std::uint8_t* buffer, int length) override {
    dialog_.ShowHexView(buffer, length);
  }

 private:
  CTavrelDlg& dialog_;
};

MergeSplitBuffers BuffersOf(CTavrelDlg& dialog) {
  return {dialog.codeImage, dialog.codeLength, dialog.snName, dialog.snNames};
}

struct RunFolders {
  std::string source;
  std::string output;
};

// The source folder is that of the A0-low file; the output folder is picked
// in a save dialog that offers the first source's name.
std::optional<RunFolders> PickRunFolders(CTavrelDlg& dialog) {
  RunFolders folders{FolderOfPath(dialog.a0LowPath), {}};
  if (!ScanSources(BuffersOf(dialog), folders.source)) {
    dialog.ShowStatus("文件夹中没有 .bin 码文件");
    return std::nullopt;
  }
  const auto choice =
      dialog.window.SaveFileDialog({kOutputTitle, kOutputFilter, dialog.snNames.front()});
  if (!choice) return std::nullopt;
  folders.output = FolderOfPath(choice->path);
  return folders;
}

void ReportProblems(CTavrelDlg& dialog, const RunReport& report) {
  const std::string problems = RunProblems(report);
  if (!problems.empty()) dialog.MessageBox(problems);
}

// Asks for an A0-high or A2-high file. The path is kept as soon as one is
// picked; the 128 bytes come back only when the file holds exactly that.
std::optional<HighPart> ChooseHighPartFile(CTavrelDlg& dialog, std::string& storedPath,
                                           int labelId) {
  const auto choice = dialog.window.OpenFileDialog({kChooseTitle, kChooseFilter, ""});
  if (!choice) return std::nullopt;
  storedPath = choice->path;
  DialogHost host(dialog);
  HighPart part{};
  switch (ReadHighPartFile(host, storedPath, part)) {
    case HighPartRead::FolderMissing:
      dialog.window.MessageBox("文件不存在!", "", kErrorIcon);
      return std::nullopt;
    case HighPartRead::NotOneHighPart:
      dialog.ShowStatus("文件不是128字节");
      return std::nullopt;
    case HighPartRead::Unreadable:
      // The reader has said what it refused, if anything; the path is shown.
      dialog.window.SetText(labelId, storedPath);
      dialog.UpdateValuesFromControls();
      return std::nullopt;
    case HighPartRead::Accepted:
      dialog.ShowStatus("载入文件成功");
      dialog.window.SetText(labelId, storedPath);
      dialog.UpdateValuesFromControls();
      return part;
  }
  return std::nullopt;
}

}  // namespace

void CTavrelDlg::ChooseA0LowFile() {
  const auto choice = window.OpenFileDialog({kChooseTitle, kChooseFilter, ""});
  if (!choice) return;
  a0LowPath = choice->path;
  switch (CheckSourceFile(a0LowPath)) {
    case SourceFileCheck::FolderMissing:
      window.MessageBox("文件不存在!", "", kErrorIcon);
      return;
    case SourceFileCheck::CannotOpen:
      window.MessageBox("文件打开失败!", "", kErrorIcon);
      return;
    case SourceFileCheck::Ok:
      break;
  }
  window.SetText(ids::kA0LowPathLabel, a0LowPath);
  UpdateValuesFromControls();
}

void CTavrelDlg::ChooseA0HighFile() {
  if (const auto part = ChooseHighPartFile(*this, a0HighPath, ids::kA0HighPathLabel)) {
    std::copy(part->begin(), part->end(), codeImage.begin() + 128);
    std::copy(part->begin(), part->end(), highImage.begin());
  }
}

void CTavrelDlg::ChooseA2HighFile() {
  if (const auto part = ChooseHighPartFile(*this, a2HighPath, ids::kA2HighPathLabel)) {
    std::copy(part->begin(), part->end(), a2Image.begin());
  }
}

void CTavrelDlg::MergeCodeFiles() {
  if (a0LowPath.empty()) {
    MessageBox("请选择A0Low文件");
    return;
  }
  if (a0HighPath.empty() && a2HighPath.empty()) {
    MessageBox("请选择A0 或者A2 high文件");
    return;
  }
  const auto folders = PickRunFolders(*this);
  if (!folders) return;
  // The buffers hold what the last choice of each file accepted.
  const MergeJob job{folders->source, folders->output,
                     a0HighPath.empty() ? nullptr : highImage.data(),
                     a2HighPath.empty() ? nullptr : a2Image.data()};
  DialogHost host(*this);
  ReportProblems(*this, MergeSources(host, BuffersOf(*this), job));
}

void CTavrelDlg::SplitCodeFiles() {
  if (a0LowPath.empty()) {
    MessageBox("请选择文件");
    return;
  }
  const auto folders = PickRunFolders(*this);
  if (!folders) return;
  DialogHost host(*this);
  ReportProblems(*this, SplitSources(host, BuffersOf(*this), folders->source, folders->output));
}

bool CTavrelDlg::LoadMergeSource(const std::string& folder) {
  DialogHost host(*this);
  return ReadMergeSource(host, BuffersOf(*this), folder);
}

bool CTavrelDlg::LoadSplitSource(const std::string& folder, int& lengthClass,
                                 std::string& outputName) {
  DialogHost host(*this);
  return ReadSplitSource(host, BuffersOf(*this), folder, lengthClass, outputName);
}

}  // namespace tavrel
