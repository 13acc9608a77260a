/*
 * Maps a control's identifier to its fixed paint: a solid colour for the three marks, transparency
 * for the status line, and an empty ControlColour, meaning the toolkit's default, for the rest.
 */
#include "app/ControlColours.h"

#include "app/ControlIds.h"

namespace tavrel {

ControlColour ColourOfControl(int controlId) {
  switch (controlId) {
    case ids::kOkMark:
      return {Rgb{0, 255, 0}, false};
    case ids::kFailMark:
      return {Rgb{255, 0, 0}, false};
    case ids::kSnDuplicateMark:
      return {Rgb{255, 255, 0}, false};
    case ids::kStatusLine:
      return {std::nullopt, true};
    default:
      return {};
  }
}

}  // namespace tavrel
