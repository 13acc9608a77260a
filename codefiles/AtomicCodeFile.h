#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrel {

// What became of an output file.
enum class OutputFile {
  Written,
  Exists,      // a regular file is there and was not to be replaced
  NotRegular,  // a link, FIFO, device, socket or folder is there: never followed or replaced
  Failed,      // the folder or the disk refused
};

// Writes an output file so that it is either whole or not there: the bytes
// go to a new temporary file in the target's folder, which takes the
// target's name only once every byte is on disk. Only a regular file is
// ever replaced, and only with `replace`; a new name is taken without
// replacing whatever appeared there meanwhile. A failure leaves what was
// there as it was and no temporary file behind. The new file gets the usual
// permissions (0666 less the umask).
OutputFile WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace);

// A code file that the operator chose to write or to replace: WriteOutputFile
// with `replace`; true when written.
bool WriteCodeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tavrel
