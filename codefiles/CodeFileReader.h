#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// The size class by which the loaders treat a file of `length` bytes:
// 0 (too short), 128, 256, 384 or 512.
int SizeClassOf(int length);

}  // namespace tavrel
