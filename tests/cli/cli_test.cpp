/*
 * Checks the command line's exit codes, its JSON and text output and the files it leaves behind.
 * Every test but the last calls the command line inside the test process through the fixture's
 * Run, which collects fresh output on each call but shares the test's configuration, folder and
 * clock. Runs with --board sim:FILE keep the module's memory in that file, so what one run writes
 * a later run can read back. Runs without the option meet an unplugged bus, which the no-board
 * cases depend on. The last test starts the built program as a process of its own.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/IdentityBlock.h"
#include "platform/cli/CliApp.h"
#include "platform/sim/ModuleStateFile.h"
#include "platform/sim/SimulatedBoard.h"
#include "support/CodeFiles.h"
#include "support/FakeClock.h"
#include "support/ModuleImages.h"

namespace tavrel::cli {
namespace {

using nlohmann::json;
using testing::CodeFileIdentity;
using testing::MakeCodeFile;
using testing::ModuleImage;
using testing::Slice;
using testing::TempFolder;

// ---- decode

struct DecodeCase {
  const char* fixture;
  std::size_t from;  // the identity block's place in the fixture
  // Also the length the report must state: 256 for a whole A0h, 128 for a single half page.
  std::size_t size;
  const char* type;
  const char* vendorName;
  const char* vendorPn;
  const char* serialNumber;
  // Compared as text, so the two decimals are part of the expected result.
  const char* wavelength;
};

TEST_F(CliTest, DecodesTheIdentityOfRealModulesInTextAndJson) {
  const DecodeCase cases[] = {
      {"sfp-flexoptix-a0a2.hex", 0, 256, "SFP", "FLEXOPTIX", "P.B1696.10.DA", "F79B5KH", "1330.00"},
      {"sfp-oem-lr-a0a2.hex", 0, 256, "SFP", "OEM", "SFP-10GB-LR", "YAOY1060", "1310.00"},
      {"sfp-finisar-a0low.hex", 0, 128, "SFP", "FINISAR CORP.", "FTRJ8519P1BNL-J2", "P8N1UF0",
       "850.00"},
      {"qsfp28-fs-lower-upper00-03.hex", 128, 128, "QSFP", "FS", "QSFP28-IR4-100G", "C1812155461",
       "1302.35"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::vector<std::uint8_t> image = ModuleImage(c.fixture);
    // decode expects the file to begin at the identity block. For the QSFP fixture the slice skips
    // the 128 lower bytes and keeps bytes 128 to 255.
    const auto block = Slice(image, c.from, c.size);
    const std::string path = folder.Write("decoded.bin", {block.begin(), block.end()});

    // This variable hides the nlohmann type of the same name for the rest of the loop body, which
    // is why the document below is declared with `auto`.
    const CliRun json = Run({"--type", c.type, "decode", path, "--json"});
    EXPECT_EQ(json.code, kExitOk) << json.err;
    const auto document = json.Document();
    EXPECT_EQ(document["ok"], true);
    EXPECT_EQ(document["length"], c.size);
    EXPECT_EQ(document["checksums"]["cc_base"]["ok"], true);
    EXPECT_EQ(document["checksums"]["cc_ext"]["ok"], true);
    EXPECT_EQ(document["identity"]["vendor_name"], c.vendorName);
    EXPECT_EQ(document["identity"]["vendor_pn"], c.vendorPn);
    EXPECT_EQ(document["identity"]["serial_number"], c.serialNumber);
    EXPECT_EQ(document["identity"]["wavelength"], c.wavelength);

    const CliRun text = Run({"--type", c.type, "decode", path});
    EXPECT_EQ(text.code, kExitOk);
    // The two spaces after the label are part of the match, so a change to the column layout of
    // the text report shows up here.
    EXPECT_NE(text.out.find(std::string("serial number  ") + c.serialNumber), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("CC_BASE (byte 63)"), std::string::npos);
  }
}

TEST_F(CliTest, AnImageWithAWrongChecksumFailsWithTheWindowsTextAndNoFields) {
  const std::vector<std::uint8_t> image = ModuleImage(testing::kBadCcBaseSfp);
  const auto a0 = Slice(image, 0, 256);
  const std::string path = folder.Write("bad.bin", {a0.begin(), a0.end()});

  const CliRun run = Run({"decode", path, "--json"});
  EXPECT_EQ(run.code, kExitFailed);
  const json document = run.Document();
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["status"], "CC_BASE(0x3F) 错误");
  // The stored value is reported as it stands in byte 63, the 0x3F of the status text. The two
  // checksums are judged separately: a wrong CC_BASE leaves CC_EXT marked as correct.
  EXPECT_EQ(document["checksums"]["cc_base"]["stored"], image[63]);
  EXPECT_EQ(document["checksums"]["cc_base"]["ok"], false);
  EXPECT_EQ(document["checksums"]["cc_ext"]["ok"], true);
  EXPECT_TRUE(document["identity"].is_null());
}

// ---- the simulated board: read, write, save across runs

TEST_F(CliTest, ASimulatedModuleIsCreatedFromTheDemoAndKeptInItsFile) {
  // With a file already in place the run would load that module instead of creating one from the
  // demo.
  ASSERT_FALSE(std::filesystem::exists(simFile));
  const CliRun first = Run({"--board", Sim(), "--type", "XFP", "read", "a0", "--json"});
  ASSERT_EQ(first.code, kExitOk) << first.err;
  const json document = first.Document();
  EXPECT_EQ(document["status"], "A0读出成功");
  EXPECT_EQ(document["device"], "A0");
  EXPECT_EQ(document["page"], 1);  // the XFP identity page
  // The XFP identity fills the upper half of the address space, so the report covers bytes 128 to
  // 255 and does not start at 0.
  EXPECT_EQ(document["offset"], 128);
  EXPECT_EQ(document["length"], 128);
  EXPECT_EQ(document["identity"]["vendor_name"], "TAVREL DEMO");
  ASSERT_TRUE(std::filesystem::exists(simFile));

  // The next run takes the module type from the file.
  const CliRun again = Run({"--board", Sim(), "read", "a0", "--json"});
  EXPECT_EQ(again.Document()["hex"], document["hex"]);
  EXPECT_EQ(again.Document()["page"], 1);
}

TEST_F(CliTest, WriteReadAndSaveRoundTripARealModuleImage) {
  // A 384-byte code file: A0h of a real module, then its A2h high part.
  const std::vector<std::uint8_t> image = ModuleImage(testing::kFlexoptixSfp);
  // The second copy below reads image bytes 384 to 511, so a shorter fixture would be read past
  // its end.
  ASSERT_GE(image.size(), 512u);
  std::vector<std::uint8_t> code(384);
  std::copy_n(image.begin(), 256, code.begin());
  // The image holds A0h in bytes 0 to 255 and A2h in 256 to 511. Image byte 384 is therefore A2h
  // byte 128, and it lands at byte 256 of the code file.
  std::copy_n(image.begin() + 384, 128, code.begin() + 256);
  const std::string file = CodeFile("F79B5KH.bin", code);

  const CliRun write = Run({"--board", Sim(), "write", file, "--json"});
  ASSERT_EQ(write.code, kExitOk) << write.out << write.err;
  const json written = write.Document();
  // Only the start of the status is compared, because the elapsed time that follows differs from
  // run to run.
  EXPECT_TRUE(written["status"].get<std::string>().starts_with("写 码 成 功! 用时 "))
      << written["status"];
  EXPECT_EQ(written["serial_number"], "F79B5KH");

  const CliRun read = Run({"--board", Sim(), "read", "a0", "--json"});
  ASSERT_EQ(read.code, kExitOk);
  // This covers the first 256 of the 384 bytes written. The A2h part is checked by the save below.
  EXPECT_EQ(read.Document()["hex"], Hex({code.data(), 256}));

  const std::string saved = folder.File("saved.bin");
  const CliRun save = Run({"--board", Sim(), "save", saved});
  ASSERT_EQ(save.code, kExitOk) << save.err;
  // Save puts A0h and the A2h high part back into the 384-byte layout, so the result must equal
  // the code file that was written.
  EXPECT_EQ(FileBytes(saved), code);

  // A second save does not replace the file unasked.
  EXPECT_EQ(Run({"--board", Sim(), "save", saved}).code, kExitFailed);
  EXPECT_EQ(Run({"--board", Sim(), "save", saved, "--force"}).code, kExitOk);

  const std::string raw = folder.File("a0.raw");
  EXPECT_EQ(Run({"--board", Sim(), "read", "a0", "-o", raw}).code, kExitOk);
  // With -o the file receives the 256 raw bytes, not their hex text.
  EXPECT_EQ(FileBytes(raw), std::vector<std::uint8_t>(code.begin(), code.begin() + 256));
}

// The window's image has been through the identity boxes after a read: NUL
// padding turned into spaces, checksums recomputed. The command line reports
// the module's bytes as read.
TEST_F(CliTest, ReadA0ReportsTheModulesBytesNotTheRewrittenImage) {
  sim::ModuleState state = sim::DemoModuleState("SFP", {0, 0, 0, 0});
  // A reference, not a copy: the edits below change `state` itself, which is then written to the
  // file and used for the expected bytes.
  sim::HalfPage& lower = state.module.Lower(0xA0);
  const std::string vendor = "ACME";
  // The vendor name takes 16 bytes from byte 20. Clearing them first leaves twelve NUL bytes after
  // "ACME", the padding that must come back unchanged in the hex while the decoded name ends at
  // the "E".
  std::fill_n(lower.begin() + 20, 16, std::uint8_t{0});
  std::copy(vendor.begin(), vendor.end(), lower.begin() + 20);
  // The name lies in the range CC_BASE covers, so the stored sum has to follow the edit. The new
  // sums are part of the bytes expected below.
  lower[kCcBaseOffset] = CcBase(lower.data());
  lower[kCcExtOffset] = CcExt(lower.data());
  std::ofstream(simFile) << sim::ModuleStateText(state);
  const auto a0 = state.module.Snapshot(0xA0);

  const CliRun read = Run({"--board", Sim(), "read", "a0", "--json"});
  ASSERT_EQ(read.code, kExitOk) << read.err;
  EXPECT_EQ(read.Document()["hex"], Hex(a0));
  EXPECT_EQ(read.Document()["identity"]["vendor_name"], "ACME");
}

TEST_F(CliTest, ALockedModuleKeepsItsMemoryAgainstAWrongPassword) {
  // The module's password is not the configuration's default (00000000).
  const sim::ModuleState locked = sim::DemoModuleState("SFP", {0x12, 0x34, 0x56, 0x78});
  const std::string state = sim::ModuleStateText(locked);
  std::ofstream(simFile) << state;
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));

  const CliRun write = Run({"--board", Sim(), "write", file, "--json"});
  EXPECT_EQ(write.code, kExitFailed);
  const json document = write.Document();
  EXPECT_EQ(document["ok"], false);
  // The exact failure text is left open; it must only be present and must not be the success text.
  EXPECT_FALSE(document["status"].get<std::string>().starts_with("写 码 成 功!"));
  EXPECT_FALSE(document["status"].get<std::string>().empty());

  const CliRun read = Run({"--board", Sim(), "read", "a0", "--json"});
  // Reading works without the right password, so this read can show that SN0001 did not reach the
  // module.
  EXPECT_EQ(read.Document()["identity"]["serial_number"], "TVD24050001");  // the demo's own

  // With the module's password in the configuration the same file goes in.
  config.defaultPassword = {"12", "34", "56", "78"};
  // The four strings are hex digits and match the state's bytes 0x12, 0x34, 0x56 and 0x78. Run
  // passes the configuration along each time, so the new password applies from the next run on.
  EXPECT_EQ(Run({"--board", Sim(), "write", file}).code, kExitOk);
  EXPECT_EQ(Run({"--board", Sim(), "read", "a0", "--json"}).Document()["identity"]["serial_number"],
            "SN0001");
}

TEST_F(CliTest, DiagnosticsOnceAndWatched) {
  const CliRun once = Run({"--board", Sim(), "--type", "QSFP", "ddm", "--json"});
  ASSERT_EQ(once.code, kExitOk) << once.err;
  const json document = once.Document();
  EXPECT_TRUE(document["temperature_c"].is_number());
  EXPECT_EQ(document["channels"].size(), 4u);

  // Each reading of a watch carries its own UTC time.
  const CliRun watched = Run({"--board", Sim(), "ddm", "--watch", "--count", "2", "--json"});
  EXPECT_EQ(watched.code, kExitOk);
  // --count 2 ends the watch after two readings. Each one is a JSON document on a line of its own,
  // which Documents() relies on when it splits the output.
  const std::vector<json> readings = watched.Documents();
  ASSERT_EQ(readings.size(), 2u);
  for (const json& reading : readings) {
    const std::string time = reading["time"].get<std::string>();
    // Ten characters of date, the T, twelve of time with milliseconds and the Z make 24.
    EXPECT_EQ(time.size(), 24u) << time;  // 2026-01-02T03:04:05.678Z
    EXPECT_EQ(time.back(), 'Z');
  }

  // "HP" has no diagnostics to read: nothing is reported as read.
  const CliRun hp = Run({"--board", Sim(), "--type", "HP", "ddm", "--json"});
  EXPECT_EQ(hp.code, kExitFailed);
  // A failed run still prints one JSON document, and the reason is in a field that scripts can
  // compare without reading the status text.
  EXPECT_EQ(hp.Document()["ok"], false);
  EXPECT_EQ(hp.Document()["error_code"], "unsupported_type");
}

// ---- merge and split with folders as arguments

TEST_F(CliTest, SplitAndMergeWorkOnFolders) {
  std::vector<std::uint8_t> file = MakeCodeFile(384, CodeFileIdentity{.serialNumber = "SN7"});
  const char kPart[] = "PARTNAME";
  // Copies the eight letters without the array's closing NUL. They open the A2h high part at byte
  // 256, and split names its output file after them.
  std::copy(kPart, kPart + 8, file.begin() + 256);
  // Zeros from byte 264 on keep leftover bytes of the generated file out of the part's name.
  std::fill(file.begin() + 264, file.end(), 0);
  CodeFile("SN7.bin", file);
  const std::string source = folder.File("sn");
  const std::string parts = folder.File("parts");

  const CliRun split = Run({"split", source, parts, "--json"});
  ASSERT_EQ(split.code, kExitOk) << split.err;
  EXPECT_EQ(split.Document()["written"], 1);
  const std::string part = parts + "/PARTNAME.bin";
  // The part is what remains of the 384 bytes after the 256 of A0h.
  ASSERT_EQ(FileBytes(part).size(), 128u);

  const std::string merged = folder.File("merged");
  const CliRun merge = Run({"merge", source, merged, "--a2-high", part, "--json"});
  ASSERT_EQ(merge.code, kExitOk) << merge.err;
  // The high part was cut from this same file, so merging it back has to give the original byte
  // for byte.
  EXPECT_EQ(FileBytes(merged + "/SN7.bin"), file);

  EXPECT_EQ(Run({"merge", source, merged}).code, kExitUsage);  // no high part given
  // A source folder that does not exist is a failed run, not a usage error: the arguments
  // themselves are well formed.
  EXPECT_EQ(Run({"split", folder.File("none"), parts}).code, kExitFailed);
}

// ---- exit codes

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--type", "sfp", "boards"},  // types are exact, letter case included
      {"read", "a3"},
      {"read"},
      {"--board", "usb:1", "read", "a0"},
      {"write", "module.txt"},
      {"ddm", "--watch", "--count", "0"},
  };
  for (const auto& args : cases) {
    // The joined arguments serve only to name the failing case in the test's messages.
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(args).code, kExitUsage);
  }
  // The second line is not a "key = value" pair. A state file that cannot be parsed counts as a
  // wrong --board argument, so the code is that of a usage error and not of a failed read.
  std::ofstream(simFile) << "family = SFP\nthis is no module\n";
  EXPECT_EQ(Run({"--board", Sim(), "read", "a0"}).code, kExitUsage);
}

TEST_F(CliTest, CommandsThatNeedABoardExitWithThreeWithoutOne) {
  // The code file is valid, so the write case can only be stopped by the missing board.
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));
  const std::vector<std::vector<std::string>> cases = {
      {"boards"}, {"read", "a0"}, {"read", "a2"}, {"write", file}, {"save", folder.File("x.bin")},
      {"ddm"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, kExitNoBoard) << run.err;
  }
  // A board that is there but closed to this user: its fix is named.
  realBoards = {{"/dev/hidraw7", 0x10C4, 0x8468, "Maker", "Board", "", false}};
  const CliRun denied = Run({"boards"});
  // A closed board gives the same exit code as no board at all. The board list with its
  // "permission denied" goes to standard output, the advice to standard error.
  EXPECT_EQ(denied.code, kExitNoBoard);
  EXPECT_NE(denied.out.find("permission denied"), std::string::npos);
  EXPECT_NE(denied.err.find("70-tavrel.rules"), std::string::npos);
}

TEST_F(CliTest, FailuresExitWithOne) {
  EXPECT_EQ(Run({"decode", folder.File("missing.bin")}).code, kExitFailed);
  // 100 bytes are fewer than the 128 of a single identity half page.
  EXPECT_EQ(Run({"decode", folder.Write("short.bin", std::vector<std::uint8_t>(100, 1))}).code,
            kExitFailed);
  EXPECT_EQ(Run({"--board", Sim(), "write", folder.File("sn/missing.bin")}).code, kExitFailed);
  // A file whose checksums are wrong is not written.
  std::vector<std::uint8_t> broken = MakeCodeFile(256);
  // Byte 63 holds CC_BASE. Flipping all its bits changes it whatever its value was, so the sum is
  // sure to be wrong.
  broken[63] ^= 0xFF;
  EXPECT_EQ(Run({"--board", Sim(), "write", CodeFile("BROKEN.bin", broken)}).code, kExitFailed);
  config.recordDatabase = "none";
  EXPECT_EQ(Run({"record"}).code, kExitFailed);  // the record turned off
}

// ---- the program itself

TEST_F(CliTest, TheInstalledProgramRunsOnASimulatedBoard) {
  std::string out;
  // The separate process shares only the module file with the test; the fixture's configuration
  // and clock do not reach it. RunProgram gives -1 when the program does not exit normally, so a
  // crash cannot pass for one of the expected codes.
  EXPECT_EQ(RunProgram("--board sim:" + simFile + " read a0 --json", out), kExitOk);
  EXPECT_EQ(json::parse(out)["status"], "A0读出成功");
  std::string usage;
  // No --board is given, yet the code is that of a usage error and not of a missing board: the
  // wrong argument decides.
  EXPECT_EQ(RunProgram("read a9", usage), kExitUsage);
}

}  // namespace
}  // namespace tavrel::cli
