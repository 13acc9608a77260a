#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The text fields of the identity block hold GBK as code page 936 has it, and
// the window shows UTF-8. A module may hold anything, though, and every byte
// the operator does not touch must go back into the module as it came.

// One character of a text: its bytes in the module and its UTF-8 on screen.
struct TextPiece {
  std::string bytes;
  std::string shown;
  bool operator==(const TextPiece&) const = default;
};

// Shown in place of a byte that starts no code page 936 character.
inline constexpr std::string_view kUndecodableByte = "\xEF\xBF\xBD";  // U+FFFD

// Module bytes as characters: each code page 936 character shows as itself;
// any other byte is a piece of its own, shown as kUndecodableByte.
std::vector<TextPiece> PiecesOfBytes(std::string_view bytes);

// What the operator typed (UTF-8) as code page 936 characters. A character
// that code page 936 cannot hold is left out; a byte that is not UTF-8 is
// kept as it is.
std::vector<TextPiece> PiecesOfText(std::string_view text);

std::string ShownText(const std::vector<TextPiece>& pieces);

// The pieces of `edited`, a text that began as `before` on screen: the
// characters it still shows unchanged at its start and at its end keep their
// bytes; what lies between is what the operator typed.
std::vector<TextPiece> PiecesOfEdit(const std::vector<TextPiece>& before, std::string_view edited);

// The bytes of the leading pieces that fit in `width` bytes: a character that
// does not fit whole is left out with everything after it.
std::string BytesThatFit(const std::vector<TextPiece>& pieces, int width);

// The identity boxes of the main window, each with the module bytes behind
// its text.
class IdentityTextBoxes {
 public:
  // The text a box shows for a field's bytes.
  std::string Show(int controlId, std::string_view bytes);
  // The field bytes for a box's current text, at most `width` of them.
  std::string BytesOf(int controlId, std::string_view text, int width);

 private:
  std::map<int, std::vector<TextPiece>> pieces_;
};

}  // namespace tavrel
