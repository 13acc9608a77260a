#pragma once

#include <string>
#include <string_view>

namespace tavrel::cli {

// A text as it may stand in one line of text output: a file name may hold
// line breaks and other control characters, which would start a line of
// their own or move the cursor; they are shown escaped ("\r", "\n", "\x1b"),
// and so is the backslash, so that an escaped name reads back as one.
std::string OneLine(std::string_view text);

}  // namespace tavrel::cli
