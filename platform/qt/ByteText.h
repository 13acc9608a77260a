#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tavrel {

// Texts reach the window as byte strings: UTF-8 from the program (the dialog
// turns module texts into UTF-8 itself), but a file name may hold any byte.
// Valid UTF-8 sequences become their characters; every other byte becomes the
// Latin-1 character of the same value, so each stray byte still shows as one
// character.
QString TextFromBytes(std::string_view bytes);

// What the user typed, as UTF-8.
std::string BytesFromText(const QString& text);

// The bytes a control was last given and what they looked like on screen.
// While the control still shows exactly that, the original bytes are its text,
// so bytes that are not UTF-8 survive a round trip through the window.
struct ShownBytes {
  std::string bytes;
  QString shown;

  std::string TextFor(const QString& current) const {
    return current == shown ? bytes : BytesFromText(current);
  }
};

}  // namespace tavrel
