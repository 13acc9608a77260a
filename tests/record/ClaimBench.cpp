/*
 * Forks a bench into a child process that works through a list of serial numbers against a
 * production record, and lets the parent test hold, stop, resume, kill or await it. The child
 * reports only by appending lines to files in its folder, which the parent reads back into a
 * report, so what it did outlives a kill. One loop merely sleeps for the module's write; the other
 * writes real files in two halves and can halt at chosen points. Whichever parent call reaps the
 * child keeps its exit code and sets pid_ to -1, so later calls leave that process id alone.
 */
#include "record/ClaimBench.h"
#include "support/Serials.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace tavrel::testing {
namespace {

// A bench that cannot reach its record for this long gives up (exit 3)
// rather than hold the test run.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kRetryPause = std::chrono::milliseconds(5);

// The stream is opened and closed for each line, so a finished line is out of the process before a
// later SIGKILL could lose it. The folder must exist already.
void Append(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

// Returns the child's exit code: 0 at the end of the list, 3 when patience runs out, 4 when the
// parent cannot be told of the hold. `next` moves on only when a serial number is settled; an
// unavailable record or a failed write leaves it in place.
int RunBench(const RecordOpener& open, const BenchPlan& plan,
             const std::vector<std::string>& serials, const std::filesystem::path& folder,
             int holding) {
  const std::unique_ptr<ProductionRecorder> record = open(plan.policy);
  // One deadline for the whole run, not one for each serial number.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const auto waitAWhile = [&] {
    std::this_thread::sleep_for(kRetryPause);
    return std::chrono::steady_clock::now() < deadline;
  };
  std::optional<int> released;
  int unavailable = 0;
  // The loop tests whether there is an answer, not its value: a count of 0 released claims ends it
  // too.
  while (!(released = record->ReleaseOwnStaleClaims())) {
    if (!waitAWhile()) return 3;
  }
  Append(folder / "released", std::to_string(*released));

  int claims = 0;
  int writes = 0;
  for (std::size_t next = 0; next < serials.size();) {
    const std::string& serial = serials[next];
    const ClaimResult claim = record->Claim(Sn(serial));
    if (claim.outcome == ClaimOutcome::Unavailable) {
      Append(folder / "unavailable", serial);
      ++unavailable;
      if (!waitAWhile()) return 3;
      continue;
    }
    if (claim.outcome != ClaimOutcome::Claimed) {
      ++next;
      continue;
    }
    if (!claim.bench.empty()) Append(folder / "taken", claim.bench);
    // Counts granted claims from 1, so a holdAtClaim of 0 never holds. A serial number claimed
    // again after a failed write counts again.
    if (++claims == plan.holdAtClaim) {
      const char held = 'h';
      // This byte releases the parent from WaitUntilHolding. From here the claim stays open until
      // a signal ends the process.
      if (write(holding, &held, 1) != 1) return 4;
      waitAWhile();
      for (;;) ::pause();
    }
    std::this_thread::sleep_for(plan.writeTime);
    const WrittenModule module{"SFP", "/sn/" + serial + ".bin", serial, "PN-1"};
    // With failEvery 3, attempts 3 and 6 fail, and the serial number of attempt 3 is claimed anew.
    if (plan.failEvery > 0 && ++writes % plan.failEvery == 0) {
      // The serial number stays at the head of the list: tried again.
      record->Add(module, false, "A0 码写失败!");
      continue;
    }
    // Noted before the row is added, so the count of written modules does not depend on what the
    // record stores.
    Append(folder / "written", serial);
    // A row that cannot be stored now is stored before the next claim.
    record->Add(module, true, "");
    ++next;
  }
  Append(folder / "finished", "yes");
  return 0;
}

// How many times running a bench that writes modules asks for one serial
// number whose writing BeginWriting refuses, before it gives up (exit 5): a
// record that grants claims it then refuses would hold the test run.
constexpr int kMostRefusals = 200;

// Gives "SN0001 held X" when a bench X is named, and "SN0001 claimed" when the name is empty.
std::string Said(const std::string& serial, const std::string& outcome, const std::string& bench) {
  return serial + " " + outcome + (bench.empty() ? "" : " " + bench);
}

std::string OutcomeWord(ClaimOutcome outcome) {
  switch (outcome) {
    case ClaimOutcome::Claimed:
      return "claimed";
    case ClaimOutcome::AlreadyWritten:
      return "written";
    case ClaimOutcome::HeldByAnotherBench:
      return "held";
    case ClaimOutcome::InDoubt:
      return "doubt";
    case ClaimOutcome::Unavailable:
      return "unavailable";
  }
  return "?";
}

std::string OutcomeWord(RowOutcome outcome) {
  switch (outcome) {
    case RowOutcome::Stored:
      return "stored";
    case RowOutcome::Spooled:
      return "spooled";
    case RowOutcome::ClaimLost:
      return "claimlost";
    case RowOutcome::Lost:
      return "lost";
  }
  return "?";
}

// write may take fewer bytes than offered, so the rest is offered again. True means that all bytes
// were taken and fsync succeeded.
bool WriteSynced(int file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(file, bytes.data(), bytes.size());
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return fsync(file) == 0;
}

// Syncing a file does not ensure that its directory entry reaches the disk; that takes a sync of
// the folder. Failures are ignored here.
void SyncFolder(const std::filesystem::path& folder) {
  const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  fsync(handle);
  close(handle);
}

// The automatic mode's way with each module: claim, mark the claim as being
// written, write the module, read it back, add the pass row under the claim.
int RunModuleBench(const RecordOpener& open, const BenchPlan& plan,
                   const std::vector<std::string>& serials, const std::filesystem::path& folder) {
  const std::unique_ptr<ProductionRecorder> record = open(plan.policy);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const auto waitAWhile = [&] {
    std::this_thread::sleep_for(kRetryPause);
    return std::chrono::steady_clock::now() < deadline;
  };
  std::optional<int> released;
  while (!(released = record->ReleaseOwnStaleClaims())) {
    if (!waitAWhile()) return 3;
  }
  Append(folder / "released", std::to_string(*released));
  const std::filesystem::path modules = folder / "modules";
  std::filesystem::create_directories(modules);

  int claims = 0;
  // Reads `claims` by reference, so it compares the current claim. SIGKILL ends the process with
  // no cleanup; after SIGSTOP, raise returns once Resume sends SIGCONT, and the bench goes on from
  // the same point.
  const auto haltAt = [&](BenchPoint point) {
    if (point != plan.haltAt || claims != plan.haltAtClaim) return;
    raise(plan.halt == BenchHalt::Kill ? SIGKILL : SIGSTOP);
  };
  int refusals = 0;
  for (std::size_t next = 0; next < serials.size();) {
    const std::string& serial = serials[next];
    const SerialId id = Sn(serial);
    const ClaimResult claim = record->Claim(id);
    Append(folder / "answers", Said(serial, OutcomeWord(claim.outcome), claim.bench));
    if (claim.outcome == ClaimOutcome::Unavailable) {
      Append(folder / "unavailable", serial);
      if (!waitAWhile()) return 3;
      continue;
    }
    if (claim.outcome != ClaimOutcome::Claimed) {
      ++next;
      refusals = 0;
      continue;
    }
    if (!claim.bench.empty()) Append(folder / "taken", claim.bench);
    // Also counts claims that BeginWriting then refuses, so file numbers can have gaps: with claim
    // 2 refused, module-1 is followed by module-3.
    ++claims;
    haltAt(BenchPoint::Claimed);

    // Asked before a byte is written: a bench halted after its claim may get a different answer
    // now. A refusal leaves `next` alone, so the same serial number is claimed again.
    const ClaimResult begun = record->BeginWriting(id.key);
    if (begun.outcome != ClaimOutcome::Claimed) {
      Append(folder / "refused", Said(serial, OutcomeWord(begun.outcome), begun.bench));
      // The 200th refusal in a row is still retried; the 201st ends the bench.
      if (++refusals > kMostRefusals) return 5;
      if (begun.outcome == ClaimOutcome::Unavailable && !waitAWhile()) return 3;
      continue;
    }
    haltAt(BenchPoint::BeganWriting);

    const std::filesystem::path module = modules / ("module-" + std::to_string(claims));
    const std::string bytes = SerialBytes(serial);
    const std::size_t half = bytes.size() / 2;
    // The parameter `open` hides the system call, hence the `::`. O_EXCL makes an existing module
    // file an error, so a module is never overwritten.
    const int file = ::open(module.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return 6;
    SyncFolder(modules);
    if (!WriteSynced(file, std::string_view(bytes).substr(0, half))) return 6;
    // A halt here leaves exactly the first half on disk, with no line in "written".
    haltAt(BenchPoint::MidWrite);
    std::this_thread::sleep_for(plan.writeTime);
    if (!WriteSynced(file, std::string_view(bytes).substr(half))) return 6;
    close(file);
    // A module that does not read back what was written is a fault of this
    // stand-in, not of the record.
    if (ModuleBytes(module) != bytes) return 7;
    Append(folder / "written", serial);
    haltAt(BenchPoint::ReadBack);

    const WrittenModule written{"SFP", module.string(), serial, "PN-1", id.key, id.key};
    const RowResult row = record->Add(written, true, "");
    Append(folder / "rows", Said(serial, OutcomeWord(row.outcome), row.takenBy));
    haltAt(BenchPoint::Recorded);
    ++next;
    refusals = 0;
  }
  Append(folder / "finished", "yes");
  return 0;
}

// A file that does not exist gives an empty list. Report relies on this, since the child creates a
// file only when it has something to note.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

BenchProcess::BenchProcess(const RecordOpener& open, const BenchPlan& plan,
                           const std::vector<std::string>& serials, std::filesystem::path folder)
    : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  int pipe_ends[2] = {-1, -1};
  if (pipe(pipe_ends) != 0) return;
  // Keeps the child from starting with a copy of output still waiting in the stdio buffers.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(pipe_ends[0]);
    // _exit: the test program's own state (a server it started, gtest's
    // files) is not this bench's to tear down.
    _exit(plan.writeModules ? RunModuleBench(open, plan, serials, folder_)
                            : RunBench(open, plan, serials, folder_, pipe_ends[1]));
  }
  // With the parent's copy of the write end closed, the child's exit ends the pipe, and
  // WaitUntilHolding returns false instead of blocking.
  close(pipe_ends[1]);
  holding_ = pipe_ends[0];
}

