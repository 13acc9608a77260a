#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ControlIds.h"
#include "link/ForwardingReportDevice.h"
#include "link/ProgrammerLink.h"
#include "memory/CmisIdentity.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "operations/ModuleIdentityCheck.h"
#include "platform/cli/CliApp.h"
#include "platform/sim/DemoBench.h"
#include "support/CodeFiles.h"
#include "support/DialogFixture.h"
#include "support/ModuleImages.h"

// Every command that talks to a module, run once cleanly and then once per
// transaction index and fault, with the rules that must hold whatever the
// board or the module does: success is only shown over the right bytes, the
// lists move only after a verified write, nothing waits past its bounds, and
// the program works again once the fault is gone.

namespace tavrel::testing {
namespace {

using sim::FaultKind;
using sim::ModuleFamily;
using sim::SimulatedModule;

constexpr std::uint8_t kA0 = 0xA0;
constexpr std::uint8_t kA2 = 0xA2;
// A failed data chunk is sent once more after this pause.
constexpr std::int64_t kRetryPauseMs = 500;
constexpr int kDefaultSaveTimeMs = 100;
constexpr int kOperatorMs = 1000;
constexpr const char* kStatusBefore = "-- before the run --";
constexpr const char* kDdmBefore = "--";

struct Fault {
  const char* name;
  sim::FaultRule rule;
};

// The faults of one transaction, each at every transaction of a command.
const Fault kFaults[] = {
    {"no reply", {.kind = FaultKind::NoReply}},
    {"status 1/0", {.kind = FaultKind::BadStatus, .badStatus2 = 1, .badStatus3 = 0}},
    {"status 0/1", {.kind = FaultKind::BadStatus, .badStatus2 = 0, .badStatus3 = 1}},
    {"status 0/0", {.kind = FaultKind::BadStatus, .badStatus2 = 0, .badStatus3 = 0}},
    {"status 2/1", {.kind = FaultKind::BadStatus, .badStatus2 = 2, .badStatus3 = 1}},
    {"short reply", {.kind = FaultKind::ShortReply}},
    {"write not taken", {.kind = FaultKind::WriteNotTaken}},
    {"module pulled", {.kind = FaultKind::ModulePulled}},
    {"unplugged before the request", {.kind = FaultKind::UnplugBeforeRequest}},
    {"unplugged before the reply", {.kind = FaultKind::UnplugBeforeReply}},
};

// The simulated board as the dialog reaches it, with every transfer timed on
// the virtual clock. A command that goes on sending long after its clean run
// would have ended is cut off, so that a loop that never gives up fails its
// case instead of hanging the test.
class TimedBoard final : public ForwardingReportDevice {
 public:
  TimedBoard(sim::SimulatedBoard& board, Clock& clock)
      : ForwardingReportDevice(board), clock_(clock) {}

  TransferStatus WriteReport(HidHandle handle, const Report& report) override {
    return Timed([&] { return ForwardingReportDevice::WriteReport(handle, report); });
  }
  TransferStatus ReadReport(HidHandle handle, Report& report) override {
    return Timed([&] { return ForwardingReportDevice::ReadReport(handle, report); });
  }
  std::int64_t longestTransferMs = 0;
  int transfers = 0;
  int transferLimit = std::numeric_limits<int>::max();
  bool cutOff = false;

 private:
  template <class Transfer>
  TransferStatus Timed(Transfer transfer) {
    if (++transfers > transferLimit) {
      cutOff = true;
      return TransferStatus::Failed;
    }
    const std::int64_t start = clock_.NowMs();
    const TransferStatus status = transfer();
    longestTransferMs = std::max(longestTransferMs, clock_.NowMs() - start);
    return status;
  }

