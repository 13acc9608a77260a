/*
 * Stands between the commands and a board's report device, counting the module bytes that requests
 * move and keeping a simulated module's memory in a file. A simulated run opens a bench, which
 * takes the file's lock before it loads the module. Commands then write through the bench's
 * device, and a write the board took is copied to the file without waiting for the disk. Saving
 * puts the contents on the disk for good. Two remembered texts, the last saved and the last kept,
 * decide whether either step has to write.
 */
#include "platform/cli/CliBoard.h"

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <system_error>

#include "codefiles/AtomicCodeFile.h"
#include "platform/sim/ModuleStateFile.h"

namespace tavrel::cli {
namespace {

constexpr std::uint8_t kWriteCommand = 0xE5;
constexpr std::uint8_t kReadCommand = 0xD5;
// Larger files are no module state of ours.
constexpr std::uintmax_t kMaxStateFileBytes = 1 << 20;

}  // namespace

TransferStatus TransferMeter::WriteReport(HidHandle handle, const Report& report) {
  const TransferStatus status = ForwardingReportDevice::WriteReport(handle, report);
  // Byte 1 of a report carries the command and byte 2 the number of module bytes. Counting waits
  // for Done, so a transfer that failed adds nothing, and an empty callback is skipped.
  const bool busRequest = report[1] == kWriteCommand || report[1] == kReadCommand;
  if (status == TransferStatus::Done && busRequest && onRequest_) onRequest_(report[2]);
  return status;
}

TransferStatus SimBench::KeepingWrites::WriteReport(HidHandle handle, const Report& report) {
  const TransferStatus status = ForwardingReportDevice::WriteReport(handle, report);
  if (status == TransferStatus::Done && report[1] == kWriteCommand) bench_.Keep();
  return status;
}

std::unique_ptr<SimBench> SimBench::Open(const std::string& path, const std::string& moduleType,
                                         const std::array<std::uint8_t, 4>& password,
                                         std::string& error, std::optional<BoardHolder>* busy) {
  std::unique_ptr<SimBench> bench(new SimBench(path));
  std::error_code code;
  // Beside the file that a link names, not beside the link: every name of
  // one module file finds the same lock. Taken before FILE is read, so
  // that no other program's write comes between this run's read and save.
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, code);
  const std::string lockFile = (code ? std::filesystem::path(path) : target).string() + ".lock";
  BoardHolder holder;
  std::string problem;
  switch (bench->lock_.Take(lockFile, true, holder, problem)) {
    case BoardLock::Outcome::Taken:
      break;
    case BoardLock::Outcome::Held:
      error = path + ": the simulated board is in use by " + DescribeHolder(holder);
      if (busy != nullptr) *busy = holder;
      return nullptr;
    case BoardLock::Outcome::Unusable:
      error = "the simulated board cannot be locked: " + problem;
      return nullptr;
  }
  if (!std::filesystem::exists(path, code)) {
    // savedText_ stays empty here, so Save() creates FILE even when the run wrote nothing to the
    // module.
    bench->Insert(sim::DemoModuleState(moduleType, password));
    return bench;
  }
  // The size is checked before the text is read into memory; a file of exactly 1048576 bytes still
  // passes. When file_size fails it returns the largest value, so that file is refused as well.
  if (!std::filesystem::is_regular_file(path, code) ||
      std::filesystem::file_size(path, code) > kMaxStateFileBytes) {
    error = path + ": not a simulated module file";
    return nullptr;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    error = path + ": cannot be read";
    return nullptr;
  }
  std::string why;
  std::optional<sim::ModuleState> state = sim::ParseModuleState(text.str(), why);
  if (!state) {
    error = path + ": not a simulated module file (" + why + ")";
    return nullptr;
  }
  bench->Insert(std::move(*state));
  // Built anew from the loaded state, not copied from the file, so a file laid out differently but
  // holding the same state counts as unchanged.
  bench->savedText_ = bench->StateText();
  bench->keptText_ = bench->savedText_;
  return bench;
}

void SimBench::Insert(sim::ModuleState state) {
  password_ = state.password;
  board_.SetTransferLatencyMs(state.transferLatencyMs);
  board_.InsertModule(std::move(state.module));
}

std::string SimBench::StateText() const {
  return sim::ModuleStateText({board_.module(), password_, board_.transferLatencyMs()});
}

std::string SimBench::moduleType() const {
  switch (board_.module().family()) {
    case sim::ModuleFamily::Sfp:
      return "SFP";
    case sim::ModuleFamily::Xfp:
      return "XFP";
    case sim::ModuleFamily::Qsfp:
      return "QSFP";
    case sim::ModuleFamily::QsfpDd:
      return "QSFP-DD";
    case sim::ModuleFamily::Osfp:
      return "OSFP";
  }
  return "SFP";
}

void SimBench::Keep() {
  std::string text = StateText();
  if (text == keptText_) return;
  // A file of its own renamed over FILE, so that FILE is never half written.
  const std::string temporary = path_ + ".keeping";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) return;  // Save() says what is wrong
  }
  std::error_code error;
  std::filesystem::rename(temporary, path_, error);
  // keptText_ keeps its old value, so the next Keep() tries again.
  if (error) {
    std::filesystem::remove(temporary, error);
    return;
  }
  keptText_ = std::move(text);
}

bool SimBench::Save(std::string& error) {
  const std::string text = StateText();
  // Both texts must match. If Keep() stored a change and then failed to store the write that undid
  // it, the module equals savedText_ again while FILE still holds the change.
  if (text == savedText_ && keptText_ == savedText_) return true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!WriteCodeFileAtomically(path_, std::span<const std::uint8_t>(bytes, text.size()))) {
    error = path_ + ": cannot be written";
    return false;
  }
  savedText_ = text;
  keptText_ = text;
  return true;
}

}  // namespace tavrel::cli
