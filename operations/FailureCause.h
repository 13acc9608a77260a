#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Why the last command that read or wrote a module failed, for callers that
// act on it (the command line's error codes) rather than on the status text,
// which is for the operator. Each failing step sets it where it writes its
// status; a command sets None when it starts.
enum class FailureCause {
  None,
  NoBoard,            // the board could not be found or opened
  ReadFailed,         // a read transaction failed
  WriteFailed,        // a write transaction failed (data, password, marker)
  PageSelectFailed,   // a page select was refused or not confirmed
  VerifyFailed,       // the module does not hold the intended bytes
  TypeMismatch,       // the code file or the module names another family
  NotWritable,        // nothing can be written for this type or size class
  FolderUsedUp,       // every file of the SN folder has been written
  RecordUnavailable,  // the production record is needed and cannot be reached
  ClaimLost,          // another bench took the serial number's claim: not written, or not a pass
  NotRecorded,        // written and read back, but the row is neither stored nor spooled
  UnsupportedType,    // nothing of the kind can be read for this module type
  BadCodeFile,        // the code file's length is no code image's: cut short or too long
};

// The status line of a read that the module type has nothing for.
std::string UnreadableTypeText(std::string_view moduleType);

}  // namespace tavrel
