#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// A code file never holds more than a full memory image.
inline constexpr int kMaxCodeFileBytes = 512;

// Reads a code file (a raw memory image of at most 512 bytes) into
// `destination`, which must hold 512 bytes. The extension is judged by the
// last four characters of `path` as given: ".bin", ".BIN" and ".Bin" are
// read; ".hex"/".HEX" and anything else are refused through `showMessage`.
// On success the file's bytes lead `destination`, the bytes behind them stay
// as they were, and `length` is their count. On failure neither
// `destination` nor `length` is touched; a missing, unreadable or too long
// file fails without a message.
bool ReadCodeFile(const std::string& path, std::uint8_t* destination, int& length,
                  const std::function<void(const std::string&)>& showMessage);

// Reads the code file at `path` as ReadCodeFile does, whatever its name ends
// in: for callers that have judged the name themselves (the command line
// takes ".dat" and any letter case). Shows nothing.
bool ReadCodeFileBytes(const std::string& path, std::uint8_t* destination, int& length);

// The size class by which the loaders treat a file of `length` bytes:
// 0 (too short), 128, 256, 384 or 512.
int SizeClassOf(int length);

// Whether `length` bytes are a whole code image for the family of
// `moduleType`: 128, 256, 384 or 512, and for a CMIS module 256, 384 or 512
// (its lower page and page 00h come first). A file of any other length has
// been cut short or holds something else, and a size class would write only
// part of it as if it were all.
bool IsCodeFileLength(int length, std::string_view moduleType);

// The lengths a code file of `moduleType`'s family can have, "128/256/384/512".
std::string CodeFileLengthsText(std::string_view moduleType);

// The status line of a file that is no code image for `moduleType`: names its
// length and the lengths it could have.
std::string BadCodeFileLengthText(long long length, std::string_view moduleType);

// The length of the code file at `path` when it can be read but is no code
// image for `moduleType` (IsCodeFileLength); nullopt when it is one or
// cannot be read at all.
std::optional<int> BadCodeFileLength(const std::string& path, std::string_view moduleType);

}  // namespace tavrel