BenchProcess::~BenchProcess() {
  if (pid_ > 0) Kill();
  if (holding_ >= 0) close(holding_);
}

// Blocks until the child holds its claim (true) or ends without doing so (false).
bool BenchProcess::WaitUntilHolding() {
  char held = 0;
  return read(holding_, &held, 1) == 1;
}

// WUNTRACED makes waitpid return for a stopped child as well as an ended one. Each stop is
// reported once, so a second call without Resume waits for the next change.
bool BenchProcess::WaitUntilStalled() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(status)) return true;
  // An end by signal becomes 128 plus its number: SIGKILL, 9, gives 137.
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return false;
}

void BenchProcess::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

// Works on a stopped child too. If the child had already ended by itself, its own exit code is
// kept.
void BenchProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
}

// Blocks until the child ends; a stopped one must be resumed first. Gives -1 when no exit code was
// ever collected.
int BenchProcess::Wait() {
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  return exit_.value_or(-1);
}

// WNOHANG makes waitpid return 0 at once while the child still runs.
bool BenchProcess::Ended() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return true;
}

// May be called while the child runs, and then shows the progress so far.
BenchReport BenchProcess::Report() const {
  BenchReport report;
  report.written = Lines(folder_ / "written");
  report.unavailable = static_cast<int>(Lines(folder_ / "unavailable").size());
  const std::vector<std::string> released = Lines(folder_ / "released");
  if (!released.empty()) report.released = std::stoi(released.back());
  report.takenOver = Lines(folder_ / "taken");
  report.finished = !Lines(folder_ / "finished").empty();
  report.answers = Lines(folder_ / "answers");
  report.refused = Lines(folder_ / "refused");
  report.rows = Lines(folder_ / "rows");
  return report;
}

