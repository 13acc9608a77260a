#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/ClaimRules.h"

namespace tavrel::testing {

// Opens the record under test, in whichever process calls it.
using RecordOpener = std::function<std::unique_ptr<ProductionRecorder>(const ClaimPolicy&)>;

// The steps of one module's write, as a bench that writes modules goes
// through them: where it may be made to halt.
enum class BenchPoint {
  None,
  Claimed,       // the claim is held; writing has not begun
  BeganWriting,  // the claim is marked as being written; no byte in the module yet
  MidWrite,      // the module holds the first half of the serial number's bytes
  ReadBack,      // the module holds them all and they were read back; no row yet
  Recorded,      // the pass row was added
};

// How a bench halts there: killed (SIGKILL, nothing tidied up) or stalled
// (SIGSTOP, a frozen PC or a debugger, until the test lets it go on).
enum class BenchHalt { Kill, Stall };

// What one bench does with a folder's serial numbers, as the automatic mode
// does with its SN list: release its own claims left behind, then claim each
// serial number in turn, skip those written or held elsewhere, write what it
// claimed and record it; a failed write is recorded and tried again.
struct BenchPlan {
  ClaimPolicy policy;
  int failEvery = 0;    // every Nth write fails; 0: none
  int holdAtClaim = 0;  // at its Nth claim the bench says so and waits to be killed; 0: never
  std::chrono::milliseconds writeTime{0};
  // Each write goes the automatic mode's whole way: BeginWriting, the module
  // written (a file per module in the bench's folder standing in for its
  // memory: half the serial number's bytes, synced, then all, synced), read
  // back, then the pass row added under the claim, naming the module's file
  // as its code file so that the row can be held against the module.
  // writeTime passes between the two halves. A write BeginWriting refuses is asked for again, as
  // the next tick of the automatic mode does, and passed over while another bench holds its serial
  // number.
  bool writeModules = false;
  BenchPoint haltAt = BenchPoint::None;  // with writeModules: where the bench halts, once
  int haltAtClaim = 1;                   // in the write of its Nth claim
  BenchHalt halt = BenchHalt::Kill;
};

// What a bench did, as it wrote it down.
struct BenchReport {
  std::vector<std::string> written;    // serial numbers written into modules, in order
  int unavailable = 0;                 // claims answered Unavailable
  int released = -1;                   // its own claims released at start
  std::vector<std::string> takenOver;  // benches whose left claims it took
  bool finished = false;               // went through the whole list
  // Benches that write modules, one line each, "SERIAL outcome[ bench]":
  std::vector<std::string> answers;  // what each Claim answered (claimed, written, held, doubt,
                                     // unavailable; the bench it names)
  std::vector<std::string> refused;  // what BeginWriting answered when it refused
  std::vector<std::string> rows;     // what became of each pass row (stored, spooled, claimlost,
                                     // lost; the taker)
};

// One bench in a process of its own.
class BenchProcess {
 public:
  BenchProcess(const RecordOpener& open, const BenchPlan& plan,
               const std::vector<std::string>& serials, std::filesystem::path folder);
  ~BenchProcess();
  BenchProcess(const BenchProcess&) = delete;
  BenchProcess& operator=(const BenchProcess&) = delete;

  // Waits until the bench holds the claim of plan.holdAtClaim.
  bool WaitUntilHolding();
  // Waits until the bench has stalled itself at plan.haltAt; false when it
  // ended instead.
  bool WaitUntilStalled();
  // Lets a stalled bench go on.
  void Resume();
  void Kill();
  // The bench's exit code once it has gone through its list; 128 + the
  // signal that ended it.
  int Wait();
  // Whether the bench has ended, without waiting.
  bool Ended();
  BenchReport Report() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::optional<int> exit_;  // once it has ended
  int holding_ = -1;         // read end of the pipe the bench says it is holding through
};

// Serial numbers SN0001 ... SN<count>.
std::vector<std::string> SerialList(int count);

// How often each serial number was written into a module, by all benches.
std::vector<int> TimesEachWritten(const std::vector<std::string>& serials,
                                  const std::vector<BenchReport>& reports);

// How many "pass" rows the record holds for each serial number.
std::vector<int> PassRowsOfEach(const std::vector<std::string>& serials,
                                const std::vector<RecordRow>& rows);

// The bytes a module's serial-number field holds for a serial number of the
// list: its text padded with blanks, as its key says.
std::string SerialBytes(const std::string& serial);

// A module as a bench that writes modules left it: the file standing in for
// its memory and the bytes its writing got into it.
struct ModuleFile {
  std::filesystem::path path;
  std::string bytes;
};

// Every module written in the bench folders under `folder`, however far its
// writing got, in the order of their paths.
std::vector<ModuleFile> ModulesUnder(const std::filesystem::path& folder);

// The bytes a module file holds; empty when there is none.
std::string ModuleBytes(const std::filesystem::path& module);

// The serial number of `serials` a module holds as far as the line is
// concerned: the one whose bytes begin with the module's, since a module
// written in part holds it too. Empty when the module holds no byte; "?"
// when its bytes fit none of them or more than one.
std::string SerialHeld(const std::string& bytes, const std::vector<std::string>& serials);

}  // namespace tavrel::testing
