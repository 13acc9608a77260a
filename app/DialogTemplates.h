#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Static controls without an identifier of their own.
inline constexpr int kNoId = -1;

enum class ControlKind {
  Label,
  GroupBox,
  Edit,
  ComboBox,
  CheckBox,
  PushButton,
  DefaultPushButton,
  ListView,
  RichEdit,
  Icon,
};

// Style bits of a control as the template declares it.
namespace style {
inline constexpr unsigned kHidden = 1u << 0;  // created hidden
inline constexpr unsigned kReadOnly = 1u << 1;
inline constexpr unsigned kCentred = 1u << 2;
inline constexpr unsigned kRightAligned = 1u << 3;
inline constexpr unsigned kSorted = 1u << 4;    // drop-down keeps its entries sorted
inline constexpr unsigned kEditable = 1u << 5;  // drop-down with an edit field
inline constexpr unsigned kSunken = 1u << 6;
inline constexpr unsigned kTransparent = 1u << 7;
inline constexpr unsigned kMultiLine = 1u << 8;
}  // namespace style

// One control of a dialog template. Positions are dialog units of the
// template's font; a drop-down's height is that of its open list.
struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;  // resource text (UTF-8)
  int x, y, width, height;
  unsigned styles = 0;
  std::string_view entries = {};  // initial drop-down entries, separated by '|'

  // The initial drop-down entries, in template order.
  std::vector<std::string> EntryList() const;
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  std::string_view fontFace;
  int fontPointSize;
  int width, height;
  std::span<const ControlTemplate> controls;

  // The control with this identifier, or nullptr.
  const ControlTemplate* Find(int controlId) const;
};

const DialogTemplate& MainDialogTemplate();      // template 102
const DialogTemplate& SettingsDialogTemplate();  // template 130
const DialogTemplate& AboutDialogTemplate();     // template 100

}  // namespace tavrel
