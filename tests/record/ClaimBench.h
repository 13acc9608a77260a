#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operations/ProductionRecord.h"
#include "platform/record/ClaimRules.h"

namespace tavrel::testing {

// Opens the record under test, in whichever process calls it.
using RecordOpener = std::function<std::unique_ptr<ProductionRecorder>(const ClaimPolicy&)>;

// What one bench does with a folder's serial numbers, as the automatic mode
// does with its SN list: release its own claims left behind, then claim each
// serial number in turn, skip those written or held elsewhere, write what it
// claimed and record it; a failed write is recorded and tried again.
struct BenchPlan {
  ClaimPolicy policy;
  int failEvery = 0;    // every Nth write fails; 0: none
  int holdAtClaim = 0;  // at its Nth claim the bench says so and waits to be killed; 0: never
  std::chrono::milliseconds writeTime{0};
};

// What a bench did, as it wrote it down.
struct BenchReport {
  std::vector<std::string> written;    // serial numbers written into modules, in order
  int unavailable = 0;                 // claims answered Unavailable
  int released = -1;                   // its own claims released at start
  std::vector<std::string> takenOver;  // benches whose left claims it took
  bool finished = false;               // went through the whole list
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
  void Kill();
  // The bench's exit code once it has gone through its list.
  int Wait();
  BenchReport Report() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int holding_ = -1;  // read end of the pipe the bench says it is holding through
};

// Serial numbers SN0001 ... SN<count>.
std::vector<std::string> SerialList(int count);

// How often each serial number was written into a module, by all benches.
std::vector<int> TimesEachWritten(const std::vector<std::string>& serials,
                                  const std::vector<BenchReport>& reports);

// How many "pass" rows the record holds for each serial number.
std::vector<int> PassRowsOfEach(const std::vector<std::string>& serials,
                                const std::vector<RecordRow>& rows);

}  // namespace tavrel::testing
