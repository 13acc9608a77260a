#include "platform/record/RowSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

namespace tavrel {
namespace {

using nlohmann::json;

std::string Why(const std::string& what, const std::filesystem::path& path) {
  return path.string() + ": " + what + ": " + std::strerror(errno);
}

// A descriptor that closes itself.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() { Close(); }
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ReadAll(int fd, std::string& text) {
  text.clear();
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
}

// A new name in a folder lasts a power cut only once the folder is synced.
bool SyncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const File dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.ok() && ::fsync(dir.fd()) == 0;
}

bool SameFile(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Every operator's program of the bench appends to and drains the same
// files: they are readable and writable by the folder's group whatever the
// umask of the program that made them (the bench's folder is setgid, so the
// group is the bench's). A file made by another user that this program
// cannot change is left as it is.
bool ShareWithTheBench(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if ((status.st_mode & 0660) == 0660) return true;
  return ::fchmod(fd, (status.st_mode & 07777) | 0660) == 0 || errno == EPERM;
}

// Opens the spool file and takes its lock. A drain replaces the file by a
// new one under the same name while others may wait for the lock on the old
// one: whoever gets a lock on a file no longer named so opens again.
// `created` tells whether this call made the file. An empty descriptor
// (errno set) when it cannot; with `create` false, also when there is none.
File OpenLocked(const std::filesystem::path& path, bool create, bool& created) {
  created = false;
  for (;;) {
    File file(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!file.ok() && errno == ENOENT && create) {
      file = File(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0660));
      if (!file.ok() && errno == EEXIST) continue;
      created = file.ok();
      if (created && !ShareWithTheBench(file.fd())) return File();
    }
    if (!file.ok()) return file;
    int locked = -1;
    while ((locked = ::flock(file.fd(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) return File();
    if (SameFile(file.fd(), path)) return file;
    created = false;
  }
}

json ModuleJson(const WrittenModule& module) {
  return {{"moduleType", module.moduleType},
          {"codeFile", module.codeFile},
          {"serialNumber", module.serialNumber},
          {"vendorPn", module.vendorPn},
          {"serialKey", module.serialKey},
          {"claimKey", module.claimKey},
          {"jobMs", module.jobMs},
          {"board", module.board}};
}

std::string RowLine(const SpooledRow& row) {
  const json line = {{"time", row.time},       {"bench", row.bench},
                     {"program", row.program}, {"module", ModuleJson(row.module)},
                     {"passed", row.passed},   {"failure", row.failure}};
  // Texts are UTF-8 as shown; should one not be, its bad bytes are replaced
  // rather than the row refused.
  return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<SpooledRow> ParseRow(const std::string& line) {
  const json parsed = json::parse(line, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  try {
    const json& module = parsed.at("module");
    SpooledRow row;
    row.time = parsed.at("time").get<std::string>();
    row.bench = parsed.at("bench").get<std::string>();
    row.program = parsed.at("program").get<std::string>();
    row.module.moduleType = module.at("moduleType").get<std::string>();
    row.module.codeFile = module.at("codeFile").get<std::string>();
    row.module.serialNumber = module.at("serialNumber").get<std::string>();
    row.module.vendorPn = module.at("vendorPn").get<std::string>();
    row.module.serialKey = module.at("serialKey").get<std::string>();
    row.module.claimKey = module.at("claimKey").get<std::string>();
    // Rows spooled by an earlier version carry neither.
    row.module.jobMs = module.value("jobMs", std::int64_t{-1});
    row.module.board = module.value("board", std::string());
    row.passed = parsed.at("passed").get<bool>();
    row.failure = parsed.at("failure").get<std::string>();
    return row;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

// Puts lines that are no row aside, synced, for the operator to look at.
bool KeepAside(const std::filesystem::path& path, const std::vector<std::string>& lines,
               std::string& problem) {
  const std::filesystem::path bad = WithSuffix(path, ".bad");
  const bool existed = std::filesystem::exists(bad);
  const File file(::open(bad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!file.ok() || (!existed && !ShareWithTheBench(file.fd())) || !WriteAll(file.fd(), text) ||
      ::fsync(file.fd()) != 0 || (!existed && !SyncFolder(bad))) {
    problem = Why("cannot keep unreadable spool lines aside", bad);
    return false;
  }
  return true;
}

// Replaces the locked spool file by one holding `lines`, whole or not at all:
// a new file, synced, renamed over the old one, the folder synced. The new
// file is locked before it takes the name, so that nobody appends to it while
// this drain goes on; `locked` is then the new file.
bool Rewrite(const std::filesystem::path& path, File& locked, const std::vector<std::string>& lines,
             std::string& problem) {
  const std::filesystem::path temporary = WithSuffix(path, ".new");
  File next(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0660));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!next.ok() || !ShareWithTheBench(next.fd()) || ::flock(next.fd(), LOCK_EX) != 0 ||
      !WriteAll(next.fd(), text) || ::fsync(next.fd()) != 0) {
    problem = Why("cannot rewrite the spool", temporary);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0 || !SyncFolder(path)) {
    problem = Why("cannot rewrite the spool", path);
    return false;
  }
  locked = std::move(next);
  return true;
}

}  // namespace

RowSpool::RowSpool(std::filesystem::path path) : path_(std::move(path)) {}

bool RowSpool::Append(const SpooledRow& row, std::string& problem) {
  bool created = false;
  const File file = OpenLocked(path_, true, created);
  if (!file.ok()) {
    problem = Why("cannot open the spool", path_);
    return false;
  }
  // A program killed mid-append leaves a line without its end: the next row
  // starts a line of its own, and only the broken one is put aside.
  std::string line = RowLine(row);
  struct stat status {};
  char last = '\n';
  if (::fstat(file.fd(), &status) != 0 ||
      (status.st_size > 0 && ::pread(file.fd(), &last, 1, status.st_size - 1) != 1)) {
    problem = Why("cannot read the spool", path_);
    return false;
  }
  if (last != '\n') line.insert(line.begin(), '\n');
  if (!WriteAll(file.fd(), line) || ::fsync(file.fd()) != 0 || (created && !SyncFolder(path_))) {
    problem = Why("cannot write the spool", path_);
    return false;
  }
  return true;
}

bool RowSpool::Drain(const std::function<bool(const SpooledRow&)>& store, std::string& problem) {
  bool created = false;
  File file = OpenLocked(path_, false, created);
  if (!file.ok()) {
    if (errno == ENOENT) return true;
    problem = Why("cannot open the spool", path_);
    return false;
  }
  std::string text;
  if (!ReadAll(file.fd(), text)) {
    problem = Why("cannot read the spool", path_);
    return false;
  }
  std::vector<std::string> lines;
  std::vector<SpooledRow> rows;
  std::vector<std::string> bad;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (std::optional<SpooledRow> row = ParseRow(line)) {
      rows.push_back(std::move(*row));
      lines.push_back(std::move(line));
    } else {
      bad.push_back(std::move(line));
    }
  }
  if (!bad.empty() && (!KeepAside(path_, bad, problem) || !Rewrite(path_, file, lines, problem))) {
    return false;
  }
  // The file is rewritten after a batch of rows, not after each: a record
  // keeps the entries of the rows it stored and stores none twice, so a
  // crash costs at most a batch handed over again.
  constexpr std::size_t kBatch = 64;
  std::size_t stored = 0;
  const auto rewrite = [&] {
    return Rewrite(path_, file, {lines.begin() + static_cast<std::ptrdiff_t>(stored), lines.end()},
                   problem);
  };
  while (stored < rows.size()) {
    if (!store(rows[stored])) {
      // The rows before it are taken off; it and the rest wait, in order.
      if (stored > 0) rewrite();
      return false;
    }
    ++stored;
    if (stored % kBatch == 0 && stored < rows.size() && !rewrite()) return false;
  }
  return rewrite();
}

bool RowSpool::HasRows() const {
  struct stat status {};
  return ::stat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

}  // namespace tavrel
