#include "platform/record/OpenRecorder.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/record/PgRecorder.h"
#include "platform/record/RefusedRecorder.h"
#include "platform/record/SqliteRecorder.h"

namespace tavrel {
namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    return user->pw_dir;
  }
  return "/";
}

}  // namespace

std::string DefaultRecordPath() {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base
  // directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path folder = data != nullptr && data[0] == '/'
                                           ? std::filesystem::path(data)
                                           : HomeFolder() / ".local" / "share";
  return (folder / "tavrel" / "record.db").string();
}

OpenedRecord OpenRecorder(const AppConfig& config, RecordUse use) {
  OpenedRecord opened;
  opened.mayWriteWithoutRecord = config.writeWithoutRecord;
  if (config.recordDatabase == "none") return opened;
  if (!config.recordSettingsProblem.empty()) {
    opened.where = config.recordDatabase.empty() ? DefaultRecordPath() : config.recordDatabase;
    if (IsPostgresConnection(opened.where)) opened.where = "postgresql";
    opened.recorder = std::make_unique<RefusedRecorder>(config.recordSettingsProblem);
    return opened;
  }

  const ClaimPolicy policy{config.benchName, std::chrono::minutes(config.claimTakeOverMinutes)};
  if (IsPostgresConnection(config.recordDatabase)) {
    auto record = std::make_unique<PgRecorder>(config.recordDatabase, policy);
    opened.where = record->where();
    opened.recorder = std::move(record);
    return opened;
  }

  const std::string path =
      config.recordDatabase.empty() ? DefaultRecordPath() : config.recordDatabase;
  if (config.recordDatabase.empty() && use == RecordUse::Write) {
    // When this fails the record says so itself: it cannot open the file.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  }
  opened.where = path;
  opened.recorder =
      std::make_unique<SqliteRecorder>(path,
                                       use == RecordUse::Write ? SqliteRecorder::Access::ReadWrite
                                                               : SqliteRecorder::Access::ReadOnly,
                                       policy);
  return opened;
}

}  // namespace tavrel
