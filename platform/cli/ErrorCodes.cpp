/*
 * Gives each error code its printed name and process exit code, and turns failure causes into
 * error codes. Two constant tables hold the mappings and the functions search them from the top. A
 * cause becomes an ErrorCode first, and name and exit code then come from that code's one row, so
 * the two cannot disagree.
 */
#include "platform/cli/ErrorCodes.h"

#include <array>
#include <utility>

#include "platform/cli/ExitCodes.h"

namespace tavrel::cli {
namespace {

// The names are string literals, so the view that ErrorCodeName returns stays valid for the whole
// run.
struct ErrorCodeRow {
  ErrorCode code;
  std::string_view name;
  int exitCode;
};

// Failed must stay the last row, because RowOf falls back to it. The size has to grow with the
// rows: too small does not compile, too large leaves zeroed rows at the end, and RowOf would then
// fall back to one of those.
constexpr std::array<ErrorCodeRow, 27> kErrorCodes = {{
    {ErrorCode::Usage, "usage", kExitUsage},
    {ErrorCode::PasswordFile, "password_file", kExitUsage},
    {ErrorCode::NoBoard, "no_board", kExitNoBoard},
    {ErrorCode::BoardDenied, "board_denied", kExitNoBoard},
    {ErrorCode::BoardBusy, "board_busy", kExitNoBoard},
    {ErrorCode::NoModule, "no_module", kExitFailed},
    {ErrorCode::FileUnreadable, "file_unreadable", kExitFailed},
    {ErrorCode::FileExists, "file_exists", kExitFailed},
    {ErrorCode::FileUnwritable, "file_unwritable", kExitFailed},
    {ErrorCode::Checksum, "checksum", kExitFailed},
    {ErrorCode::BadCodeFile, "bad_code_file", kExitFailed},
    {ErrorCode::ReadFailed, "read_failed", kExitFailed},
    {ErrorCode::WriteFailed, "write_failed", kExitFailed},
    {ErrorCode::PageSelectFailed, "page_select_failed", kExitFailed},
    {ErrorCode::VerifyFailed, "verify_failed", kExitFailed},
    {ErrorCode::TypeMismatch, "type_mismatch", kExitFailed},
    {ErrorCode::NotWritable, "not_writable", kExitFailed},
    {ErrorCode::UnsupportedType, "unsupported_type", kExitFailed},
    {ErrorCode::Unsupported, "unsupported", kExitFailed},
    {ErrorCode::Incomplete, "incomplete", kExitFailed},
    {ErrorCode::FolderUsedUp, "folder_used_up", kExitFolderUsedUp},
    {ErrorCode::RecordUnavailable, "record_unavailable", kExitFailed},
    {ErrorCode::NotRecorded, "not_recorded", kExitNotRecorded},
    {ErrorCode::ClaimLost, "claim_lost", kExitFailed},
    {ErrorCode::NoSuchClaim, "no_such_claim", kExitFailed},
    {ErrorCode::BadConfig, "bad_config", kExitFailed},
    {ErrorCode::Failed, "failed", kExitFailed},
}};

const ErrorCodeRow& RowOf(ErrorCode code) {
  for (const ErrorCodeRow& row : kErrorCodes) {
    if (row.code == code) return row;
  }
  // A code without a row is reported as "failed" with kExitFailed.
  return kErrorCodes.back();
}

// Several error codes, such as Usage or Checksum, have no cause here and are chosen by callers
// directly.
constexpr std::array<std::pair<FailureCause, ErrorCode>, 12> kCauses = {{
    {FailureCause::NoBoard, ErrorCode::NoBoard},
    {FailureCause::ReadFailed, ErrorCode::ReadFailed},
    {FailureCause::WriteFailed, ErrorCode::WriteFailed},
    {FailureCause::PageSelectFailed, ErrorCode::PageSelectFailed},
    {FailureCause::VerifyFailed, ErrorCode::VerifyFailed},
    {FailureCause::TypeMismatch, ErrorCode::TypeMismatch},
    {FailureCause::NotWritable, ErrorCode::NotWritable},
    {FailureCause::FolderUsedUp, ErrorCode::FolderUsedUp},
    {FailureCause::RecordUnavailable, ErrorCode::RecordUnavailable},
    {FailureCause::ClaimLost, ErrorCode::ClaimLost},
    {FailureCause::NotRecorded, ErrorCode::NotRecorded},
    {FailureCause::BadCodeFile, ErrorCode::BadCodeFile},
}};

}  // namespace

std::string_view ErrorCodeName(ErrorCode code) {
  return RowOf(code).name;
}

int ExitCodeOf(ErrorCode code) {
  return RowOf(code).exitCode;
}

// A cause missing from kCauses yields the caller's `fallback`. NotRecorded, for example, becomes
// ErrorCode::NotRecorded, for which ExitCodeOf gives kExitNotRecorded.
ErrorCode ErrorCodeOf(FailureCause cause, ErrorCode fallback) {
  for (const auto& [failure, code] : kCauses) {
    if (failure == cause) return code;
  }
  return fallback;
}

}  // namespace tavrel::cli
