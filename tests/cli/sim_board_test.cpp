#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/IdentityBlock.h"
#include "memory/ModuleType.h"
#include "platform/cli/CliApp.h"
#include "platform/cli/CliBoard.h"
#include "platform/sim/DemoBench.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/CodeFiles.h"
#include "support/FakeClock.h"

namespace tavrel::cli {
namespace {

using testing::TempFolder;

constexpr std::uint8_t kA0 = 0xA0;

// `tavrel-cli --board sim:FILE ...` in this process, with the test's
// configuration; the real board is a bus with nothing on it.
class SimBoardCliTest : public SimCliTest {
 protected:
  void WriteState(const std::string& text) const { std::ofstream(simFile) << text; }
};

// A 256-byte code file of the demo module of `type` with a serial number of
// its own: SFP A0h, or the identity page of a paged module and Table 2.
std::vector<std::uint8_t> CodeImage(const std::string& type) {
  const sim::SimulatedModule demo = sim::MakeDemoModule(type);
  if (type == "SFP") {
    auto a0 = demo.Snapshot(kA0);
    WriteTextField(a0.data(), kSerialNumberField.offset, kSerialNumberField.width, "SIM0001");
    RecomputeChecksums(a0.data());
    return {a0.begin(), a0.end()};
  }
  sim::HalfPage identity = demo.UpperCopy(kA0, *IdentityPage(type));
  WriteTextField(identity.data(), kSerialNumberField.offset, kSerialNumberField.width, "SIM0001");
  RecomputeChecksums(identity.data());
  std::vector<std::uint8_t> image(identity.begin(), identity.end());
  for (int i = 0; i < 128; ++i) image.push_back(static_cast<std::uint8_t>(i * 5 + 1));
  return image;
}

TEST_F(SimBoardCliTest, APagedImageOf256BytesIsWrittenAndReadsBackEqual) {
  for (const std::string type : {"XFP", "QSFP"}) {
    SCOPED_TRACE(type);
    std::filesystem::remove(simFile);
    const std::vector<std::uint8_t> image = CodeImage(type);
    const std::string file = folder.Write(type + ".bin", image);

    ASSERT_EQ(Run({"--type", type, "write", file}), kExitOk) << lastOutput;

    const std::string table1 = folder.File(type + "-table1.bin");
    const std::string table2 = folder.File(type + "-table2.bin");
    ASSERT_EQ(Run({"read", "a0", "-o", table1}), kExitOk) << lastOutput;
    ASSERT_EQ(Run({"read", "a2", "-o", table2}), kExitOk) << lastOutput;
    EXPECT_EQ(FileBytes(table1), std::vector<std::uint8_t>(image.begin(), image.begin() + 128));
    EXPECT_EQ(FileBytes(table2), std::vector<std::uint8_t>(image.begin() + 128, image.end()));
  }
}

// What identifies the state file on disk: a rewrite replaces it with a new
// file (inode) and a new time.
struct FileStamp {
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtim};
}

TEST_F(SimBoardCliTest, OnlyACommandThatChangedTheModuleRewritesItsFile) {
  for (const std::string type : {"SFP", "XFP", "QSFP"}) {
    SCOPED_TRACE(type);
    std::filesystem::remove(simFile);
    ASSERT_EQ(Run({"--type", type, "read", "a0"}), kExitOk) << lastOutput;
    ASSERT_TRUE(std::filesystem::exists(simFile)) << "the first run keeps the new module";
    const FileStamp created = StampOf(simFile);
    const std::vector<std::uint8_t> text = FileBytes(simFile);

    // Reads select pages and move nothing else: the file stays as it is.
    for (const std::vector<std::string>& read :
         {std::vector<std::string>{"read", "a0"}, {"read", "a2"}, {"ddm"}}) {
      SCOPED_TRACE(read.front() + (read.size() > 1 ? " " + read[1] : ""));
      EXPECT_EQ(Run(read), kExitOk) << lastOutput;
      EXPECT_EQ(StampOf(simFile), created);
      EXPECT_EQ(FileBytes(simFile), text);
    }

    const std::string code = folder.Write(type + ".bin", CodeImage(type));
    ASSERT_EQ(Run({"write", code}), kExitOk) << lastOutput;
    EXPECT_FALSE(StampOf(simFile) == created);
    EXPECT_NE(FileBytes(simFile), text);
  }
}

// A write the module took is in its file at once, before the command goes
// on to its read-back, its row in the record and its end: a program killed
// anywhere after the write leaves the module holding what was written, as a
// real module does.
TEST(SimBenchTest, EachWriteTheModuleTookIsInItsFileAtOnce) {
  TempFolder folder;
  const std::string path = folder.File("module.sim");
  sim::ModuleState state = sim::DemoModuleState("SFP", {0, 0, 0, 0});
  state.password.reset();  // never locked: the write needs no password first
  std::ofstream(path) << sim::ModuleStateText(state);
  std::string error;
  const std::unique_ptr<SimBench> bench = SimBench::Open(path, "SFP", {0, 0, 0, 0}, error);
  ASSERT_TRUE(bench) << error;

  HidReportDevice& device = bench->device();
  const HidHandle handle = device.Open(sim::kSimulatedBoardPath);
  Report write{};
  const std::vector<std::uint8_t> bytes = {0x5A, 0x01, 0xFE, 0x33};
  write[0] = 0x02;  // report number
  write[1] = 0xE5;  // write
  write[2] = static_cast<std::uint8_t>(bytes.size());
  write[3] = 0xA2;
  write[4] = 0x80;
  std::copy(bytes.begin(), bytes.end(), write.begin() + 5);
  ASSERT_EQ(device.WriteReport(handle, write), TransferStatus::Done);

  // As the next run finds the file, with no Save() in between (read as it
  // is: the running bench still holds the board, so no second one opens it).
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::optional<sim::ModuleState> later = sim::ParseModuleState(text, error);
  ASSERT_TRUE(later) << error;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(later->module.Peek(0xA2, static_cast<std::uint8_t>(0x80 + i)), bytes[i]) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".keeping"));
}

