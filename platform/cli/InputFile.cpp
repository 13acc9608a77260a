/*
 * Checks a code file named on the command line in steps: its name, what kind of file it is, its
 * size, and last the length that was read. The first step that fails is reported with its own
 * error code and ends the check, so the file is not opened until the name, kind and size have
 * passed.
 */
#include "platform/cli/InputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/cli/ExitCodes.h"
#include "platform/cli/LineText.h"

namespace tavrel::cli {

std::string InputFileProblem(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links: a link to a regular file passes, and a dangling one is "no such
  // file".
  if (::stat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? "no such file"
                           : std::string("cannot be read: ") + std::strerror(errno);
  }
  if (S_ISDIR(status.st_mode)) return "is a folder";
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (::access(path.c_str(), R_OK) != 0) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  return {};
}

bool IsCodeFileName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // The unsigned char parameter matters, as tolower is undefined for negative values. "A.BIN"
  // passes; "a.bin.bak" does not, nor does a file called just ".bin", which has no extension.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".bin" || extension == ".dat";
}

int ReadCodeFileArgument(Reporter& reporter, const std::string& command, const std::string& path,
                         const std::string& moduleType, const json& fields,
                         CodeFileArgument& file) {
  const std::string named = OneLine(path);
  if (!IsCodeFileName(path)) {
    return reporter.Failure(command, ErrorCode::Usage, fields,
                            named + ": a code file ends in .bin or .dat");
  }
  if (const std::string problem = InputFileProblem(path); !problem.empty()) {
    return reporter.Failure(command, ErrorCode::FileUnreadable, fields, named + ": " + problem);
  }
  // The size first: a file of gigabytes is judged without reading it.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // The order keeps the read within the image, which holds kMaxCodeFileBytes.
  const bool read = !error && size <= kMaxCodeFileBytes &&
                    ReadCodeFileBytes(path, file.image.data(), file.length);
  if (!error &&
      (size > kMaxCodeFileBytes || (read && !IsCodeFileLength(file.length, moduleType)))) {
    // An oversized file was not read, so its length is the size on disk.
    const std::uintmax_t length = read ? static_cast<std::uintmax_t>(file.length) : size;
    reporter.Status(BadCodeFileLengthText(static_cast<long long>(length), moduleType));
    json failed = fields;
    failed["length"] = length;
    return reporter.Failure(command, ErrorCode::BadCodeFile, failed,
                            named + ": " + std::to_string(length) + " bytes; a code file of " +
                                moduleType + " holds " + CodeFileLengthsText(moduleType) +
                                " bytes");
  }
  // What is left is a size that could not be learned or a read that failed.
  if (!read) {
    return reporter.Failure(command, ErrorCode::FileUnreadable, fields, named + ": cannot be read");
  }
  return kExitOk;
}

}  // namespace tavrel::cli
