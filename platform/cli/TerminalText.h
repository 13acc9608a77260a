#pragma once

#include <string>
#include <string_view>

namespace tavrel::cli {

// Text for a terminal, made harmless: a module's vendor field or a file's
// name can hold ESC and other control bytes, which a terminal would take as
// commands (move the cursor, retitle the window, rewrite what was shown).
// Every control character (C0, DEL, C1) and every byte that is not part of
// UTF-8 is written as a visible escape: "\x1b", "\u009b". Printable text,
// UTF-8 (Chinese included) and, when kept, line breaks and tabs pass as
// they are.
enum class LineBreaks { Keep, Escape };
std::string TerminalSafe(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);

// A module's text field (code page 936 bytes) as the command line shows it:
// each character as itself, and a byte that starts no character as its
// visible escape ("\xff") rather than the window's U+FFFD, which would hide
// which byte it was. Control characters stay for TerminalSafe (text) and
// the JSON writer to escape.
std::string ModuleText(std::string_view bytes);

}  // namespace tavrel::cli