// ---- the bench's timing keys

TEST(SimBenchTimingTest, TheTimingKeysReachTheModuleAndTheBoard) {
  TempFolder folder;
  const std::string path = folder.File("module.sim");
  std::ofstream(path) << "family = SFP\npassword = none\nwrite cycle = 20\npage size = 16\n"
                         "while busy = drop writes\ntransfer latency = 3\n";
  std::string error;
  std::unique_ptr<SimBench> bench = SimBench::Open(path, "SFP", {}, error);
  ASSERT_NE(bench, nullptr) << error;
  EXPECT_EQ(bench->board().module().writeTiming(),
            (sim::WriteTiming{.writeCycleMs = 20,
                              .whileBusy = sim::WriteTiming::WhileBusy::DropWrites,
                              .pageWriteBytes = 16}));
  EXPECT_EQ(bench->board().transferLatencyMs(), 3);

  // A file from before the keys existed gets the demo bench's timing. The
  // file is its board: the first bench lets go of it first.
  bench.reset();
  std::ofstream(path) << "family = SFP\npassword = none\n";
  const std::unique_ptr<SimBench> older = SimBench::Open(path, "SFP", {}, error);
  ASSERT_NE(older, nullptr) << error;
  EXPECT_EQ(older->board().module().writeTiming(), sim::RealModuleWriteTiming());
  EXPECT_EQ(older->board().transferLatencyMs(), sim::kDemoTransferLatencyMs);
}

