#pragma once

#include <string_view>

#include "operations/FailureCause.h"

namespace tavrel::cli {

// Why a command failed, as the `error_code` of its JSON document: scripts
// act on these names, never on the status texts, which are for operators.
// Each code has exactly one exit code.
enum class ErrorCode {
  Usage,              // the command line is wrong (exit 2)
  PasswordFile,       // --password-file cannot be used (exit 2)
  NoBoard,            // no programming board found (exit 3)
  BoardDenied,        // a board is plugged in but closed to this user (exit 3)
  BoardBusy,          // another program holds the board (exit 3)
  NoModule,           // the board is there, the socket is empty
  FileUnreadable,     // a file or folder named on the command line cannot be read or used
  FileExists,         // the output file exists and --force was not given
  FileUnwritable,     // an output file or folder cannot be written
  Checksum,           // a code file's checksums are wrong
  BadCodeFile,        // a code file's length is no code image's for its family
  ReadFailed,         // a read transaction failed
  WriteFailed,        // a write transaction failed
  PageSelectFailed,   // a page select was refused or not confirmed
  VerifyFailed,       // the module does not hold the intended bytes
  TypeMismatch,       // the code file or the module names another family than --type
  NotWritable,        // nothing can be written or read for this type and size
  UnsupportedType,    // the module type has nothing of the kind to read
  Unsupported,        // the module says it keeps nothing of the kind (no diagnostics)
  Incomplete,         // merge or split did not do every file
  FolderUsedUp,       // every file of the SN folder has been written (exit 5)
  RecordUnavailable,  // the production record cannot be read or is not configured
  NotRecorded,        // written and read back, but its row is not stored yet or was lost (exit 4)
  ClaimLost,          // another bench took the serial number's claim: not written, or not a pass
  NoSuchClaim,        // record --release: no claim on that serial number
  BadConfig,          // config --check: lines of the configuration file cannot be used
  Failed,             // a failure the command could not name more closely
};

std::string_view ErrorCodeName(ErrorCode code);
int ExitCodeOf(ErrorCode code);

// The error code of a window command's failure; `fallback` when the command
// left no cause.
ErrorCode ErrorCodeOf(FailureCause cause, ErrorCode fallback);

}  // namespace tavrel::cli