  Clock& clock_;
};

// The main dialog on a fake window, opened as at start-up, on the timed board.
struct Rig : DialogDeps {
  Rig() {
    window.SetEventSink(&dialog);
    dialog.OnInitDialog();
  }
  ~Rig() { window.SetEventSink(nullptr); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  TimedBoard timed{board, clock};
  FakeWindow window;
  CTavrelDlg dialog{DialogServices{window, timed, clock, lock, config, &launcher}};
  std::size_t messagesBefore = 0;
};

// What the operator sees after a run, and what must be right when it
// says success: the module's memory after a write, the buffer or the file
// after a read, the shown values after a diagnostics refresh.
struct Observation {
  bool success = false;
  bool failureShown = false;
  std::vector<std::uint8_t> product;
  int snEntry = -1;
  int highPartEntry = -1;
  // False when an automatic mode started no job: its probe did not find the
  // module.
  bool ran = true;
};

enum class Recovery { Manual, AutoWriteMode, Fixed384Mode };

struct Command {
  std::string name;
  std::function<void(Rig&)> setUp;
  std::function<void(Rig&)> run;
  std::function<Observation(const Rig&)> observe;
  Recovery recovery = Recovery::Manual;
  // The module plugged in for the next insertion of an automatic mode.
  std::function<SimulatedModule()> freshModule{};
  // Diagnostics fail without a word: the boxes keep what they showed.
  bool failsSilently = false;
  std::vector<std::uint8_t> shownWithoutRefresh{};
  // Reads the module and writes nothing into it but page selects and the
  // read-out password.
  bool readsOnly = false;
  // The family of the module the command is set up with.
  ModuleFamily family = ModuleFamily::Sfp;
  // Each write is followed by polls instead of the fixed pause.
  bool polled = false;
};

// One case: the faults injected, their requests counted from the command's
// first transaction.
struct Injection {
  std::string kind;
  std::string name;
  std::vector<sim::FaultRule> rules;
  // The module in the socket may be another than the one set up.
  bool swapsModule = false;
};

// ---- What the commands leave behind ---------------------------------------------

const SimulatedModule& PluggedOrPulled(const sim::SimulatedBoard& board) {
  return board.moduleInserted() ? board.module() : *board.pulledModule();
}

// Everything a write can have changed: both devices' lower halves and the
// upper halves of the pages the commands use.
std::vector<std::uint8_t> MemoryOf(const SimulatedModule& module) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint8_t device : {kA0, kA2}) {
    const sim::HalfPage& lower = module.Lower(device);
    bytes.insert(bytes.end(), lower.begin(), lower.end());
    for (std::uint8_t page = 0; page < 4; ++page) {
      const sim::HalfPage upper = module.UpperCopy(device, page);
      bytes.insert(bytes.end(), upper.begin(), upper.end());
    }
  }
  return bytes;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool NewBoxShown(const Rig& rig) {
  return rig.window.messages.size() > rig.messagesBefore;
}

std::string Status(const Rig& rig) {
  return rig.window.GetText(ids::kStatusLine);
}

Observation ModuleWritten(const Rig& rig, bool success, bool failureShown) {
  return {success, failureShown, MemoryOf(PluggedOrPulled(rig.board)),
          rig.window.ComboSelectedIndex(ids::kSnList),
          rig.window.ComboSelectedIndex(ids::kHighPartList)};
}

Observation MarksAndMemory(const Rig& rig) {
  Observation seen =
      ModuleWritten(rig, rig.window.IsVisible(ids::kOkMark), rig.window.IsVisible(ids::kFailMark));
  seen.ran = seen.success || seen.failureShown;
  return seen;
}

// ---- The commands ---------------------------------------------------------------

void Tick(Rig& rig, Recovery mode) {
  rig.window.FireTimer(mode == Recovery::AutoWriteMode ? ids::kAutoWriteTimer
                                                       : ids::kFixed384Timer);
}

void Plug(Rig& rig, SimulatedModule module, const std::string& type) {
  rig.board.InsertModule(std::move(module));
  rig.window.Type(ids::kModuleType, type);
}

Command WriteA0(ModuleFamily family, const std::string& type) {
  Command command;
  command.name = "Write A0 " + type;
  command.setUp = [family, type](Rig& rig) {
    Plug(rig, SimulatedModule(family), type);
    for (std::size_t i = 0; i < rig.dialog.codeImage.size(); ++i) {
      rig.dialog.codeImage[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
    // An "HP" module keeps these bytes to itself; its image holds zeros there.
    if (type == "HP") std::fill_n(rig.dialog.codeImage.begin() + 146, 16, 0);
    ShowImageSerial(rig.dialog);
    rig.dialog.codeLength = 256;
    ASSERT_TRUE(rig.dialog.ConnectBoard());
  };
  command.run = [](Rig& rig) { rig.window.Click(ids::kWriteA0); };
  command.observe = [](const Rig& rig) {
    return ModuleWritten(rig, Status(rig).starts_with("A0码写入成功!"), NewBoxShown(rig));
  };
  command.freshModule = [family] { return SimulatedModule(family); };
  command.family = family;
  return command;
}

// Code files SN1..SNn of one size class, and 128-byte high parts H1..Hn.
struct ProductionFiles {
  ProductionFiles(int codeBytes, int codeFiles, int highParts) {
    for (int i = 1; i <= codeFiles; ++i) {
      CodeFileIdentity identity;
      identity.serialNumber = "SN" + std::to_string(i);
      snFolder.Write("SN" + std::to_string(i) + ".bin", MakeCodeFile(codeBytes, identity));
    }
    for (int i = 1; i <= highParts; ++i) {
      highFolder.Write("H" + std::to_string(i) + ".bin",
                       std::vector<std::uint8_t>(128, static_cast<std::uint8_t>(0x30 + i)));
    }
  }
  TempFolder snFolder;
  TempFolder highFolder;
};

void LoadSnFolder(Rig& rig, const ProductionFiles& files) {
  rig.window.openAnswers.push_back(FileChoice{files.snFolder.File("SN1.bin"), 0});
  rig.window.Click(ids::kLoadA0File);
}

// One tick of a running mode with a module in the socket: the probe finds
// it and the job writes it.
Command Production(const std::string& name, ModuleFamily family, Recovery mode) {
  Command command;
  command.name = name;
  command.run = [mode](Rig& rig) { Tick(rig, mode); };
  command.observe = MarksAndMemory;
  command.recovery = mode;
  command.freshModule = [family] { return SimulatedModule(family); };
  command.family = family;
  return command;
}

// The automatic job of timer 1 for one row of the image table, with the
// high part written to A2h from a folder of high parts and the A0h high part
// cleared after it.
Command AutoWriteJob(int codeBytes, ModuleFamily family, const std::string& type) {
  Command command = Production("automatic job " + std::to_string(codeBytes) + " " + type, family,
                               Recovery::AutoWriteMode);
  auto files = std::make_shared<ProductionFiles>(codeBytes, 3, 2);
  command.setUp = [files, codeBytes, family, type](Rig& rig) {
    Plug(rig, SimulatedModule(family), type);
    LoadSnFolder(rig, *files);
    ASSERT_EQ(rig.dialog.codeLength, codeBytes);
    rig.window.Click(ids::kWriteOther);
    rig.window.Click(ids::kHighAuto);
    rig.window.openAnswers.push_back(FileChoice{files->highFolder.File("H1.bin"), 0});
    rig.window.Click(ids::kImportFile);
    ASSERT_EQ(rig.window.GetText(ids::kWriteAddress), "A2High");
    rig.window.SetCheck(ids::kClearA0High, true);
    rig.window.Click(ids::kAutoWrite);
    ASSERT_TRUE(rig.window.TimerRunning(ids::kAutoWriteTimer));
  };
  return command;
}

// The automatic job of a CMIS module with its pages 01h and 02h after page
// 00h (`write --cmis-pages`), from an SN folder of 512-byte images made from
// the demo module.
Command CmisPagesJob() {
  Command command = Production("automatic job 512 QSFP-DD with pages 01h and 02h",
                               ModuleFamily::QsfpDd, Recovery::AutoWriteMode);
  auto folder = std::make_shared<TempFolder>();
  const SimulatedModule demo = sim::MakeDemoModule("QSFP-DD");
  for (int i = 1; i <= 3; ++i) {
    std::vector<std::uint8_t> image(demo.Lower(kA0).begin(), demo.Lower(kA0).end());
    const sim::HalfPage page00 = demo.UpperCopy(kA0, 0);
    image.insert(image.end(), page00.begin(), page00.end());
    WriteTextField(image.data(), kCmisSerialNumberField.offset, kCmisSerialNumberField.width,
                   "SN" + std::to_string(i));
    RecomputeCmisChecksum(image.data());
    for (int b = 0; b < 256; ++b) image.push_back(static_cast<std::uint8_t>(b * 3 + 7 + i));
    folder->Write("SN" + std::to_string(i) + ".bin", image);
  }
  command.setUp = [folder](Rig& rig) {
    Plug(rig, SimulatedModule(ModuleFamily::QsfpDd), "QSFP-DD");
    rig.dialog.writeCmisPages = true;
    rig.window.openAnswers.push_back(FileChoice{folder->File("SN1.bin"), 0});
    rig.window.Click(ids::kLoadA0File);
    ASSERT_EQ(rig.dialog.codeLength, 512);
    rig.window.Click(ids::kAutoWrite);
    ASSERT_TRUE(rig.window.TimerRunning(ids::kAutoWriteTimer));
  };
  return command;
}

Command Fixed384Job() {
  Command command = Production("fixed-384 job", ModuleFamily::Sfp, Recovery::Fixed384Mode);
  auto files = std::make_shared<ProductionFiles>(384, 2, 0);
  command.setUp = [files](Rig& rig) {
    Plug(rig, SimulatedModule(ModuleFamily::Sfp), "SFP");
    LoadSnFolder(rig, *files);
    ASSERT_TRUE(rig.dialog.ConnectBoard());
    rig.dialog.OnCommand(ids::kFixed384);  // the button is hidden in the window
    ASSERT_TRUE(rig.window.TimerRunning(ids::kFixed384Timer));
  };
  return command;
}

// A real SFP whose A2h user page differs from page 0, so that a file shows
// which page it came from.
SimulatedModule FixtureSfp() {
  const std::vector<std::uint8_t> image = ModuleImage(kFlexoptixSfp);
  SimulatedModule module =
      SimulatedModule::FromSfpImage(Slice(image, 0, 256), Slice(image, 256, 256));
  for (int i = 0; i < 128; ++i) module.Upper(kA2, 1)[i] = static_cast<std::uint8_t>(0x40 + i);
  return module;
}

// A paged module whose Table 2 holds its own pattern.
SimulatedModule PagedWithTable2(const std::string& type) {
  SimulatedModule module = sim::MakeDemoModule(type);
  for (int i = 0; i < 128; ++i) module.Upper(kA0, 2)[i] = static_cast<std::uint8_t>(0x80 + i);
  return module;
}

SimulatedModule ModuleFor(const std::string& type) {
  return type == "SFP" ? FixtureSfp() : PagedWithTable2(type);
}

// The commands that only read: the module goes in, and the board is
// connected as an earlier command would have left it.
Command Reading(const std::string& name, const std::string& type) {
  Command command;
  command.name = name + " " + type;
  command.setUp = [type](Rig& rig) {
    Plug(rig, ModuleFor(type), type);
    ASSERT_TRUE(rig.dialog.ConnectBoard());
  };
  command.readsOnly = true;
  return command;
}

Command SaveCode(const std::string& type) {
  Command command = Reading("Save code", type);
  auto folder = std::make_shared<TempFolder>();
  const std::filesystem::path saved = folder->path() / "saved.bin";
  command.run = [folder, saved](Rig& rig) {
    std::filesystem::remove(saved);
    rig.window.saveAnswers.assign({FileChoice{folder->File("saved"), 0}});
    rig.window.Click(ids::kSaveCode);
  };
  command.observe = [saved](const Rig& rig) {
    Observation seen;
    seen.success = std::filesystem::exists(saved);
    seen.failureShown = NewBoxShown(rig) || Status(rig).find("失败") != std::string::npos;
    if (seen.success) seen.product = FileBytes(saved);
    return seen;
  };
  return command;
}

Command ReadA0(const std::string& type) {
  Command command = Reading("Read A0", type);
  command.run = [](Rig& rig) { rig.window.Click(ids::kReadA0); };
  command.observe = [](const Rig& rig) {
    const auto& image = rig.dialog.codeImage;
    return Observation{Status(rig) == "A0读出成功", NewBoxShown(rig), {image.begin(), image.end()}};
  };
  return command;
}

Command ReadA2(const std::string& type) {
  Command command = Reading("Read A2", type);
  command.run = [](Rig& rig) { rig.window.Click(ids::kReadA2); };
  command.observe = [](const Rig& rig) {
    const std::string status = Status(rig);
    const auto& image = rig.dialog.a2Image;
    return Observation{status == "A2读出成功!" || status == "A0 Table2读出成功!",
                       NewBoxShown(rig),
                       {image.begin(), image.end()}};
  };
  return command;
}

std::vector<std::uint8_t> DdmTexts(const std::function<std::string(int)>& textOf) {
  std::vector<std::uint8_t> texts;
  for (const int box : kDdmBoxes) {
    const std::string text = textOf(box) + '\n';
    texts.insert(texts.end(), text.begin(), text.end());
  }
  return texts;
}

Command Diagnostics(const std::string& type) {
  Command command;
  command.name = "DdmRefresh " + type;
  command.setUp = [type](Rig& rig) {
    Plug(rig, sim::MakeDemoModule(type), type);
    ASSERT_TRUE(rig.dialog.ConnectBoard());
  };
  command.run = [](Rig& rig) {
    for (const int box : kDdmBoxes) rig.window.SetText(box, kDdmBefore);
    rig.window.Click(ids::kRefresh);
  };
  command.observe = [](const Rig& rig) {
    const bool refreshed = rig.window.GetText(ids::kDdmTemp) != kDdmBefore;
    return Observation{refreshed, false,
                       DdmTexts([&rig](int box) { return rig.window.GetText(box); })};
  };
  command.failsSilently = true;
  command.shownWithoutRefresh = DdmTexts([](int) { return std::string(kDdmBefore); });
  return command;
}

// The same command with fast writing, on a memory busy for 5 ms after each
// write (refusing everything meanwhile unless `whileBusy` says otherwise) and
// a board whose transfers take 1 ms: the writes sent again and the polls are
// transactions like any other, and every fault hits them too.
Command Polled(Command command,
               sim::WriteTiming::WhileBusy whileBusy = sim::WriteTiming::WhileBusy::Nack) {
  sim::WriteTiming timing = sim::RealModuleWriteTiming();
  timing.whileBusy = whileBusy;
  command.name += " polled";
  if (whileBusy == sim::WriteTiming::WhileBusy::DropWrites) command.name += ", drops writes";
  if (whileBusy == sim::WriteTiming::WhileBusy::NackWrites) command.name += ", refuses writes";
  command.setUp = [setUp = command.setUp, timing](Rig& rig) {
    setUp(rig);
    rig.dialog.writeCyclePolling = true;
    rig.board.SetTransferLatencyMs(sim::kDemoTransferLatencyMs);
    rig.board.module().SetWriteTiming(timing);
  };
  command.polled = true;
  command.freshModule = [fresh = command.freshModule, timing] {
    SimulatedModule module = fresh();
    module.SetWriteTiming(timing);
    return module;
  };
  return command;
}

// ---- Running one case -----------------------------------------------------------

// One run of the command, timed on the virtual clock.
Observation RunOnce(Rig& rig, const Command& command, std::int64_t& elapsedMs) {
  rig.messagesBefore = rig.window.messages.size();
  rig.window.SetText(ids::kStatusLine, kStatusBefore);
  const std::int64_t start = rig.clock.now;
  command.run(rig);
  elapsedMs = rig.clock.now - start;
  return command.observe(rig);
}

// A mode whose board was gone has lost its link; the operator stops it,
// makes sure the board is found and starts it again.
void RestartMode(Rig& rig, Recovery mode) {
  if (mode == Recovery::AutoWriteMode) {
    rig.window.Click(ids::kAutoWrite);
    rig.window.Click(ids::kAutoWrite);
    return;
  }
  rig.dialog.OnCommand(ids::kFixed384);
  rig.dialog.ConnectBoard();
  rig.dialog.OnCommand(ids::kFixed384);
}

// What the operator does after a run so that the command can run again: put
// back the board and the module the fault took away and reconnect where the
// program does not by itself. In an automatic mode the module is taken out
// until the program has seen it gone; a failed module goes back in to be
// written again, a written one makes room for a fresh one.
// A module swapped in by a fault is not the operator's: a fresh one goes in
// for the next run.
void Recover(Rig& rig, const Command& command, bool lastRunSucceeded, bool moduleSwapped = false) {
  sim::SimulatedBoard& board = rig.board;
  board.ClearFaults();
  // The operator's hand takes its time: a memory still busy with the last
  // write of a failed run has finished it before the next run begins.
  rig.clock.SleepMs(kOperatorMs);
  const bool unplugged = board.Enumerate()->empty();
  if (unplugged) board.PlugIn();
  if (command.recovery == Recovery::Manual) {
    if (moduleSwapped) {
      board.InsertModule(command.freshModule());
    } else if (!board.moduleInserted()) {
      board.InsertModule(*board.pulledModule());
    }
    if (unplugged) rig.dialog.ConnectBoard();
    return;
  }
  if (unplugged) RestartMode(rig, command.recovery);
  board.PullModule();
  Tick(rig, command.recovery);
  const bool fresh = lastRunSucceeded || moduleSwapped;
  board.InsertModule(fresh ? command.freshModule() : *board.pulledModule());
}

// A failed write may have left bytes anywhere it aimed, and nothing rolls
// them back; a later run is judged by the bytes it is meant to set, those
// in which its clean result differs from where it started.
bool HoldsWhatTheRunSets(const std::vector<std::uint8_t>& seen,
                         const std::vector<std::uint8_t>& expected,
                         const std::vector<std::uint8_t>& initial) {
  if (seen.size() != expected.size()) return false;
  if (initial.size() != expected.size()) return seen == expected;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != initial[i] && seen[i] != expected[i]) return false;
  }
  return true;
}

struct Tally {
  int cases = 0;
  std::map<std::string, int> casesPerKind;
  std::map<std::string, int> outcomes;
  std::vector<std::string> violations;

