#include "platform/record/OpenRecorder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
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

// The user's own folder of Tavrel's data.
std::filesystem::path DataFolder() {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base
  // directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path folder = data != nullptr && data[0] == '/'
                                           ? std::filesystem::path(data)
                                           : HomeFolder() / ".local" / "share";
  return folder / "tavrel";
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The text with its percent escapes decoded, as a URI's reader takes it: a
// secret spelt with escapes is still a secret.
std::string PercentDecoded(const std::string& text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size() && digit(text[at + 1]) >= 0 &&
        digit(text[at + 2]) >= 0) {
      decoded += static_cast<char>(digit(text[at + 1]) * 16 + digit(text[at + 2]));
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

// Why a value is not taken as an SQLite file's path; empty when it may be.
std::string RefusalOfPath(const std::string& given) {
  const std::string value = PercentDecoded(given);
  if (IsPostgresConnection(value) || IsPostgresConnection(Lower(value))) {
    return "record_database is neither a file's whole path nor a connection string libpq can "
           "read";
  }
  if (value.find("://") != std::string::npos) {
    return "record_database names a database Tavrel cannot use (only postgresql:// and "
           "postgres:// are connections; anything else is a file's path)";
  }
  if (Lower(value).find("password") != std::string::npos) {
    return "record_database seems to hold a password and is no PostgreSQL connection; the "
           "configuration file is no place for a password: keep it in ~/.pgpass or a service "
           "file";
  }
  // Read from wherever the program happens to start, one name would make a
  // record of its own in every folder.
  if (!value.empty() && !std::filesystem::path(value).is_absolute()) {
    return "record_database = " + value +
           " is a relative path; every folder a program starts in would have a record of its "
           "own: give the file's whole path (/var/lib/tavrel/record.sqlite, say)";
  }
  return {};
}

}  // namespace

std::string DefaultRecordPath() {
  return (DataFolder() / "record.db").string();
}

std::filesystem::path BenchSpoolFolder(const std::string& configured) {
  if (!configured.empty()) return configured;
  std::error_code error;
  if (std::filesystem::is_directory(kBenchSpoolFolder, error)) return kBenchSpoolFolder;
  return DataFolder();
}

std::string PostgresSpoolPath(const std::string& connection, const std::string& folder) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : connection) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
  return (BenchSpoolFolder(folder) / ("pg-" + std::string(hex.data()) + ".spool")).string();
}

std::string RedactedRecordLocation(const std::string& value) {
  std::string text = PercentDecoded(value);
  // A URI's user information: everything up to its last '@', so that a
  // password with an '@' or '/' of its own is hidden whole.
  for (std::size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t begin = scheme + 3;
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at < begin) break;
    const std::size_t colon = text.find(':', begin);
    if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
  }
  // password=… in a query, a key=value string or anything like them.
  const std::string lower = Lower(text);
  std::string shown;
  std::size_t from = 0;
  for (std::size_t key = lower.find("password"); key != std::string::npos;
       key = lower.find("password", key + 8)) {
    std::size_t equals = key + 8;
    while (equals < text.size() && text[equals] == ' ') ++equals;
    if (equals >= text.size() || text[equals] != '=') continue;
    std::size_t begin = equals + 1;
    while (begin < text.size() && text[begin] == ' ') ++begin;
    std::size_t end = begin;
    if (end < text.size() && text[end] == '\'') {
      // A quoted value, with \' and \\ inside it.
      for (++end; end < text.size() && text[end] != '\''; ++end) {
        if (text[end] == '\\') ++end;
      }
      end = std::min(end + 1, text.size());
    } else {
      while (end < text.size() && std::string_view(" \t;&#").find(text[end]) == std::string::npos) {
        ++end;
      }
    }
    shown += text.substr(from, begin - from) + "***";
    from = end;
    key = std::max(key, end > 8 ? end - 8 : key);
  }
  return shown + text.substr(from);
}

OpenedRecord OpenRecorder(const AppConfig& config, RecordUse use) {
  OpenedRecord opened;
  opened.mayWriteWithoutRecord = config.writeWithoutRecord;
  if (config.recordDatabase == "none") return opened;
  if (!config.recordSettingsProblem.empty()) {
    opened.where = config.recordDatabase.empty() ? DefaultRecordPath()
                                                 : RedactedRecordLocation(config.recordDatabase);
    if (IsPostgresConnection(config.recordDatabase)) opened.where = "postgresql";
    opened.recorder = std::make_unique<RefusedRecorder>(config.recordSettingsProblem);
    return opened;
  }

  const ClaimPolicy policy{config.benchName, std::chrono::minutes(config.claimTakeOverMinutes)};
  if (IsPostgresConnection(config.recordDatabase)) {
    const std::string spool = PostgresSpoolPath(config.recordDatabase, config.spoolFolder);
    if (use == RecordUse::Write) {
      // When this fails the spool says so itself, when a row must wait.
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::path(spool).parent_path(), error);
    }
    auto record = std::make_unique<PgRecorder>(config.recordDatabase, policy, spool);
    opened.where = record->where();
    opened.recorder = std::move(record);
    return opened;
  }
  if (const std::string refusal = RefusalOfPath(config.recordDatabase); !refusal.empty()) {
    opened.where = RedactedRecordLocation(config.recordDatabase);
    opened.recorder = std::make_unique<RefusedRecorder>(refusal);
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
