#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrel {

// Writes a code file so that it is either whole or not there: the bytes go
// to a new temporary file in the target's folder, which replaces the target
// only once every byte is on disk. A failure leaves an existing file as it
// was and no temporary file behind. The new file gets the usual permissions
// (0666 less the umask).
bool WriteCodeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tavrel
