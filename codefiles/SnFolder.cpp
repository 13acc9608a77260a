#include <algorithm>
#include <array>

#include "app/CTavrelDlg.h"
#include "app/ControlIds.h"
#include "app/EntryOrder.h"
#include "codefiles/CodeFileReader.h"
#include "codefiles/CodeFolder.h"
#include "codefiles/SnEntry.h"
#include "memory/IdentityBlock.h"

namespace tavrel {
namespace {

constexpr int kBlockBytes = 128;
constexpr int kGridBytes = 256;

// The identity fields that the fixed-384 mode keeps from the operator's
// set-up while everything else, the serial number and the wavelength
// included, comes from each file. The revision is kept in its full four
// bytes whatever the module type.
constexpr std::array<FieldSlot, 6> kOperatorFields = {
    kBitRateField,  kLengthField, kVendorNameField, kVendorPnField, FieldSlot{kVendorRevOffset, 4},
    kDateCodeField,
};

// Refills a sorted list box and its name array from a folder and selects
// the first entry, which the box has put in sorted order.
void RefillList(MainWindow& window, int listId, const std::string& folder,
                std::vector<std::string>& names) {
  names.clear();
  window.ComboResetContent(listId);
  ScanCodeFolder(folder, names);
  window.ComboAddStrings(listId, names);
  window.ComboSelect(listId, 0);
}

// How many entries before `index` show the same text. A sorted box keeps
// equal texts together, among those that differ only in letter case, so the
// walk ends at the first entry that sorts below.
int SameEntriesBefore(const MainWindow& window, int listId, int index) {
  const std::string text = window.ComboEntryText(listId, index);
  int count = 0;
  for (int i = index - 1; i >= 0; --i) {
    const std::string other = window.ComboEntryText(listId, i);
    if (EntryLess(other, text)) break;
    if (other == text) ++count;
  }
  return count;
}

// The views of a freshly loaded image: a 128-byte image in the first eight
// rows; longer ones as 256 bytes, then their A2h high part (file bytes
// 256-383 of a 384-byte image, 384-511 of a 512-byte one) on its own.
void ShowLoadedViews(CTavrelDlg& dialog, int sizeClass) {
  const std::uint8_t* image = dialog.codeImage.data();
  if (sizeClass == 128) {
    dialog.ShowHexView(image, kBlockBytes);
    return;
  }
  dialog.ShowHexView(image, kGridBytes);
  if (sizeClass == 384) dialog.ShowHexView(image + 256, kBlockBytes);
  if (sizeClass == 512) dialog.ShowHexView(image + 384, kBlockBytes);
}

}  // namespace

std::string SelectedEntryPath(const MainWindow& window, int listId, const std::string& folder,
                              const std::string& name) {
  const int selected = window.ComboSelectedIndex(listId);
  const bool isSelected = selected >= 0 && window.ComboEntryText(listId, selected) == name;
  return CodeFilePath(folder, name, isSelected ? SameEntriesBefore(window, listId, selected) : 0);
}

std::string SelectedSnFilePath(const CTavrelDlg& dialog) {
  if (!dialog.snOneFilePath.empty()) return dialog.snOneFilePath;
  return SelectedEntryPath(dialog.window, ids::kSnList, dialog.snFolder, dialog.snName);
}

std::string EntryPath(const MainWindow& window, int listId, const std::string& folder, int index) {
  return CodeFilePath(folder, window.ComboEntryText(listId, index),
                      SameEntriesBefore(window, listId, index));
}

void CTavrelDlg::RefreshSnList() {
  RefillList(window, ids::kSnList, snFolder, snNames);
  UpdateValuesFromControls();
}

void CTavrelDlg::FillHighPartList(const std::string& folder) {
  RefillList(window, ids::kHighPartList, folder, highPartNames);
  UpdateValuesFromControls();
}

void CTavrelDlg::OnLoadA0File() {
  if (!ConnectBoard()) MessageBox("Cannot find USB device!");
  UpdateValuesFromControls();
  const auto choice = window.OpenFileDialog(
      {"Open A0 file:", "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat|Hex Files (*.hex)|*.hex||",
       ""});
  if (!choice) return;

  codeImage.fill(0);
  codeLength = 0;
  // Only the folder counts: its first listed file is loaded, whichever
  // file the operator picked in it.
  snFolder = FolderOfPath(choice->path);
  RefreshSnList();
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  if (selected < 0) {
    // The previous module's identity must not stay on screen over an image
    // that no longer holds it.
    ShowClearedCodeImage(kGridBytes);
    ShowStatus("文件夹中没有 .bin 码文件");
    return;
  }
  snName = window.ComboEntryText(ids::kSnList, selected);
  if (LoadSnFile()) ShowStatus("载入文件成功");
}

void CTavrelDlg::SelectSnEntry() {
  const int selected = window.ComboSelectedIndex(ids::kSnList);
  if (selected < 0) return;
  snName = window.ComboEntryText(ids::kSnList, selected);
  if (fixed384) {
    LoadSnFileKeepingIdentity();
  } else {
    LoadSnFile();
  }
  UpdateChecksums();
  ShowHexView(codeImage.data(), kGridBytes);
}

bool CTavrelDlg::LoadSnFile() {
  codeImage.fill(0);
  codeLength = 0;
  int length = 0;
  const std::string path = SelectedSnFilePath(*this);
  // A file given on its own has had its name judged by whoever gave it.
  const bool read = snOneFilePath.empty() ? LoadCodeFile(path, codeImage.data(), length)
                                          : ReadCodeFileBytes(path, codeImage.data(), length);
  if (!read) {
    ShowStatus("载入文件错误1");
  } else if (const int sizeClass = SizeClassOf(length); sizeClass == 0) {
    ShowStatus("载入文件错误,文件小于128字节");
  } else if (!IsCodeFileLength(length, moduleType)) {
    // A file cut short would be written as far as its size class reaches
    // and pass as if it were whole.
    ShowStatus("载入文件错误," + BadCodeFileLengthText(length, moduleType));
  } else if (DecodeIdentity(codeImage.data())) {
    // Decoding sets the identity fields, whose handlers redraw 256 bytes of
    // the image; the views of this size class come after it so that they
    // are what the operator is left with.
    ShowLoadedViews(*this, sizeClass);
    codeLength = static_cast<std::uint16_t>(sizeClass);
    return true;
  }
  ShowClearedCodeImage(kGridBytes);
  return false;
}

bool CTavrelDlg::LoadSnFileKeepingIdentity() {
  std::array<std::uint8_t, kGridBytes> operatorSetup{};
  std::copy_n(codeImage.begin(), kGridBytes, operatorSetup.begin());
  codeImage.fill(0);
  codeLength = 0;
  int length = 0;
  if (!LoadCodeFile(SelectedEntryPath(window, ids::kSnList, snFolder, snName), codeImage.data(),
                    length)) {
    ShowStatus("载入文件错误1");
  } else if (length != 384) {
    ShowStatus("载入文件错误,文件不是384字节");
  } else {
    for (const FieldSlot& field : kOperatorFields) {
      std::copy_n(operatorSetup.begin() + field.offset, field.width,
                  codeImage.begin() + field.offset);
    }
    ShowHexView(codeImage.data() + 256, kBlockBytes);
    codeLength = 384;
    UpdateChecksums();
    if (DecodeIdentity(codeImage.data())) return true;
    codeLength = 0;
  }
  ShowClearedCodeImage(kGridBytes);
  return false;
}

bool CTavrelDlg::LoadSelectedHighPart(const std::string& folder) {
  // Only the high-part buffer changes: the code image and its size class
  // belong to the SN list.
  highImage.fill(0);
  const int selected = window.ComboSelectedIndex(ids::kHighPartList);
  if (selected < 0) return false;
  highPartName = window.ComboEntryText(ids::kHighPartList, selected);

  std::array<std::uint8_t, kMaxCodeFileBytes> scratch{};
  int length = 0;
  if (!LoadCodeFile(SelectedEntryPath(window, ids::kHighPartList, folder, highPartName),
                    scratch.data(), length)) {
    ShowStatus("载入文件错误1");
    return false;
  }
  std::copy_n(scratch.begin(), std::min(length, kBlockBytes), highImage.begin());
  if (length != kBlockBytes) {
    ShowStatus("载入文件len错误");
    return false;
  }
  return true;
}

}  // namespace tavrel