  void Violation(const std::string& where, const std::string& what) {
    violations.push_back(where + ": " + what);
  }
};

// The clean run, and the run after it: for the automatic modes on the next
// module, which gets the next files.
struct Baseline {
  Observation initial;
  Observation first;
  Observation second;
  int requests = 0;
  std::int64_t boundMs = 0;
  // The request frames of the clean run.
  std::vector<Report> frames;
};

Baseline CleanRuns(const Command& command) {
  Baseline baseline;
  Rig rig;
  command.setUp(rig);
  baseline.initial = command.observe(rig);
  const int before = rig.board.requestCount();
  const std::size_t framesBefore = rig.board.requests().size();
  std::int64_t elapsedMs = 0;
  baseline.first = RunOnce(rig, command, elapsedMs);
  baseline.requests = rig.board.requestCount() - before;
  const std::vector<Report> frames = rig.board.requests();
  baseline.frames.assign(frames.begin() + static_cast<std::ptrdiff_t>(framesBefore), frames.end());
  // Each transaction may take both of its transfers' bounds, and one chunk
  // may be sent again after the retry pause.
  baseline.boundMs =
      elapsedMs + (baseline.requests + 1) * 2 * sim::kTransferTimeoutMs + kRetryPauseMs;
  Recover(rig, command, true);
  baseline.second = RunOnce(rig, command, elapsedMs);
  return baseline;
}

// A write that the module acknowledges and the program never reads back: the
// marker byte of "HP" modules, a register of the module's own.
bool UncheckedByDesign(const Report& request) {
  const bool oneByteWrite = request[1] == 0xE5 && request[2] == 1;
  return oneByteWrite && request[3] == kA2 && request[4] == 122;
}

// Whether the injection ignored a write that the program never reads back.
bool IgnoredAnUncheckedWrite(const Injection& injection, const std::vector<Report>& frames,
                             std::size_t framesBefore) {
  for (const sim::FaultRule& rule : injection.rules) {
    if (rule.kind != FaultKind::WriteNotTaken || !rule.atRequest) continue;
    const std::size_t at = framesBefore + static_cast<std::size_t>(*rule.atRequest) - 1;
    if (at < frames.size() && UncheckedByDesign(frames[at])) return true;
  }
  return false;
}

// A fault can leave every write of a polled run polled in vain for all of
// SaveTime, a poll a millisecond at most (a link that hands over each reply
// one request late answers each poll with the refusal of the one before).
int PollAllowance(const Command& command, const Baseline& baseline) {
  if (!command.polled) return 0;
  const auto writes =
      std::ranges::count_if(baseline.frames, [](const Report& frame) { return frame[1] == 0xE5; });
  return static_cast<int>(writes + 1) * kDefaultSaveTimeMs * 2;
}

void CheckCase(const Command& command, const Baseline& baseline, const Injection& injection,
               Tally& tally) {
  const std::string where = command.name + ", " + injection.name;
  Rig rig;
  command.setUp(rig);
  const std::size_t framesBefore = rig.board.requests().size();
  const int requestsBefore = rig.board.requestCount();
  for (sim::FaultRule rule : injection.rules) {
    if (rule.atRequest) rule.atRequest = requestsBefore + *rule.atRequest;
    rig.board.InjectFault(rule);
  }
  rig.timed.transferLimit =
      rig.timed.transfers + 4 * (baseline.requests + 4) + PollAllowance(command, baseline);

  std::int64_t elapsedMs = 0;
  const Observation seen = RunOnce(rig, command, elapsedMs);

  if (rig.timed.cutOff) tally.Violation(where, "kept sending without end");
  if (rig.timed.longestTransferMs > sim::kTransferTimeoutMs) {
    tally.Violation(where,
                    "a transfer took " + std::to_string(rig.timed.longestTransferMs) + " ms");
  }
  if (elapsedMs > baseline.boundMs) {
    tally.Violation(where, "took " + std::to_string(elapsedMs) + " ms, bound " +
                               std::to_string(baseline.boundMs) + " ms");
  }
  const bool listsMoved = seen.snEntry != baseline.initial.snEntry ||
                          seen.highPartEntry != baseline.initial.highPartEntry;
  std::string outcome;
  if (!seen.ran) {
    outcome = "no job, the probe did not find the module";
    if (seen.product != baseline.initial.product) tally.Violation(where, "written without a job");
    if (listsMoved) tally.Violation(where, "the lists moved without a job");
  } else if (seen.success) {
    outcome = "succeeded with the right result";
    if (seen.product != baseline.first.product) {
      if (IgnoredAnUncheckedWrite(injection, rig.board.requests(), framesBefore)) {
        outcome = "succeeded over an ignored write that is never read back";
      } else {
        tally.Violation(where, "success shown over a wrong result");
      }
    }
    if (seen.failureShown) tally.Violation(where, "success and failure shown together");
    if (seen.snEntry != baseline.first.snEntry ||
        seen.highPartEntry != baseline.first.highPartEntry) {
      tally.Violation(where, "the lists did not move on once after a verified write");
    }
  } else {
    outcome = command.failsSilently ? "failed, nothing shown" : "failed, failure shown";
    if (!command.failsSilently && !seen.failureShown) {
      tally.Violation(where, "failed without telling");
    }
    if (command.failsSilently && seen.product != command.shownWithoutRefresh) {
      tally.Violation(where, "a failed refresh changed what is shown");
    }
    if (listsMoved) tally.Violation(where, "the lists moved after a failed write");
  }
  ++tally.cases;
  ++tally.casesPerKind[injection.kind];
  ++tally.outcomes[outcome];

  Recover(rig, command, seen.success, injection.swapsModule);
  // The next run has its own budget: a fault that the read-back outlasted
  // by reading on may have spent much of the faulted run's.
  rig.timed.transferLimit =
      rig.timed.transfers + 4 * (baseline.requests + 4) + PollAllowance(command, baseline);
  const Observation again = RunOnce(rig, command, elapsedMs);
  const Observation& expected = seen.success ? baseline.second : baseline.first;
  if (!again.success ||
      !HoldsWhatTheRunSets(again.product, expected.product, baseline.initial.product) ||
      again.snEntry != expected.snEntry || again.highPartEntry != expected.highPartEntry) {
    tally.Violation(where, "the next clean run did not succeed");
  }
}

struct CommandCase {
  const char* name;
  std::function<Command()> make;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

const CommandCase kCommands[] = {
    {"WriteA0Sfp", [] { return WriteA0(ModuleFamily::Sfp, "SFP"); }},
    {"WriteA0Hp", [] { return WriteA0(ModuleFamily::Sfp, "HP"); }},
    {"WriteA0Xfp", [] { return WriteA0(ModuleFamily::Xfp, "XFP"); }},
    {"WriteA0Qsfp", [] { return WriteA0(ModuleFamily::Qsfp, "QSFP"); }},
    {"AutoJob128Sfp", [] { return AutoWriteJob(128, ModuleFamily::Sfp, "SFP"); }},
    {"AutoJob256Xfp", [] { return AutoWriteJob(256, ModuleFamily::Xfp, "XFP"); }},
    {"AutoJob384Sfp", [] { return AutoWriteJob(384, ModuleFamily::Sfp, "SFP"); }},
    {"AutoJob512Sfp", [] { return AutoWriteJob(512, ModuleFamily::Sfp, "SFP"); }},
    {"Fixed384Job", [] { return Fixed384Job(); }},
    {"WriteA0SfpPolled", [] { return Polled(WriteA0(ModuleFamily::Sfp, "SFP")); }},
    {"WriteA0QsfpPolled", [] { return Polled(WriteA0(ModuleFamily::Qsfp, "QSFP")); }},
    {"AutoJob256XfpPolled", [] { return Polled(AutoWriteJob(256, ModuleFamily::Xfp, "XFP")); }},
    {"AutoJob512SfpPolled", [] { return Polled(AutoWriteJob(512, ModuleFamily::Sfp, "SFP")); }},
    {"AutoJob512SfpPolledDropsWrites",
     [] {
       return Polled(AutoWriteJob(512, ModuleFamily::Sfp, "SFP"),
                     sim::WriteTiming::WhileBusy::DropWrites);
     }},
    {"AutoJob256XfpPolledDropsWrites",
     [] {
       return Polled(AutoWriteJob(256, ModuleFamily::Xfp, "XFP"),
                     sim::WriteTiming::WhileBusy::DropWrites);
     }},
    {"AutoJob512SfpPolledRefusesWrites",
     [] {
       return Polled(AutoWriteJob(512, ModuleFamily::Sfp, "SFP"),
                     sim::WriteTiming::WhileBusy::NackWrites);
     }},
    {"AutoJob256XfpPolledRefusesWrites",
     [] {
       return Polled(AutoWriteJob(256, ModuleFamily::Xfp, "XFP"),
                     sim::WriteTiming::WhileBusy::NackWrites);
     }},
    {"SaveCodeSfp", [] { return SaveCode("SFP"); }},
    {"SaveCodeXfp", [] { return SaveCode("XFP"); }},
    {"ReadA0Sfp", [] { return ReadA0("SFP"); }},
    {"ReadA0Xfp", [] { return ReadA0("XFP"); }},
    {"ReadA2Sfp", [] { return ReadA2("SFP"); }},
    {"ReadA2Xfp", [] { return ReadA2("XFP"); }},
    {"DdmRefreshSfp", [] { return Diagnostics("SFP"); }},
    {"DdmRefreshQsfp", [] { return Diagnostics("QSFP"); }},
    {"WriteA0Cmis", [] { return WriteA0(ModuleFamily::QsfpDd, "QSFP-DD"); }},
    {"WriteA0CmisPolled", [] { return Polled(WriteA0(ModuleFamily::QsfpDd, "QSFP-DD")); }},
    {"SaveCodeCmis", [] { return SaveCode("QSFP-DD"); }},
    {"ReadA0Cmis", [] { return ReadA0("QSFP-DD"); }},
    {"DdmRefreshCmis", [] { return Diagnostics("QSFP-DD"); }},
    {"AutoJob512CmisPages", [] { return CmisPagesJob(); }},
    {"AutoJob512CmisPagesPolled", [] { return Polled(CmisPagesJob()); }},
};

// ---- The cases of a command ------------------------------------------------------

bool IsPageSelect(const Report& frame) {
  return frame[1] == 0xE5 && frame[2] == 1 && frame[4] == 127;
}

// A data chunk: a failed one is sent again after the retry pause. The
// password goes to 123, or to 122 on a CMIS module.
bool IsDataChunk(const Report& frame) {
  return frame[1] == 0xE5 && frame[2] > 1 && frame[4] != 123 && frame[4] != 122;
}

std::string At(int index) {
  return " at transaction " + std::to_string(index);
}

// About this many indices of a kind that costs a case per index, spread over
// the whole command, so that the matrix stays quick under the sanitizers.
constexpr int kSampledIndices = 40;

std::vector<int> SampledIndices(int requests) {
  const int stride = std::max(1, requests / kSampledIndices);
  std::vector<int> indices;
  for (int index = 1; index <= requests; index += stride) indices.push_back(index);
  if (indices.back() != requests) indices.push_back(requests);
  return indices;
}

// Every transaction of a command; for a polled one, whose polls triple its
// transactions, about as many as the kinds above that cost a case per index
// take, drawn with a fixed seed over the whole command: a stride would meet
// the same place of every chunk and its polls.
std::vector<int> FaultIndices(const Command& command, int requests) {
  std::vector<int> indices(static_cast<std::size_t>(requests));
  std::iota(indices.begin(), indices.end(), 1);
  if (!command.polled) return indices;
  std::mt19937 draw(18);
  std::ranges::shuffle(indices, draw);
  indices.resize(std::min<std::size_t>(indices.size(), kSampledIndices));
  std::ranges::sort(indices);
  return indices;
}

// A module the command did not set up: blank and unlocked, all zeros behind a
// password the settings do not send, or written by someone else and locked.
struct Replacement {
  const char* name;
  std::function<SimulatedModule(ModuleFamily)> make;
};

SimulatedModule Locked(SimulatedModule module) {
  module.SetWritePassword({0x5A, 0xA5, 0x5A, 0xA5});
  return module;
}

const Replacement kReplacements[] = {
    {"a blank unlocked module", [](ModuleFamily family) { return SimulatedModule(family); }},
    {"an all-zero locked module",
     [](ModuleFamily family) { return Locked(SimulatedModule(family)); }},
    {"another locked module",
     [](ModuleFamily family) {
       SimulatedModule module(family);
       for (const std::uint8_t device : {kA0, kA2}) {
         module.Lower(device).fill(0xC3);
         for (std::uint8_t page = 0; page < 4; ++page) module.Upper(device, page).fill(0x3C);
       }
       return Locked(std::move(module));
     }},
};

sim::FaultRule Swap(int index, const Replacement& replacement, ModuleFamily family) {
  return {.kind = FaultKind::ModuleSwapped,
          .atRequest = index,
          .replacement = [make = replacement.make, family] { return make(family); }};
}

std::vector<Injection> SingleFaults(const Command& command, const Baseline& baseline) {
  std::vector<Injection> cases;
  for (const Fault& fault : kFaults) {
    for (const int index : FaultIndices(command, baseline.requests)) {
      sim::FaultRule rule = fault.rule;
      rule.atRequest = index;
      cases.push_back({fault.name, fault.name + At(index), {rule}});
    }
  }
  const bool selects = std::ranges::any_of(baseline.frames, IsPageSelect);
  if (selects) {
    // A flat memory, or a module that keeps its page whatever it is told.
    cases.push_back(
        {"page selects ignored always",
         "page selects ignored always",
         {{.kind = FaultKind::WriteNotTaken, .command = 0xE5, .offset = 127, .times = -1}}});
  }
  for (int index = 1; index <= static_cast<int>(baseline.frames.size()); ++index) {
    if (!IsPageSelect(baseline.frames[static_cast<std::size_t>(index) - 1])) continue;
    cases.push_back({"page select ignored once",
                     "page select ignored" + At(index),
                     {{.kind = FaultKind::WriteNotTaken, .atRequest = index}}});
  }
  // A module that is not the one set up holds none of the intended bytes
  // where a read command would find them: these kinds are for writes.
  if (command.readsOnly || command.failsSilently) return cases;
  for (const Replacement& replacement : kReplacements) {
    for (const int index : SampledIndices(baseline.requests)) {
      cases.push_back({std::string("module swapped for ") + replacement.name,
                       std::string("swapped for ") + replacement.name + " before" + At(index),
                       {Swap(index, replacement, command.family)},
                       true});
    }
  }
  for (int index = 1; index <= static_cast<int>(baseline.frames.size()); ++index) {
    if (!IsDataChunk(baseline.frames[static_cast<std::size_t>(index) - 1])) continue;
    for (const Replacement& replacement : {kReplacements[0], kReplacements[2]}) {
      cases.push_back(
          {std::string("pulled and replaced by ") + replacement.name + " before the chunk retry",
           std::string("pulled") + At(index) + ", " + replacement.name + " in before the retry",
           {{.kind = FaultKind::ModulePulled, .atRequest = index},
            Swap(index + 1, replacement, command.family)},
           true});
    }
  }
  // A late reply puts the link one behind; a chunk acknowledged and not
  // taken is what it can hide: the last one written before the lag began,
  // or one drawn at random.
  std::vector<int> chunks;
  for (int index = 1; index <= static_cast<int>(baseline.frames.size()); ++index) {
    if (IsDataChunk(baseline.frames[static_cast<std::size_t>(index) - 1])) chunks.push_back(index);
  }
  std::mt19937 draw(16);
  for (const int index : SampledIndices(baseline.requests)) {
    std::vector<int> notTaken;
    const auto before = std::ranges::lower_bound(chunks, index);
    if (before != chunks.begin()) notTaken.push_back(*std::prev(before));
    if (!chunks.empty()) {
      notTaken.push_back(
          chunks[std::uniform_int_distribution<std::size_t>(0, chunks.size() - 1)(draw)]);
    }
    for (const int chunk : notTaken) {
      cases.push_back({"replies one behind with a write not taken",
                       "replies one behind from" + At(index) + ", chunk" + At(chunk) + " not taken",
                       {{.kind = FaultKind::RepliesOneBehind, .atRequest = index},
                        {.kind = FaultKind::WriteNotTaken, .atRequest = chunk}}});
    }
  }
  return cases;
}

// Two single faults at once, drawn with a fixed seed so that a broken rule
// shows again on the next run.
constexpr int kFaultPairs = 24;

std::vector<Injection> FaultPairs(const std::vector<Injection>& singles) {
  std::mt19937 draw(1616);
  std::uniform_int_distribution<std::size_t> pick(0, singles.size() - 1);
  std::vector<Injection> pairs;
  for (int i = 0; i < kFaultPairs; ++i) {
    const Injection& first = singles[pick(draw)];
    const Injection& second = singles[pick(draw)];
    Injection pair{"two faults at once", first.name + " and " + second.name, first.rules,
                   first.swapsModule || second.swapsModule};
    pair.rules.insert(pair.rules.end(), second.rules.begin(), second.rules.end());
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// The next module of the same product (sim::SiblingOf), swapped in at every
// transaction of a write: it shares the first bytes of every half page and
// differs in its part number, serial number, date code and vendor area. A
// write that succeeds has the module in the socket hold every byte it wrote.
std::vector<Injection> SiblingSwaps(const Command& command, const Baseline& baseline) {
  std::vector<Injection> cases;
  if (command.readsOnly || command.failsSilently) return cases;
  for (const int index : FaultIndices(command, baseline.requests)) {
    cases.push_back({"swapped for a sibling",
                     "swapped for a sibling" + At(index),
                     {{.kind = FaultKind::SwappedForSibling, .atRequest = index}},
                     true});
  }
  return cases;
}

class FaultMatrix : public ::testing::TestWithParam<CommandCase> {};

TEST_P(FaultMatrix, EveryFaultAtEveryTransaction) {
  const Command command = GetParam().make();
  const Baseline baseline = CleanRuns(command);
  ASSERT_TRUE(baseline.first.success) << command.name << " fails without a fault";
  ASSERT_TRUE(baseline.second.success) << command.name << " fails the second time";

  const std::vector<Injection> singles = SingleFaults(command, baseline);
  Tally tally;
  for (const Injection& injection : singles) CheckCase(command, baseline, injection, tally);
  for (const Injection& injection : FaultPairs(singles)) {
    CheckCase(command, baseline, injection, tally);
  }
  for (const Injection& injection : SiblingSwaps(command, baseline)) {
    CheckCase(command, baseline, injection, tally);
  }

  std::cout << "Fault matrix, " << command.name << ": " << baseline.requests << " transactions, "
            << tally.cases << " cases\n";
  for (const auto& [kind, count] : tally.casesPerKind) {
    std::cout << "  cases, " << kind << ": " << count << "\n";
  }
  for (const auto& [outcome, count] : tally.outcomes) {
    std::cout << "  " << outcome << ": " << count << "\n";
  }
  std::cout << "  rules broken: " << tally.violations.size() << "\n";
  for (std::size_t i = 0; i < std::min<std::size_t>(tally.violations.size(), 20); ++i) {
    ADD_FAILURE() << tally.violations[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultMatrix, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

// Memories that stay busy after each write, in each way they answer
// meanwhile, written with the fixed pause and with fast writing, without any
// fault. Within SaveTime every one of them is written in both modes: fast
// writing sends the next write again while a memory refuses it, finds one
// that drops what comes during its cycle and goes on with the fixed pause. A
// write cycle longer than SaveTime fails in both modes, unless the memory
// refuses only writes, every chunk goes in on its retry and no page select
// follows. Whatever happens, success only over the right bytes, and fast
// writing passes wherever the fixed pause passes.
TEST(BusyMemory, SuccessOnlyOverTheRightBytesWhateverTheWriteCycle) {
  using WhileBusy = sim::WriteTiming::WhileBusy;
  // Whether the fixed pause writes the SFP-family and the paged commands.
  const struct {
    WhileBusy whileBusy;
    int writeCycleMs;
    bool sfpWritten;
    bool pagedWritten;
  } cases[] = {
      {WhileBusy::Nack, 5, true, true},           {WhileBusy::DropWrites, 5, true, true},
      {WhileBusy::NackWrites, 5, true, true},     {WhileBusy::Nack, 150, false, false},
      {WhileBusy::DropWrites, 150, false, false}, {WhileBusy::NackWrites, 150, true, false},
  };
  const Command commands[] = {
      WriteA0(ModuleFamily::Sfp, "SFP"),
      WriteA0(ModuleFamily::Qsfp, "QSFP"),
      AutoWriteJob(128, ModuleFamily::Sfp, "SFP"),
      AutoWriteJob(384, ModuleFamily::Sfp, "SFP"),
      AutoWriteJob(512, ModuleFamily::Sfp, "SFP"),
      AutoWriteJob(256, ModuleFamily::Xfp, "XFP"),
      Fixed384Job(),
  };
  for (const Command& command : commands) {
    const Baseline baseline = CleanRuns(command);
    for (const auto& c : cases) {
      for (const bool polled : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << command.name << ", write cycle " << c.writeCycleMs << " ms, while busy "
                     << static_cast<int>(c.whileBusy) << (polled ? ", polled" : ", fixed pause"));
        Rig rig;
        command.setUp(rig);
        rig.dialog.writeCyclePolling = polled;
        rig.board.SetTransferLatencyMs(sim::kDemoTransferLatencyMs);
        rig.board.module().SetWriteTiming(
            {.writeCycleMs = c.writeCycleMs, .whileBusy = c.whileBusy, .pageWriteBytes = 8});
        std::int64_t elapsedMs = 0;
        const Observation seen = RunOnce(rig, command, elapsedMs);
        const bool fixedWrites =
            command.family == ModuleFamily::Sfp ? c.sfpWritten : c.pagedWritten;
        // Fast writing may pass more: a select refused through SaveTime is
        // sent again after the pause.
        if (!polled) {
          EXPECT_EQ(seen.success, fixedWrites);
        } else if (fixedWrites) {
          EXPECT_TRUE(seen.success);
        }
        EXPECT_NE(seen.success, seen.failureShown);
        if (seen.success) {
          EXPECT_EQ(seen.product, baseline.first.product);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

// ---- Reads under faults of the link and the socket ------------------------------
//
// Every read that shows or reports the module's bytes, with one fault at each
// transaction of its clean run: the link one reply behind from there on, one
// stale reply, a reply read from another address, a flipped bit, the module
// re-seated, or swapped for another. A read that reports success reports the
// bytes of the module in the socket as a clean read of it would: never
// shifted, flipped or mixed from two modules.

struct ReadFault {
  const char* name;
  // The rules of a fault at request `at`, whose clean run's frame was `request`;
  // none where the fault is out of reach of the rule.
  std::function<std::vector<sim::FaultRule>(int at, const Report& request)> rules;
  bool needsNeighbours = false;
  bool tiedToOneRequest = false;
};

ReadFault Once(const char* name, sim::FaultRule rule) {
  return {name, [rule](int at, const Report&) {
            sim::FaultRule once = rule;
            once.atRequest = at;
            return std::vector<sim::FaultRule>{once};
          }};
}

// The same fault on two transactions in a row.
ReadFault Twice(const char* name, sim::FaultRule rule) {
  return {name, [rule](int at, const Report&) {
            sim::FaultRule first = rule;
            first.atRequest = at;
            sim::FaultRule second = rule;
            second.atRequest = at + 1;
            return std::vector<sim::FaultRule>{first, second};
          }};
}

// A fault that comes with every request of the same frame as the one at
// `at`, for the rest of the run. A piece that can only be asked for from its
// own start (ReadRow::onlyFromItsStart) is out of the rule's reach.
ReadFault EveryTimeAsked(const char* name, sim::FaultRule rule) {
  return {name, [rule](int, const Report& request) {
            sim::FaultRule tied = rule;
            tied.command = request[1];
            tied.device = request[3];
            tied.offset = request[4];
            tied.times = -1;
            return std::vector<sim::FaultRule>{tied};
          }};
}

const ReadFault kReadFaults[] = {
    Once("one behind", {.kind = FaultKind::RepliesOneBehind}),
    Once("one stale reply", {.kind = FaultKind::StaleReply}),
    Once("other address", {.kind = FaultKind::OtherAddress}),
    Once("bit flip", {.kind = FaultKind::BitFlip, .flipMask = 0x10}),
    Once("re-seat", {.kind = FaultKind::ModuleReseated}),
    Once("swap", {.kind = FaultKind::ModuleSwapped}),
    // Lasting faults: the confirming reply must not be able to agree.
    // The flip reaches beyond the band of a measured value, within which two
    // readings are taken as the value having moved.
    Twice("the same bit flipped twice",
          {.kind = FaultKind::BitFlip, .dataIndex = 9, .flipMask = 0x10}),
    // A repeated address error is found where the confirming request reaches
    // into confirmed bytes of a neighbour: not in a read of one piece.
    {"other address twice", Twice("", {.kind = FaultKind::OtherAddress}).rules, true},
    {"a bit flipped on every reply to one request",
     EveryTimeAsked("", {.kind = FaultKind::BitFlip, .dataIndex = 1, .flipMask = 0x40}).rules,
     false, true},
};

// What a read reported: nullopt when it did not report success.
using Reported = std::optional<std::vector<std::uint8_t>>;

struct ReadRow {
  const char* name;
  std::string type;
  std::function<SimulatedModule()> module;
  // Another module of the family, differing in its first bytes.
  std::function<SimulatedModule()> other;
  std::function<Reported(Rig&)> run;
  // A failed read must say so; the diagnostics show nothing new instead.
  std::function<bool(const Rig&)> failureShown;
  // Reads its bytes in one piece, with no neighbour to hold a reply against.
  bool onePiece = false;
  // Offsets from which alone a piece can be asked for: the start of the
  // device, or a piece right after latched flags (which no other request
  // may read unseen).
  std::vector<int> onlyFromItsStart{0};
  // Latched flags among the bytes reported: a set bit may come from a
  // flipped reply (a false alarm), never go missing.
  std::pair<int, int> latched{-1, -1};
};

bool SameBytes(const ReadRow& row, const std::vector<std::uint8_t>& reported,
               const std::vector<std::uint8_t>& truth) {
  if (reported.size() != truth.size()) return false;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const int at = static_cast<int>(i);
    const bool latched = at >= row.latched.first && at <= row.latched.second;
    const bool kept = latched ? (reported[i] & truth[i]) == truth[i] : reported[i] == truth[i];
    if (!kept) return false;
  }
  return true;
}

Reported WindowRead(Rig& rig, int button, std::initializer_list<const char*> successes) {
  rig.messagesBefore = rig.window.messages.size();
  rig.window.SetText(ids::kStatusLine, kStatusBefore);
  rig.window.Click(button);
  const std::string status = Status(rig);
  if (std::ranges::find(successes, status) == successes.end()) return std::nullopt;
  return rig.dialog.bytesRead;
}

Reported DdmRead(Rig& rig) {
  for (const int box : kDdmBoxes) rig.window.SetText(box, kDdmBefore);
  rig.window.Click(ids::kRefresh);
  if (rig.window.GetText(ids::kDdmTemp) == kDdmBefore) return std::nullopt;
  return DdmTexts([&rig](int box) { return rig.window.GetText(box); });
}

struct CliOutcome {
  int code;
  std::string out;
};

// tavrel-cli in this process, on the rig's board and clock.
CliOutcome RunCliOn(Rig& rig, std::vector<std::string> args) {
  args.insert(args.begin(), "tavrel-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  cli::CliPlatform platform{
      .config = rig.config, .out = out, .err = err, .openDevice = {}, .listBoards = {}};
  platform.openDevice = [&rig]() -> std::unique_ptr<HidReportDevice> {
    return std::make_unique<ForwardingReportDevice>(rig.timed);
  };
  platform.listBoards = [] { return std::vector<cli::BoardInfo>{}; };
  platform.clock = &rig.clock;
  const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), platform);
  return {code, out.str()};
}

std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Reported CliRead(Rig& rig, const std::string& type) {
  const CliOutcome run = RunCliOn(rig, {"--json", "--type", type, "read", "a0"});
  if (run.code != 0) return std::nullopt;
  return HexBytes(nlohmann::json::parse(run.out)["hex"].get<std::string>());
}

// The A0h image of the module set up, as `write` would have written it.
const std::vector<std::uint8_t>& VerifiedImage() {
  static const std::vector<std::uint8_t> image = [] {
    const std::vector<std::uint8_t> module = ModuleImage(kFlexoptixSfp);
    return std::vector<std::uint8_t>(module.begin(), module.begin() + 256);
  }();
  return image;
}

Reported CliVerify(Rig& rig, const std::string& file) {
  const CliOutcome run = RunCliOn(rig, {"--json", "--type", "SFP", "verify", file});
  if (run.code != 0) return std::nullopt;
  return std::vector<std::uint8_t>{1};  // "equal"
}

bool WindowFailureShown(const Rig& rig) {
  return NewBoxShown(rig) || Status(rig) != kStatusBefore;
}

// The command line reports a failure in its exit code, which the runs take.
bool ExitCodeTells(const Rig&) {
  return true;
}

// Another module has a serial number of its own (SiblingOf gives it one).
SimulatedModule OtherQsfp() {
  SimulatedModule module = sim::SiblingOf(sim::MakeDemoModule("QSFP"));
  sim::Diagnostics values = module.diagnostics();
  values.temperature = static_cast<std::int16_t>(values.temperature + 7 * 256);
  values.vcc = static_cast<std::uint16_t>(values.vcc - 1000);
  for (auto& bias : values.bias) bias = static_cast<std::uint16_t>(bias + 500);
  module.SetDiagnostics(values);
  return module;
}

SimulatedModule OtherSfp() {
  SimulatedModule module = sim::MakeDemoModule("SFP");
  sim::Diagnostics values = module.diagnostics();
  values.temperature = static_cast<std::int16_t>(values.temperature + 5 * 256);
  values.txPower[0] = static_cast<std::uint16_t>(values.txPower[0] / 2);
  module.SetDiagnostics(values);
  return module;
}

std::vector<ReadRow> ReadRows() {
  auto file = std::make_shared<TempFolder>();
  const std::string verified = file->Write("module.bin", VerifiedImage());
  return {
      {"Read A0 SFP", "SFP", [] { return ModuleFor("SFP"); },
       [] { return sim::MakeDemoModule("SFP"); },
       [](Rig& rig) { return WindowRead(rig, ids::kReadA0, {"A0读出成功"}); }, WindowFailureShown},
      {"Read A2 XFP", "XFP", [] { return ModuleFor("XFP"); },
       [] { return sim::SiblingOf(sim::MakeDemoModule("XFP")); },
       [](Rig& rig) { return WindowRead(rig, ids::kReadA2, {"A0 Table2读出成功!"}); },
       WindowFailureShown},
      {"DDM QSFP",
       "QSFP",
       [] { return sim::MakeDemoModule("QSFP"); },
       OtherQsfp,
       DdmRead,
       [](const Rig& rig) { return rig.window.GetText(ids::kDdmTemp) == kDdmBefore; },
       false,
       {0, 22}},
      {"CLI read a0 SFP", "SFP", [] { return ModuleFor("SFP"); },
       [] { return sim::MakeDemoModule("SFP"); }, [](Rig& rig) { return CliRead(rig, "SFP"); },
       ExitCodeTells},
      {"CLI verify SFP", "SFP", [] { return ModuleFor("SFP"); },
       [] { return sim::MakeDemoModule("SFP"); },
       [file, verified](Rig& rig) { return CliVerify(rig, verified); }, ExitCodeTells},
      {"DDM SFP", "SFP", [] { return sim::MakeDemoModule("SFP"); }, OtherSfp, DdmRead,
       [](const Rig& rig) { return rig.window.GetText(ids::kDdmTemp) == kDdmBefore; }, true},
      {"CLI read a0 CMIS",
       "QSFP-DD",
       [] { return sim::MakeDemoModule("QSFP-DD"); },
       [] { return sim::MakeDemoModule("OSFP"); },
       [](Rig& rig) { return CliRead(rig, "QSFP-DD"); },
       ExitCodeTells,
       false,
       {0},
       {8, 13}},
  };
}

// A rig with the module in the socket; the window's commands find the board
// connected, the command line opens it itself.
void SetUpRead(Rig& rig, const ReadRow& row, SimulatedModule module) {
  Plug(rig, std::move(module), row.type);
  if (std::string(row.name).starts_with("CLI")) return;
  ASSERT_TRUE(rig.dialog.ConnectBoard());
}

// What a clean read of a module reports.
Reported CleanRead(const ReadRow& row, SimulatedModule module,
                   std::vector<Report>* requests = nullptr) {
  Rig rig;
  SetUpRead(rig, row, std::move(module));
  const std::size_t before = rig.board.requests().size();
  Reported reported = row.run(rig);
  if (requests != nullptr) {
    const std::vector<Report> all = rig.board.requests();
    requests->assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  return reported;
}

// The first of the command's last transactions that only check the module's
// identity again (the identity page selected, its serial number and date
// code read and confirmed), 1-based; the last transaction where the command
// has no such check. A module swapped in at any of them came after every read
// of the bytes reported.
int EndCheckFrom(const std::string& type, const std::vector<Report>& frames) {
  int from = static_cast<int>(frames.size());
  const std::optional<IdentitySpot> spot = IdentitySpotOf(type);
  if (!spot) return from;
  const auto checks = [&spot](const Report& frame) {
    const int offset = frame[4];
    return frame[3] == kDeviceA0 &&
           (offset == spot->offset || offset == spot->offset - 8 ||
            (spot->page && (offset == kPageSelectOffset || offset == kPageSelectOffset - 1)));
  };
  while (from > 1 && checks(frames[static_cast<std::size_t>(from - 2)])) --from;
  return checks(frames.back()) ? from : static_cast<int>(frames.size());
}

class ReadFaultMatrix : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadFaultMatrix, SuccessOnlyWithTheBytesOfTheModuleInTheSocket) {
  const std::vector<ReadRow> rows = ReadRows();
  const ReadRow& row = rows[GetParam()];
  std::vector<Report> frames;
  const Reported truth = CleanRead(row, row.module(), &frames);
  const int requests = static_cast<int>(frames.size());
  const int endCheckFrom = EndCheckFrom(row.type, frames);
  const Reported otherTruth = CleanRead(row, row.other());
  ASSERT_TRUE(truth.has_value()) << row.name << " fails without a fault";
  ASSERT_NE(truth, otherTruth) << row.name << ": the other module must read otherwise";

  std::map<std::string, int> outcomes;
  for (const ReadFault& fault : kReadFaults) {
    for (int index = 1; index <= requests; ++index) {
      const std::string where = std::string(row.name) + ", " + fault.name + At(index);
      Rig rig;
      SetUpRead(rig, row, row.module());
      const std::vector<sim::FaultRule> rules = fault.rules(
          rig.board.requestCount() + index, frames[static_cast<std::size_t>(index - 1)]);
      const Report& frame = frames[static_cast<std::size_t>(index - 1)];
      const bool fromItsStartOnly =
          std::ranges::find(row.onlyFromItsStart, int{frame[4]}) != row.onlyFromItsStart.end();
      if (rules.empty() || (fault.needsNeighbours && row.onePiece) ||
          (fault.tiedToOneRequest && fromItsStartOnly)) {
        ++outcomes[std::string(fault.name) + ": out of the rule's reach"];
        continue;
      }
      bool swapped = false;
      for (sim::FaultRule rule : rules) {
        rule.replacement = row.other;
        swapped |= rule.kind == FaultKind::ModuleSwapped;
        rig.board.InjectFault(rule);
      }
      // A link one behind costs a third reply per piece and one more try of
      // the whole read; more than that is a read that does not give up.
      rig.timed.transferLimit = rig.timed.transfers + 8 * (requests + 4);

      const Reported reported = row.run(rig);
      EXPECT_FALSE(rig.timed.cutOff) << where << ": kept reading without end";
      // A module swapped before the last transaction, or before any of
      // the end-of-command check of the identity: no read of the bytes
      // follows, they are the first module's. Whether that check tells the
      // modules apart is the sibling rows' rule (these rows' other module may
      // carry the same serial number).
      const bool swappedAtTheEnd = swapped && index >= endCheckFrom;
      if (reported) {
        const std::vector<std::uint8_t> expected =
            swapped ? otherTruth.value_or(std::vector<std::uint8_t>{}) : *truth;
        EXPECT_TRUE(SameBytes(row, *reported, expected) ||
                    (swappedAtTheEnd && SameBytes(row, *reported, *truth)))
            << where << ": success over bytes the module does not hold";
        ++outcomes[std::string(fault.name) + ": the module's bytes"];
      } else {
        EXPECT_TRUE(row.failureShown(rig)) << where << ": failed without telling";
        ++outcomes[std::string(fault.name) + ": failure shown"];
      }
    }
  }
  std::cout << "Read faults, " << row.name << ": " << requests << " transactions\n";
  for (const auto& [outcome, count] : outcomes)
    std::cout << "  " << outcome << ": " << count << "\n";
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadFaultMatrix,
                         ::testing::Range<std::size_t>(0, ReadRows().size()), [](const auto& info) {
                           std::string name = ReadRows()[info.param].name;
                           std::erase(name, ' ');
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

// ---- Look-alike modules ------------------------------------------------------------
//
// The next module of the same product (sim::SiblingOf) shares the first 32
// bytes of every half page: the chunk that a guarded read reads again at its
// end. Swapped in at any transaction of a command that reads more than one
// range, it must never make the command report one module's bytes beside
// the other's, nor say "equal" of a module that does not hold the file: a
// command that succeeds reports what a clean run reports on one of the two,
// whole (the command line: on the module in the socket at its end).

struct SiblingRow {
  std::string name;
  std::string type;
  std::function<SimulatedModule()> module;
  // What the command reported; nullopt when it did not succeed.
  std::function<Reported(Rig&)> run;
  std::function<bool(const Rig&)> failureShown;
  bool cli = false;
};

// The serial number and date code of the module in the socket: which of
// the two it is.
std::vector<std::uint8_t> SocketIdentity(const Rig& rig, const std::string& type) {
  const std::optional<IdentitySpot> spot = IdentitySpotOf(type);
  const SimulatedModule& module = PluggedOrPulled(rig.board);
  std::vector<std::uint8_t> a0(module.Lower(kA0).begin(), module.Lower(kA0).end());
  const sim::HalfPage upper = module.UpperCopy(kA0, spot->page.value_or(0));
  a0.insert(a0.end(), upper.begin(), upper.end());
  return {a0.begin() + spot->offset, a0.begin() + spot->offset + spot->length};
}

// The command's report; for the command line, which reads the identity
// last, with the module it leaves in the socket. (A window's read selects
// the operator's page again after it: a module swapped in then came after
// the read.)
Reported RunSiblingRow(Rig& rig, const SiblingRow& row) {
  rig.messagesBefore = rig.window.messages.size();
  rig.window.SetText(ids::kStatusLine, kStatusBefore);
  Reported reported = row.run(rig);
  if (!reported || !row.cli) return reported;
  const std::vector<std::uint8_t> socket = SocketIdentity(rig, row.type);
  reported->insert(reported->end(), socket.begin(), socket.end());
  return reported;
}

Reported CliJson(Rig& rig, std::vector<std::string> args) {
  const CliOutcome run = RunCliOn(rig, std::move(args));
  if (run.code != 0) return std::nullopt;
  nlohmann::json document = nlohmann::json::parse(run.out);
  document.erase("time");  // a reading's wall-clock time
  const std::string text = document.dump();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

Reported WindowSave(Rig& rig) {
  auto folder = std::make_shared<TempFolder>();
  rig.window.saveAnswers.assign({FileChoice{folder->File("saved"), 0}});
  rig.window.Click(ids::kSaveCode);
  const std::filesystem::path saved = folder->path() / "saved.bin";
  if (!std::filesystem::exists(saved)) return std::nullopt;
  return FileBytes(saved);
}

// What `write` of a code file would have written into the module set up: the
// verify's file.
std::vector<std::uint8_t> CodeFileOf(const SimulatedModule& module, const std::string& type) {
  const auto half = [&module](std::uint8_t device, std::uint8_t page) {
    const sim::HalfPage bytes = module.UpperCopy(device, page);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  std::vector<std::uint8_t> file;
  const auto add = [&file](const std::vector<std::uint8_t>& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  if (type == "SFP") {
    add({module.Lower(kA0).begin(), module.Lower(kA0).end()});
    add(half(kA0, 0));
    add(half(kA2, 0));
  } else if (type == "QSFP-DD") {
    add({module.Lower(kA0).begin(), module.Lower(kA0).end()});
    for (std::uint8_t page = 0; page < 3; ++page) add(half(kA0, page));
  } else {
    add(half(kA0, *IdentityPage(type)));
    add(half(kA0, 2));
  }
  return file;
}

// The read faults' modules; a CMIS module as the demo has it.
SimulatedModule SiblingRowModule(const std::string& type) {
  return type == "QSFP-DD" ? sim::MakeDemoModule(type) : ModuleFor(type);
}

std::vector<SiblingRow> SiblingRows() {
  const std::vector<std::string> families = {"SFP", "XFP", "QSFP", "QSFP-DD"};
  auto files = std::make_shared<TempFolder>();
  std::vector<SiblingRow> rows;
  for (const std::string& type : families) {
    const auto module = [type] { return SiblingRowModule(type); };
    rows.push_back({"Read A0 " + type, type, module,
                    [](Rig& rig) { return WindowRead(rig, ids::kReadA0, {"A0读出成功"}); },
                    WindowFailureShown});
    if (type != "QSFP-DD") {
      rows.push_back({"Read A2 " + type, type, module,
                      [](Rig& rig) {
                        return WindowRead(rig, ids::kReadA2, {"A2读出成功!", "A0 Table2读出成功!"});
                      },
                      WindowFailureShown});
    }
    rows.push_back({"Save " + type, type, module, WindowSave, WindowFailureShown});
    rows.push_back({"DDM " + type, type, module, DdmRead, [](const Rig& rig) {
                      return rig.window.GetText(ids::kDdmTemp) == kDdmBefore;
                    }});
    rows.push_back({"CLI read a0 --all " + type, type, module,
                    [type](Rig& rig) {
                      return CliJson(rig, {"--json", "--type", type, "read", "a0", "--all"});
                    },
                    ExitCodeTells, true});
    rows.push_back({"CLI status " + type, type, module,
                    [type](Rig& rig) {
                      return CliJson(rig, {"--json", "--type", type, "status"});
                    },
                    ExitCodeTells, true});
    rows.push_back({"CLI ddm " + type, type, module,
                    [type](Rig& rig) {
                      return CliJson(rig, {"--json", "--type", type, "ddm"});
                    },
                    ExitCodeTells, true});
    const std::string file =
        files->Write("verified-" + type + ".bin", CodeFileOf(SiblingRowModule(type), type));
    std::vector<std::string> verify = {"--json", "--type", type, "verify", file};
    if (type == "QSFP-DD") verify.push_back("--cmis-pages");
    rows.push_back({"CLI verify " + type, type, module,
                    [files, verify](Rig& rig) { return CliJson(rig, verify); }, ExitCodeTells,
                    true});
  }
  rows.push_back({"CLI read a2 --all SFP", "SFP", [] { return SiblingRowModule("SFP"); },
                  [](Rig& rig) {
                    return CliJson(rig, {"--json", "--type", "SFP", "read", "a2", "--all"});
                  },
                  ExitCodeTells, true});
  rows.push_back({"CLI read a0 --page 1 XFP", "XFP", [] { return SiblingRowModule("XFP"); },
                  [](Rig& rig) {
                    return CliJson(rig, {"--json", "--type", "XFP", "read", "a0", "--page", "1",
                                         "--format", "json"});
                  },
                  ExitCodeTells, true});
  return rows;
}

Reported CleanSiblingRun(const SiblingRow& row, SimulatedModule module, int* requests = nullptr) {
  Rig rig;
  Plug(rig, std::move(module), row.type);
  if (!row.cli) {
    EXPECT_TRUE(rig.dialog.ConnectBoard());
  }
  const int before = rig.board.requestCount();
  Reported reported = RunSiblingRow(rig, row);
  if (requests != nullptr) *requests = rig.board.requestCount() - before;
  return reported;
}

class SiblingSwapMatrix : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SiblingSwapMatrix, SuccessOnlyOverOneModuleWhole) {
  const std::vector<SiblingRow> rows = SiblingRows();
  const SiblingRow& row = rows[GetParam()];
  int requests = 0;
  const Reported truth = CleanSiblingRun(row, row.module(), &requests);
  const Reported siblingTruth = CleanSiblingRun(row, sim::SiblingOf(row.module()));
  ASSERT_TRUE(truth.has_value()) << row.name << " fails without a fault";

  std::map<std::string, int> outcomes;
  for (int index = 1; index <= requests; ++index) {
    const std::string where = row.name + ", swapped for a sibling" + At(index);
    Rig rig;
    Plug(rig, row.module(), row.type);
    if (!row.cli) {
      ASSERT_TRUE(rig.dialog.ConnectBoard());
    }
    rig.board.InjectFault(
        {.kind = FaultKind::SwappedForSibling, .atRequest = rig.board.requestCount() + index});
    rig.timed.transferLimit = rig.timed.transfers + 8 * (requests + 4);

    const Reported reported = RunSiblingRow(rig, row);
    EXPECT_FALSE(rig.timed.cutOff) << where << ": kept reading without end";
    if (!reported) {
      EXPECT_TRUE(row.failureShown(rig)) << where << ": failed without telling";
      ++outcomes["failure shown"];
    } else if (reported == truth) {
      ++outcomes["the module set up, whole"];
    } else if (reported == siblingTruth) {
      ++outcomes["the sibling, whole"];
    } else {
      ADD_FAILURE() << where << ": success over two modules' bytes";
      ++outcomes["success over two modules"];
    }
  }
  std::cout << "Sibling swaps, " << row.name << ": " << requests << " transactions\n";
  for (const auto& [outcome, count] : outcomes) {
    std::cout << "  " << outcome << ": " << count << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, SiblingSwapMatrix,
                         ::testing::Range<std::size_t>(0, SiblingRows().size()),
                         [](const auto& info) {
                           std::string name = SiblingRows()[info.param].name;
                           std::erase_if(name, [](char c) {
                             return std::isalnum(static_cast<unsigned char>(c)) == 0;
                           });
                           return name;
                         });

}  // namespace
}  // namespace tavrel::testing