std::vector<std::string> SerialList(int count) {
  std::vector<std::string> serials;
  for (int i = 1; i <= count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "SN%04d", i);
    serials.emplace_back(text);
  }
  return serials;
}

// Adds up all benches' writes, in the order of `serials`: 0 means never written, 2 written twice.
// Serial numbers outside the list are left out.
std::vector<int> TimesEachWritten(const std::vector<std::string>& serials,
                                  const std::vector<BenchReport>& reports) {
  std::map<std::string, int> times;
  for (const BenchReport& report : reports) {
    for (const std::string& serial : report.written) ++times[serial];
  }
  std::vector<int> each;
  for (const std::string& serial : serials) each.push_back(times[serial]);
  return each;
}

std::vector<int> PassRowsOfEach(const std::vector<std::string>& serials,
                                const std::vector<RecordRow>& rows) {
  std::map<std::string, int> passes;
  for (const RecordRow& row : rows) {
    if (row.passed) ++passes[row.module.serialNumber];
  }
  std::vector<int> each;
  for (const std::string& serial : serials) each.push_back(passes[serial]);
  return each;
}

// Reads the key as hex digits, two to a byte: "5331" gives "S1". A last unpaired digit is dropped.
std::string SerialBytes(const std::string& serial) {
  const std::string key = Sn(serial).key;
  std::string bytes;
  for (std::size_t i = 0; i + 1 < key.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(key.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Searches at any depth, but takes only regular files directly inside a folder named "modules". A
// missing folder gives an empty list, not an exception; sorting makes the order repeatable.
std::vector<ModuleFile> ModulesUnder(const std::filesystem::path& folder) {
  std::vector<ModuleFile> modules;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    if (entry->is_regular_file() && entry->path().parent_path().filename() == "modules") {
      modules.push_back({entry->path(), ModuleBytes(entry->path())});
    }
  }
  std::sort(modules.begin(), modules.end(),
            [](const ModuleFile& a, const ModuleFile& b) { return a.path < b.path; });
  return modules;
}

// A file that cannot be opened reads as empty, like a module with nothing written yet.
std::string ModuleBytes(const std::filesystem::path& module) {
  std::ifstream in(module, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Matches by prefix, so a half-written module can still be named. No bytes give an empty string;
// no match, or more than one, gives "?". For example, "SN0" fits both "SN0001" and "SN0002" and
// gives "?".
std::string SerialHeld(const std::string& bytes, const std::vector<std::string>& serials) {
  if (bytes.empty()) return {};
  std::string held;
  for (const std::string& serial : serials) {
    if (!SerialBytes(serial).starts_with(bytes)) continue;
    if (!held.empty()) return "?";
    held = serial;
  }
  return held.empty() ? "?" : held;
}

}  // namespace tavrel::testing