TEST(SimBenchTimingTest, TheKeysReadBackAsWrittenAndNonsenseIsRefused) {
  for (const char* busy : {"nack", "drop writes", "nack writes"}) {
    const std::string text =
        "family = QSFP\npassword = none\nwrite cycle = 7\npage size = 32\n"
        "while busy = " +
        std::string(busy) + "\ntransfer latency = 2\n";
    std::string error;
    const auto parsed = sim::ParseModuleState(text, error);
    ASSERT_TRUE(parsed.has_value()) << error;
    const std::string written = sim::ModuleStateText(*parsed);
    EXPECT_NE(written.find(text.substr(text.find("write cycle"))), std::string::npos) << written;
  }

  for (const char* line : {"write cycle = -1", "write cycle = 5ms", "write cycle = 100000",
                           "page size = 12", "page size = 512", "while busy = sometimes",
                           "transfer latency = 2000", "transfer latency ="}) {
    SCOPED_TRACE(line);
    std::string error;
    EXPECT_FALSE(
        sim::ParseModuleState("family = SFP\npassword = none\n" + std::string(line) + "\n", error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  }
}

// The keys of a module's start-up and of a password entry that reads back as
// zeros: they reach the module, read back as written, nonsense is refused.
TEST(SimBenchTimingTest, TheStartUpAndPasswordKeysReadBackAsWritten) {
  const std::string keys = "password reads zero = yes\nready after = 120\n";
  std::string error;
  const auto parsed =
      sim::ParseModuleState("family = QSFP-DD\npassword = 12345678\n" + keys, error);
  ASSERT_TRUE(parsed.has_value()) << error;
  EXPECT_TRUE(parsed->module.passwordReadsZero());
  EXPECT_EQ(parsed->module.readyAfterMs(), 120);
  EXPECT_NE(sim::ModuleStateText(*parsed).find(keys), std::string::npos);

  const auto plain = sim::ParseModuleState("family = SFP\npassword = none\n", error);
  ASSERT_TRUE(plain.has_value()) << error;
  const std::string text = sim::ModuleStateText(*plain);
  EXPECT_EQ(text.find("password reads zero"), std::string::npos) << "unset keys stay out";
  EXPECT_EQ(text.find("ready after"), std::string::npos);

  for (const char* line : {"password reads zero = maybe", "ready after = -5",
                           "ready after = 100000", "ready after = soon"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(
        sim::ParseModuleState("family = SFP\npassword = none\n" + std::string(line) + "\n", error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  }
}

// A module that starts up for 40 ms after insertion: silent for the first
// half, then answering reads with its not-ready signs and dropping writes.
TEST(SimModuleStartUpTest, SilentThenNotReadyThenReady) {
  const struct {
    sim::ModuleFamily family;
    std::uint8_t device;
    std::uint8_t offset;
    std::uint8_t held;
    std::uint8_t notReady;
    std::uint8_t ready;
  } cases[] = {
      {sim::ModuleFamily::Qsfp, 0xA0, 2, 0x00, 0x01, 0x00},
      {sim::ModuleFamily::QsfpDd, 0xA0, 3, 0x00, 0x00, 0x02},
      {sim::ModuleFamily::QsfpDd, 0xA0, 3, 0x06, 0x00, 0x06},
      {sim::ModuleFamily::Sfp, 0xA2, 110, 0x00, 0x01, 0x00},
      {sim::ModuleFamily::Sfp, 0xA0, 0, 0x03, 0x00, 0x03},
      {sim::ModuleFamily::Xfp, 0xA0, 0, 0x06, 0x00, 0x06},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.family) << " byte " << int{c.offset});
    sim::SimulatedModule module(c.family);
    module.Poke(c.device, c.offset, c.held);
    module.SetReadyAfterMs(40);
    module.StartPowerUpClock(1000);
    std::array<std::uint8_t, 1> read{};
    const std::array<std::uint8_t, 1> written{0x5A};
    EXPECT_FALSE(module.Read(c.device, c.offset, read, 1019)) << "silent";
    EXPECT_FALSE(module.Write(c.device, 64, written, 1019));
    ASSERT_TRUE(module.Read(c.device, c.offset, read, 1020));
    EXPECT_EQ(read[0], c.notReady);
    EXPECT_TRUE(module.Write(c.device, 64, written, 1020)) << "acknowledged";
    EXPECT_EQ(module.Peek(c.device, 64), 0) << "and dropped";
    ASSERT_TRUE(module.Read(c.device, c.offset, read, 1040));
    EXPECT_EQ(read[0], c.ready);
  }
}

// A write cycle longer than SaveTime is a module the fixed pause cannot
// write: the write fails and says so.
TEST_F(SimBoardCliTest, AWriteCycleLongerThanSaveTimeFailsTheWrite) {
  const std::string code = folder.Write("SFP.bin", CodeImage("SFP"));
  for (const auto& [cycle, exitCode] : {std::pair{"5", kExitOk}, std::pair{"200", kExitFailed}}) {
    SCOPED_TRACE(cycle);
    WriteState("family = SFP\npassword = none\nwrite cycle = " + std::string(cycle) + "\n");
    EXPECT_EQ(Run({"write", code}), exitCode) << lastOutput;
  }
}

// ---- one board, one program

// The module file is its board: while this test process holds it, as the
// window's commands hold a board, a tavrel-cli process is refused it, and
// the holder goes on as if nothing had happened.
TEST_F(SimBoardCliTest, ASecondProgramOnTheModuleFileIsRefusedAndTheFirstGoesOn) {
  ASSERT_EQ(Run({"read", "a0"}), kExitOk) << lastOutput;  // makes the module file
  const std::string code = folder.Write("SFP.bin", CodeImage("SFP"));
  const std::string writeCommand = "--json --board sim:" + simFile + " write " + code;
  std::string error;
  std::unique_ptr<SimBench> first = SimBench::Open(simFile, "SFP", {}, error);
  ASSERT_NE(first, nullptr) << error;
  const std::vector<std::uint8_t> before = FileBytes(simFile);

  std::string out;
  EXPECT_EQ(RunProgram(writeCommand, out), kExitNoBoard) << out;
  const json refused = json::parse(out);
  EXPECT_EQ(refused["error_code"], "board_busy");
  EXPECT_EQ(refused["holder"]["pid"], ::getpid());
  std::ifstream comm("/proc/self/comm");
  std::string ownName;
  std::getline(comm, ownName);
  EXPECT_EQ(refused["holder"]["program"], ownName);
  EXPECT_EQ(FileBytes(simFile), before) << "the refused program changed the module";
  EXPECT_EQ(Run({"read", "a0"}), kExitNoBoard) << "nor can it read";

  // The holder's own work is whole: its change is kept, no other's.
  first->board().module().Poke(kA0, 100, 'Z');
  ASSERT_TRUE(first->Save(error)) << error;
  first.reset();

  const std::string read = folder.File("after.bin");
  ASSERT_EQ(Run({"read", "a0", "-o", read}), kExitOk) << lastOutput;
  EXPECT_EQ(FileBytes(read).at(100), 'Z');
  // Once the holder has ended, the second program has the board.
  out.clear();
  EXPECT_EQ(RunProgram(writeCommand, out), kExitOk) << out;
}

}  // namespace
}  // namespace tavrel::cli
