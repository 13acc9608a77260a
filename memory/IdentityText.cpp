#include "memory/IdentityText.h"

#include <iconv.h>

#include <cstdint>
#include <optional>

namespace tavrel {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The modules' text encoding: GBK as code page 936 has it, with the euro
// sign at 0x80. GB18030 reads other bytes: A2 E3 as the euro sign, and
// four-byte sequences such as 81 30 81 30 as characters code page 936 lacks.
constexpr const char* kModuleEncoding = "CP936";

// One conversion direction of glibc's iconv. A system without its CP936
// module converts nothing: module bytes above 0x7F then show as undecodable
// (and still go back unchanged), and typed characters outside ASCII are left
// out.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (descriptor_ != kNoConverter) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // All of `input` converted, or nullopt when any part of it does not.
  std::optional<std::string> Convert(std::string_view input) {
    if (descriptor_ == kNoConverter || input.empty()) return std::nullopt;
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    std::string output(input.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(descriptor_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    output.resize(output.size() - outLeft);
    return output;
  }

 private:
  iconv_t descriptor_;
};

std::uint8_t ByteAt(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

bool InRange(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

// How long the code page 936 character at the start of `bytes` would be: two
// bytes after a lead byte (0x81-0xFE), one otherwise (ASCII, the euro sign
// 0x80, and 0xFF, which is none). Whether those bytes form a character is
// left to the converter.
std::size_t Cp936Length(std::string_view bytes) {
  return InRange(ByteAt(bytes, 0), 0x81, 0xFE) ? 2 : 1;
}

// Length of the well-formed UTF-8 character at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
  const std::uint8_t lead = ByteAt(text, 0);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((ByteAt(text, i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and values beyond U+10FFFF.
  const std::uint8_t second = ByteAt(text, 1);
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second >= 0xA0) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second >= 0x90) return 0;
  return length;
}

TextPiece Undecodable(char byte) {
  return {std::string(1, byte), std::string(kUndecodableByte)};
}

}  // namespace

std::vector<TextPiece> PiecesOfBytes(std::string_view bytes) {
  Converter toText("UTF-8", kModuleEncoding);
  Converter toBytes(kModuleEncoding, "UTF-8");
  std::vector<TextPiece> pieces;
  while (!bytes.empty()) {
    const std::size_t length = Cp936Length(bytes);
    if (ByteAt(bytes, 0) < 0x80) {
      pieces.push_back({std::string(1, bytes[0]), std::string(1, bytes[0])});
      bytes.remove_prefix(1);
      continue;
    }
    // A character counts only when it converts back to the same bytes, so
    // that the text on screen always stands for exactly these bytes.
    const std::string_view candidate = bytes.substr(0, length);
    const std::optional<std::string> shown =
        candidate.size() == length ? toText.Convert(candidate) : std::nullopt;
    if (shown && toBytes.Convert(*shown) == std::string(candidate)) {
      pieces.push_back({std::string(candidate), *shown});
      bytes.remove_prefix(length);
    } else {
      pieces.push_back(Undecodable(bytes[0]));
      bytes.remove_prefix(1);
    }
  }
  return pieces;
}

std::vector<TextPiece> PiecesOfText(std::string_view text) {
  Converter toBytes(kModuleEncoding, "UTF-8");
  std::vector<TextPiece> pieces;
  while (!text.empty()) {
    const std::size_t length = Utf8Length(text);
    if (length == 0) {
      pieces.push_back({std::string(1, text[0]), std::string(1, text[0])});
      text.remove_prefix(1);
      continue;
    }
    const std::string_view character = text.substr(0, length);
    if (length == 1) {
      pieces.push_back({std::string(character), std::string(character)});
    } else if (const std::optional<std::string> bytes = toBytes.Convert(character)) {
      pieces.push_back({*bytes, std::string(character)});
    }
    text.remove_prefix(length);
  }
  return pieces;
}

std::string ShownText(const std::vector<TextPiece>& pieces) {
  std::string text;
  for (const TextPiece& piece : pieces) text += piece.shown;
  return text;
}

std::vector<TextPiece> PiecesOfEdit(const std::vector<TextPiece>& before, std::string_view edited) {
  std::size_t head = 0;
  while (head < before.size() && edited.starts_with(before[head].shown)) {
    edited.remove_prefix(before[head].shown.size());
    ++head;
  }
  std::size_t tail = before.size();
  while (tail > head && edited.ends_with(before[tail - 1].shown)) {
    edited.remove_suffix(before[tail - 1].shown.size());
    --tail;
  }
  std::vector<TextPiece> pieces(before.begin(), before.begin() + static_cast<long>(head));
  for (TextPiece& typed : PiecesOfText(edited)) pieces.push_back(std::move(typed));
  pieces.insert(pieces.end(), before.begin() + static_cast<long>(tail), before.end());
  return pieces;
}

std::string BytesThatFit(const std::vector<TextPiece>& pieces, int width) {
  std::string bytes;
  for (const TextPiece& piece : pieces) {
    if (bytes.size() + piece.bytes.size() > static_cast<std::size_t>(width)) break;
    bytes += piece.bytes;
  }
  return bytes;
}

std::string IdentityTextBoxes::Show(int controlId, std::string_view bytes) {
  std::vector<TextPiece>& pieces = pieces_[controlId];
  pieces = PiecesOfBytes(bytes);
  return ShownText(pieces);
}

std::string IdentityTextBoxes::BytesOf(int controlId, std::string_view text, int width) {
  std::vector<TextPiece>& pieces = pieces_[controlId];
  pieces = PiecesOfEdit(pieces, text);
  return BytesThatFit(pieces, width);
}

}  // namespace tavrel
