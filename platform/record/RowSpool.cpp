#include "platform/record/RowSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

namespace tavrel {
namespace {

std::string Why(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// An open descriptor that closes itself, and with it the lock it holds.
class File {
 public:
  File(const std::filesystem::path& path, int flags) : fd_(open(path.c_str(), flags, 0600)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool SyncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  File dir(folder, O_RDONLY | O_DIRECTORY);
  return dir.fd() >= 0 && fsync(dir.fd()) == 0;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool LockExclusively(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string Line(const SpooledRow& row) {
  const nlohmann::json json = {
      {"time", row.time},
      {"bench", row.bench},
      {"program", row.program},
      {"module_type", row.module.moduleType},
      {"code_file", row.module.codeFile},
      {"serial_number", row.module.serialNumber},
      {"vendor_pn", row.module.vendorPn},
      {"serial_key", row.module.serialKey},
      {"claim_key", row.module.claimKey},
      {"passed", row.passed},
      {"failure", row.failure},
  };
  // Replacement characters rather than an exception for bytes that are no
  // UTF-8: the row is kept whatever its texts hold.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SpooledRow> RowOfLine(const std::string& line) {
  try {
    const nlohmann::json json = nlohmann::json::parse(line);
    SpooledRow row;
    row.time = json.at("time").get<std::string>();
    row.bench = json.at("bench").get<std::string>();
    row.program = json.at("program").get<std::string>();
    row.module.moduleType = json.at("module_type").get<std::string>();
    row.module.codeFile = json.at("code_file").get<std::string>();
    row.module.serialNumber = json.at("serial_number").get<std::string>();
    row.module.vendorPn = json.at("vendor_pn").get<std::string>();
    row.module.serialKey = json.at("serial_key").get<std::string>();
    row.module.claimKey = json.at("claim_key").get<std::string>();
    row.passed = json.at("passed").get<bool>();
    row.failure = json.at("failure").get<std::string>();
    return row;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RowSpool::RowSpool(std::filesystem::path path) : path_(std::move(path)) {}

bool RowSpool::Append(const SpooledRow& row, std::string& problem) {
  const bool created = !std::filesystem::exists(path_);
  File file(path_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);
  if (file.fd() < 0) {
    problem = Why("cannot open the spool", path_);
    return false;
  }
  if (!LockExclusively(file.fd()) || !WriteAll(file.fd(), Line(row)) || fsync(file.fd()) != 0 ||
      (created && !SyncFolder(path_))) {
    problem = Why("cannot write the spool", path_);
    return false;
  }
  return true;
}

bool RowSpool::HasRows() const {
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  return !error && size > 0;
}

bool RowSpool::Drain(const std::function<bool(const SpooledRow&)>& store, std::string& problem) {
  File file(path_, O_RDWR | O_CLOEXEC);
  if (file.fd() < 0) {
    if (errno == ENOENT) return true;
    problem = Why("cannot open the spool", path_);
    return false;
  }
  if (!LockExclusively(file.fd())) {
    problem = Why("cannot lock the spool", path_);
    return false;
  }
  std::ifstream input(path_, std::ios::binary);
  std::stringstream text;
  text << input.rdbuf();
  std::string waiting;
  std::string bad;
  std::string line;
  bool stopped = false;
  while (std::getline(text, line)) {
    if (line.empty()) continue;
    if (stopped) {
      waiting += line + "\n";
      continue;
    }
    const std::optional<SpooledRow> row = RowOfLine(line);
    if (!row) {
      bad += line + "\n";
    } else if (!store(*row)) {
      stopped = true;
      waiting += line + "\n";
    }
  }
  if (!bad.empty()) {
    const std::filesystem::path aside = path_.string() + ".bad";
    File kept(aside, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);
    if (kept.fd() < 0 || !WriteAll(kept.fd(), bad) || fsync(kept.fd()) != 0) {
      problem = Why("cannot keep unreadable spool lines in", aside);
      return false;
    }
  }
  // Rewritten in place under the lock that every other program takes on
  // this file: a new file renamed over it would not be locked by them.
  if (ftruncate(file.fd(), 0) != 0 || lseek(file.fd(), 0, SEEK_SET) != 0 ||
      !WriteAll(file.fd(), waiting) || fsync(file.fd()) != 0) {
    problem = Why("cannot rewrite the spool", path_);
    return false;
  }
  return !stopped;
}

}  // namespace tavrel
