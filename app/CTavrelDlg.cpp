/*
 * Prepares the main window at start and provides the helpers around it: status line, result marks,
 * the exchange between controls and member values, and access to the programming board through
 * `link`. OnInitDialog has to succeed before the window is run; when it returns false, CTavrelApp
 * skips the modal loop and exits with code 1. UpdateValuesFromControls and
 * UpdateControlsFromValues are the two directions of one exchange over the module type and the
 * monitoring boxes. ConnectBoard builds on ConnectBoardSilently and adds explanations for the
 * operator.
 */
#include "app/CTavrelDlg.h"

#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "app/CTavrelApp.h"
#include "app/ControlIds.h"
#include "memory/HexView.h"

namespace tavrel {
namespace {

// Captions that replace the template's English texts at every start, in the
// order in which the window sets them.
constexpr std::pair<int, std::string_view> kChineseCaptions[] = {
    {1038, "厂商名"},
    {1039, "产品型号"},
    {1040, "版本号"},
    {1041, "序列号"},
    {1042, "日期"},
    {1043, "速率"},
    {1044, "波长"},
    {1045, "距离"},
    {ids::kReadA0, "读A0"},
    {ids::kWriteA0, "写A0"},
    {ids::kReadA2, "读A2"},
    {ids::kAutoWrite, "开始自动写码"},
    {ids::kDdmGroup, "监控信息"},
    {ids::kWriteOther, "加载高位"},
    {ids::kImportFile, "导入高位文件"},
    {1048, "x 100兆"},
    {1047, "千米"},
    {ids::kLoadA0File, "加载码文件"},
    {ids::kSetParameter, "设置参数"},
    {ids::kSaveCode, "保存码文件"},
    {ids::kPwdCheck, "输入密码"},
    {1049, "温度"},
    {1050, "电压"},
    {1051, "电流"},
    {1052, "发射功率"},
    {1053, "接收功率"},
    {ids::kRefresh, "刷新"},
};

// The merge and split panel, the SN-duplicate mark: never shown in this program.
constexpr int kHiddenAtStart[] = {
    ids::kMergeGroup,      ids::kChooseA0Low,    ids::kA0LowPathLabel,  ids::kChooseA0High,
    ids::kA0HighPathLabel, ids::kChooseA2High,   ids::kA2HighPathLabel, ids::kMerge,
    ids::kSplit,           ids::kSnDuplicateMark};

constexpr std::string_view kAboutItemText = "关于 Tavrel(&A)...";
constexpr int kHexColumnWidth = 26;

// The same holder description goes into both languages, so the two lines cannot disagree.
std::string BoardHolderText(const BoardHolder& holder) {
  const std::string who = DescribeHolder(holder);
  return "编程板正被另一个程序使用: " + who + "\nThe programming board is in use by " + who + ".";
}

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which bytes of UTF-8 text can be where char is signed. An empty prefix matches any text.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The settings dialog receives a reference to this object's own `settings`, so its OK button
// changes them directly. The recorder and boardAccess pointers may be null and are tested before
// use.
CTavrelDlg::CTavrelDlg(const DialogServices& services)
    : window(services.window),
      clock(services.clock),
      config(services.config),
      launcher(services.launcher),
      boardAccess(services.boardAccess),
      recorder(services.recorder),
      instanceLock(services.instanceLock),
      settingsDialog(settings),
      link(services.device),
      recordNotice(services.recordNotice) {}

CTavrelDlg::~CTavrelDlg() = default;

bool CTavrelDlg::OnInitDialog() {
  // The toolkit's own initialisation: the first exchange puts the values into
  // the controls, and the link takes over its control's text.
  UpdateControlsFromValues();
  std::string linkText = window.GetText(ids::kLink);
  hyperLink.AttachText(linkText);
  // Set before ShowOn, which draws at once; until then the link has nowhere to draw, and the first
  // drawing already has the system's colour.
  hyperLink.SetHoverColour(window.HighlightColour());
  hyperLink.ShowOn([this](const LinkLook& look) { window.ShowAsLink(ids::kLink, look); });

  // A second copy stops here, before any defaults are set or columns are built. The false result
  // tells the caller not to run the window.
  if (!instanceLock.Acquire(kInstanceLockName)) {
    window.Beep();
    window.MessageBox("应用程序重复打开!", "Stop!", MessageIcon::Warning);
    window.EndDialog(1);
    return false;
  }

  window.AddAboutItem(std::string(kAboutItemText));

  window.ListSetFullRowSelect(ids::kHexGrid);
  window.ListScaleFont(ids::kHexGrid, 0.95, 0.1);
  window.ListInsertColumn(ids::kHexGrid, 0, "0x", kHexColumnWidth);
  for (int column = 0; column < 16; ++column) {
    // Shifted by one because column 0 holds the row addresses; the headings run from 0 to 15.
    window.ListInsertColumn(ids::kHexGrid, column + 1,
                            HexCellText(static_cast<std::uint8_t>(column)), kHexColumnWidth);
  }
  for (int row = 0; row < 16; ++row) {
    // Row address plus column heading gives the byte's address: row 2, column 3 is 2 * 16 + 3 =
    // 35. The last row starts at 240, so the cast to one byte loses nothing.
    window.ListInsertRow(ids::kHexGrid, row, HexCellText(static_cast<std::uint8_t>(row * 16)));
  }

  // These go into the record and not into any control; the settings dialog fills its boxes from it
  // each time it is opened.
  settings.initTime = "300";
  settings.saveTime = "100";
  settings.writeByte = "8";
  settings.passwordBytes = config.defaultPassword;
  a0LowPath.clear();
  a0HighPath.clear();
  a2HighPath.clear();

  window.SetCheck(ids::kA0Check, true);
  window.SetCheck(ids::kPwdCheck, true);
  settings.notWriteA0High = false;
  fixed384 = false;
  ShowMarks(MarkState::Cleared);

  window.Enable(ids::kWriteAddress, false);
  window.Enable(ids::kImportFile, false);
  window.Enable(ids::kHighAuto, false);

  for (const auto& [id, caption] : kChineseCaptions) window.SetText(id, std::string(caption));
  window.SetText(ids::kWriteAddress, "A2High");
  window.SetText(ids::kSnDuplicateMark, "SN重复");
  window.SetText(ids::kWriteAddressLabel, "选择地址");
  window.SetText(ids::kHighAuto, "高位递增");

  for (int id : kHiddenAtStart) window.Show(id, false);

  // A link without a text of its own shows its target. The text comes
  // first, so that the control fits itself to it.
  if (window.GetText(ids::kLink).empty()) window.SetText(ids::kLink, config.makerUrl);
  // Replaces any target that AttachText took from the control's text earlier, so a click opens the
  // configured address whatever the link displays.
  hyperLink.SetTarget(config.makerUrl);
  hyperLink.ApplyUnderline(true);

  if (recorder != nullptr && !recorder->Problem().empty()) {
    ShowStatus(RecordProblemText(recorder->Problem()));
  }
  // Both messages use the one status line, so a notice given at start replaces the recorder's
  // problem when both exist.
  if (!recordNotice.empty()) ShowStatus(recordNotice);

  window.SetFocus(ids::kHexGrid);
  return true;
}

void CTavrelDlg::ShowStatus(const std::string& text) {
  window.SetText(ids::kStatusLine, text);
  // The handler keeps the thread, so the line must be painted now to be seen.
  window.RepaintNow(ids::kStatusLine);
}

// The two marks are never left visible together: each result hides the other mark, and a text is
// set before its mark is shown so that no older text appears.
void CTavrelDlg::ShowMarks(MarkState state) {
  switch (state) {
    case MarkState::Passed:
      window.SetText(ids::kOkMark, "OK");
      window.Show(ids::kOkMark, true);
      window.Show(ids::kFailMark, false);
      break;
    case MarkState::Failed:
      window.Show(ids::kOkMark, false);
      window.SetText(ids::kFailMark, "fail");
      window.Show(ids::kFailMark, true);
      break;
    case MarkState::Cleared:
      window.Show(ids::kOkMark, false);
      window.Show(ids::kFailMark, false);
      break;
  }
}

void CTavrelDlg::UpdateValuesFromControls() {
  moduleType = window.GetText(ids::kModuleType);
  for (std::size_t i = 0; i < kDdmBoxes.size(); ++i) ddmValues[i] = window.GetText(kDdmBoxes[i]);
}

// The first entry that begins with moduleType wins, ignoring case, so the order of the list
// matters: "sfp" would select "SFP+" if that stood before "SFP". An empty moduleType selects the
// first entry, if there is one.
void CTavrelDlg::UpdateControlsFromValues() {
  int match = -1;
  for (int i = 0, count = window.ComboCount(ids::kModuleType); i < count; ++i) {
    if (StartsWithIgnoringCase(window.ComboEntryText(ids::kModuleType, i), moduleType)) {
      match = i;
      break;
    }
  }
  if (match >= 0) {
    window.ComboSelect(ids::kModuleType, match);
  } else {
    // No entry fits, so the selection is removed first and the text written after it, which lets
    // the box show a type that is not in its list.
    window.ComboSelect(ids::kModuleType, -1);
    window.SetText(ids::kModuleType, moduleType);
  }
  for (std::size_t i = 0; i < kDdmBoxes.size(); ++i) window.SetText(kDdmBoxes[i], ddmValues[i]);
}

void CTavrelDlg::MessageBox(const std::string& text) {
  window.MessageBox(text, "", MessageIcon::None);
}

// The same dialog object serves every click; it reads `settings` anew when it opens and writes
// them back only on OK.
void CTavrelDlg::OnSetParameter() {
  window.RunSettingsDialog(settingsDialog);
}

void CTavrelDlg::OnAbout() {
  window.RunAboutBox(config.aboutNotice);
}

// After a failed attempt this explains the cause where one is known, then returns false whether or
// not a message was shown. Both messages can appear in one call, first the program that holds the
// board, then the missing permission.
bool CTavrelDlg::ConnectBoard() {
  if (ConnectBoardSilently()) return true;
  const std::optional<BoardHolder>& holder = link.board.busyHolder();
  if (holder && !boardHolderShown) {
    // Set before the box opens, so that repeated attempts, even one made while the box is still
    // up, do not show it again.
    boardHolderShown = true;
    window.MessageBox(BoardHolderText(*holder), "", MessageIcon::Warning);
  }
  // A board that is there but closed to this user is no missing board: the
  // operator is told the fix before the command says it found none.
  if (boardAccess != nullptr && !boardAdviceShown) {
    // Asked on each failed attempt until there is advice to show; an empty answer leaves the flag
    // unset, so a board plugged in later can still be explained.
    const std::string advice = boardAccess->DeniedBoardAdvice();
    if (!advice.empty()) {
      boardAdviceShown = true;
      window.MessageBox(advice, "", MessageIcon::Warning);
    }
  }
  return false;
}

// The bare attempt, without the two explanations ConnectBoard adds; suited to callers that try
// repeatedly and must not stop for those boxes.
bool CTavrelDlg::ConnectBoardSilently() {
  return link.ConnectBoard(&window);
}

// Pointer and count are handed on unchanged, so `data` must hold at least n bytes.
bool CTavrelDlg::BusWrite(const std::uint8_t* data, int n, std::uint8_t device,
                          std::uint8_t offset) {
  return link.BusWrite(data, n, device, offset);
}

// The caller owns `destination` and must provide room for n bytes; its contents should be used
// only when the call reports success.
bool CTavrelDlg::BusRead(int n, std::uint8_t device, std::uint8_t offset,
                         std::uint8_t* destination) {
  return link.BusRead(n, device, offset, destination);
}

}  // namespace tavrel
