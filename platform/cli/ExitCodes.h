#pragma once

namespace tavrel::cli {

// Exit codes of tavrel-cli. Scripts branch on them, so a number keeps its
// meaning once it is given out; the man page lists the same table.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed; nothing was reported as done
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoBoard = 3;
// The module holds its code, but the configured production record lost the row.
inline constexpr int kExitNotRecorded = 4;
// Every file of the SN folder has been written; nothing was written now.
inline constexpr int kExitFolderUsedUp = 5;
inline constexpr int kExitLast = kExitFolderUsedUp;

}  // namespace tavrel::cli
