#pragma once

#include <cstdint>
#include <optional>

namespace tavrel {

struct Rgb {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// How the main window paints a control beyond the toolkit's default: a solid
// background for the result marks, a transparent one for the status line.
struct ControlColour {
  std::optional<Rgb> background;  // solid brush
  bool transparent = false;       // text on the parent's background
};

ControlColour ColourOfControl(int controlId);

// The dialog face is white; labels keep the default face colour.
inline constexpr Rgb kDialogFace{255, 255, 255};

}  // namespace tavrel
