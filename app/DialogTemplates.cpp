/*
 * Holds the three dialogs as constant tables and hands them out by reference. Each DialogTemplate
 * only views its table of rows through a span; tables and templates have static storage, so
 * references and row pointers stay valid for the rest of the run. A caller takes a template, then
 * walks its rows or picks one with Find(), and splits a drop-down's entry text with EntryList().
 */
#include "app/DialogTemplates.h"

#include <array>

#include "app/ControlIds.h"

namespace tavrel {
namespace {

using K = ControlKind;
using namespace style;
using namespace ids;

// Rows are filled by position: identifier, kind, text, x, y, width, height, then styles and
// entries, which may be left out; entries can only be given after a styles value. The diagnostic
// boxes form a grid with columns 34 units apart from x 353 and rows 18 apart from y 23, so Tx of
// column 3 sits at 353 + 2 * 34 = 421 and 23 + 3 * 18 = 77. The two result marks cover almost the
// same rectangle, x 225 to 261 and 226 to 262, so both cannot be seen in full at once.
constexpr ControlTemplate kMainControls[] = {
    {kNoId, K::GroupBox, "Code Info", 4, 0, 267, 155},
    {1038, K::Label, "Vendor Name:", 7, 13, 46, 8},
    {1039, K::Label, "Vendor PN:", 7, 29, 46, 8},
    {1040, K::Label, "Vendor Rev:", 7, 45, 46, 8},
    {1041, K::Label, "FileName/SN:", 7, 61, 46, 8},
    {1042, K::Label, "Date:", 7, 77, 46, 8},
    {1043, K::Label, "BR nominal:", 7, 93, 46, 8},
    {1044, K::Label, "Wavelength:", 7, 109, 46, 8},
    {1045, K::Label, "Length(SM):", 7, 125, 46, 8},
    {kVendorName, K::Edit, "", 55, 9, 74, 12},
    {kVendorPn, K::Edit, "", 55, 25, 74, 12},
    {kVendorRev, K::Edit, "", 55, 41, 74, 12},
    {kSnList, K::ComboBox, "", 55, 57, 74, 80, kEditable | kSorted},
    {kDate, K::Edit, "", 55, 73, 73, 12},
    {kBitRate, K::Edit, "", 55, 89, 38, 12},
    {kLabelBitRateUnit, K::Label, "x 100m", 95, 93, 29, 8},
    {kWavelength, K::Edit, "", 55, 105, 38, 12},
    {kLength, K::Edit, "", 55, 121, 20, 12},
    {kLabelKm, K::Label, "km", 79, 124, 15, 9},
    {kStatusLine, K::Label, "", 9, 138, 152, 12, kTransparent},
    {kOkMark, K::Edit, "", 225, 114, 36, 13, kReadOnly | kCentred},
    {kFailMark, K::Edit, "", 226, 114, 36, 13, kReadOnly | kCentred},
    {kSnDuplicateMark, K::Edit, "", 227, 137, 33, 14, kReadOnly},
    {kModuleType, K::ComboBox, "", 138, 7, 31, 46, kEditable, "SFP|XFP|QSFP|QSFP-DD"},
    {kPwdCheck, K::CheckBox, "PWD", 172, 9, 30, 10},
    {kLoadA0File, K::PushButton, "Load A0 file", 138, 23, 65, 14},
    {kAutoWrite, K::PushButton, "AutoWirte", 138, 39, 65, 14},
    {kSetParameter, K::PushButton, "SetParameter", 138, 55, 65, 14},
    {kReadA0, K::PushButton, "Read A0", 138, 71, 65, 14},
    {kWriteA0, K::PushButton, "Write A0", 138, 87, 65, 14},
    {kReadA2, K::PushButton, "Read A2", 138, 103, 65, 14},
    {kSaveCode, K::PushButton, "Save code", 139, 119, 65, 14},
    {kHexGrid, K::ListView, "", 3, 154, 253, 154},
    {kTextPane, K::RichEdit, "", 255, 155, 77, 153, kMultiLine},
    {kDdmGroup, K::GroupBox, "DDM", 278, 0, 255, 154},
    {kNoId, K::Label, "1", 356, 8, 8, 11},
    {kNoId, K::Label, "2", 391, 8, 8, 11},
    {kNoId, K::Label, "3", 426, 8, 8, 11},
    {kNoId, K::Label, "4", 461, 8, 8, 11},
    {1049, K::Label, "Temp", 299, 24, 42, 13, kCentred | kSunken},
    {1050, K::Label, "VCC", 299, 42, 42, 13, kCentred | kSunken},
    {1051, K::Label, "bias", 299, 60, 42, 13, kCentred | kSunken},
    {1052, K::Label, "Txpow", 299, 78, 42, 13, kCentred | kSunken},
    {1053, K::Label, "Rxpow", 299, 96, 42, 13, kCentred | kSunken},
    {kDdmTemp, K::Edit, "", 353, 23, 24, 14, kCentred},
    {kDdmVcc, K::Edit, "", 353, 41, 24, 14, kCentred},
    {kDdmBias1, K::Edit, "", 353, 59, 24, 14, kCentred},
    {kDdmTx1, K::Edit, "", 353, 77, 24, 14, kCentred},
    {kDdmRx1, K::Edit, "", 353, 95, 24, 14, kCentred},
    {kDdmBias2, K::Edit, "", 387, 59, 24, 14, kCentred},
    {kDdmTx2, K::Edit, "", 387, 77, 24, 14, kCentred},
    {kDdmRx2, K::Edit, "", 387, 95, 24, 14, kCentred},
    {kDdmBias3, K::Edit, "", 421, 59, 24, 14, kCentred},
    {kDdmTx3, K::Edit, "", 421, 77, 24, 14, kCentred},
    {kDdmRx3, K::Edit, "", 421, 95, 24, 14, kCentred},
    {kDdmBias4, K::Edit, "", 455, 59, 24, 14, kCentred},
    {kDdmTx4, K::Edit, "", 455, 77, 24, 14, kCentred},
    {kDdmRx4, K::Edit, "", 455, 95, 24, 14, kCentred},
    {kNoId, K::Label, "C", 485, 26, 13, 11},
    {kNoId, K::Label, "V ", 485, 44, 13, 11},
    {kNoId, K::Label, "mA", 485, 62, 14, 11},
    {kNoId, K::Label, "dBm", 485, 80, 14, 11},
    {kNoId, K::Label, "dBm", 485, 98, 14, 11},
    {kRefresh, K::PushButton, "Refresh", 353, 121, 45, 17},
    {kMonitor, K::PushButton, "实时监控", 408, 121, 45, 17},
    {kFixed384, K::PushButton, "写384位固定SN", 462, 131, 56, 14, kHidden},
    {kWriteOther, K::CheckBox, "WriteOther", 341, 161, 51, 10},
    {kHighAuto, K::CheckBox, "HighAuto", 443, 161, 41, 10},
    {kA0Check, K::CheckBox, "A0", 505, 161, 20, 10},
    {kWriteAddressLabel, K::Label, "WriteAddr:", 341, 181, 35, 8},
    {kWriteAddress, K::ComboBox, "", 393, 180, 42, 86, kEditable | kSorted, "A0High|A2High|Table2"},
    {kHighPartList, K::ComboBox, "", 443, 179, 74, 80, kEditable | kSorted},
    {kImportFile, K::PushButton, "ImportFile", 341, 194, 50, 14},
    {kImportPath, K::Edit, "", 393, 196, 138, 12, kReadOnly | kRightAligned},
    {kClearA2High, K::CheckBox, "A2_00", 341, 211, 37, 10},
    {kClearA0High, K::CheckBox, "A0_00", 380, 210, 37, 10},
    {kMergeGroup, K::GroupBox, "", 340, 220, 201, 92},
    {kChooseA0Low, K::PushButton, "选择码路径", 341, 228, 50, 14},
    {kA0LowPathLabel, K::Label, "", 395, 228, 137, 18},
    {kChooseA0High, K::PushButton, "选A0高位文件", 341, 250, 50, 14, kHidden},
    {kA0HighPathLabel, K::Label, "", 395, 250, 137, 16, kHidden},
    {kChooseA2High, K::PushButton, "选A2高位文件", 341, 273, 50, 14, kHidden},
    {kA2HighPathLabel, K::Label, "", 395, 272, 137, 16, kHidden},
    {kMerge, K::PushButton, "生成合并码", 365, 297, 50, 14, kHidden},
    {kSplit, K::PushButton, "分解码", 431, 296, 50, 14},
    {kLinkLabel, K::Label, "官网地址:", 0, 311, 31, 8, kHidden | kTransparent},
    {kLink, K::Label, "", 33, 310, 116, 8, kHidden},
};

// Identifiers 1014, 1015 and 1080 also occur in kMainControls for other controls, which is why
// each dialog has a table of its own. The texts are expected as UTF-8, so the file has to be saved
// and compiled as such. The WriteByte drop-down offers the single entry 8 but has an edit field,
// so its text need not be 8.
constexpr ControlTemplate kSettingsControls[] = {
    {kNoId, K::Label, "密码/PWD:", 61, 25, 44, 9},
    {kPassword1, K::Edit, "", 114, 24, 20, 13, kCentred},
    {kPassword2, K::Edit, "", 135, 24, 20, 13, kCentred},
    {kPassword3, K::Edit, "", 157, 24, 20, 13, kCentred},
    {kPassword4, K::Edit, "", 178, 24, 20, 13, kCentred},
    {kNoId, K::Label, "写保存时间/SaveTime(ms):", 17, 50, 90, 9},
    {kSaveTime, K::Edit, "", 114, 46, 31, 12, kCentred},
    {kNoId, K::Label, "初始化时间/InitTime(ms):", 22, 70, 85, 9},
    {kInitTime, K::Edit, "", 114, 68, 31, 12, kCentred},
    {kNoId, K::Label, "写字节数/WirteByte:", 32, 95, 73, 9},
    {kWriteByte, K::ComboBox, "", 114, 90, 31, 62, kEditable, "8"},
    {kNotWriteA0High, K::CheckBox, "384不写A0高位/NotWiteA0High", 114, 118, 120, 10},
    {kSetOk, K::DefaultPushButton, "确定/OK", 205, 161, 50, 14},
    {kSetCancel, K::PushButton, "取消/CANCEL", 259, 161, 50, 14},
};

// The version text is a literal here and another one stands in the caption of kMain; neither is
// derived from the other, so a change of version touches both.
constexpr ControlTemplate kAboutControls[] = {
    {kAboutIcon, K::Icon, "", 14, 14, 21, 20},
    {kAboutVersion, K::Label, "Tavrel，1.0 版", 42, 14, 114, 8},
    {kAboutNotice, K::Label, "", 42, 26, 114, 8},
    {kAboutOk, K::DefaultPushButton, "确定", 113, 41, 50, 14},
};

// The span takes its length from the array, so a row added to a table needs no change here. Width
// and height are dialog units and scale with the font: another face or point size resizes the
// whole layout. Rows must fit inside; the lowest one of the main window ends at 310 + 8 = 318 of
// 320.
const DialogTemplate kMain{102, "Tavrel(V1.0.0.5)", "MS Shell Dlg", 9, 553, 320, kMainControls};
const DialogTemplate kSettings{130, "设置", "MS Shell Dlg", 8, 316, 182, kSettingsControls};
const DialogTemplate kAbout{100, "关于 Tavrel", "MS Shell Dlg", 9, 170, 62, kAboutControls};

}  // namespace

// Cuts the text at each '|' and copies the pieces into strings the caller owns.
// "A0High|A2High|Table2" gives three entries in that order; sorting for kSorted is not done here.
// An empty text gives an empty list, and a trailing '|' adds no empty entry, while two bars in a
// row do.
std::vector<std::string> ControlTemplate::EntryList() const {
  std::vector<std::string> list;
  std::string_view rest = entries;
  while (!rest.empty()) {
    const std::size_t bar = rest.find('|');
    // For the last entry `bar` is npos, which substr() takes as "up to the end", so it needs no
    // case of its own.
    list.emplace_back(rest.substr(0, bar));
    // The npos test ends the loop: npos + 1 wraps to 0, and substr(0) would hand back the same
    // last entry for ever.
    rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
  }
  return list;
}

// Searches the rows in order and returns the first match, hidden controls included. The pointer
// leads into the table itself, so the caller must not free it and has to check for nullptr.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const ControlTemplate& control : controls) {
    // Several rows share kNoId, so it identifies none of them; without this test Find(kNoId) on
    // the main template would return the "Code Info" box, its first row.
    if (control.id == controlId && controlId != kNoId) return &control;
  }
  return nullptr;
}

const DialogTemplate& MainDialogTemplate() {
  return kMain;
}
const DialogTemplate& SettingsDialogTemplate() {
  return kSettings;
}
const DialogTemplate& AboutDialogTemplate() {
  return kAbout;
}

}  // namespace tavrel
