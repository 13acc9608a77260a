#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/CmisIdentity.h"
#include "platform/cli/ExitCodes.h"
#include "platform/sim/SimulatedModule.h"
#include "support/ModuleImages.h"

namespace tavrel::cli {
namespace {

constexpr std::uint8_t kA0 = 0xA0;

using CmisCliTest = SimCliTest;

// A CMIS code image for the demo module: its lower page as the module
// would show it, but with bytes of its own there (a code file saved from
// another module), and page 00h with a serial number of its own.
std::vector<std::uint8_t> CodeImage(const std::string& serial) {
  const sim::SimulatedModule demo = sim::MakeDemoModule("QSFP-DD");
  std::vector<std::uint8_t> image(demo.Lower(kA0).begin(), demo.Lower(kA0).end());
  const sim::HalfPage page00 = demo.UpperCopy(kA0, 0);
  image.insert(image.end(), page00.begin(), page00.end());
  image[3] = 0x03;   // another module state
  image[14] = 0x7F;  // another temperature
  WriteTextField(image.data(), kCmisSerialNumberField.offset, kCmisSerialNumberField.width, serial);
  RecomputeCmisChecksum(image.data());
  return image;
}

TEST_F(CmisCliTest, ACodeImageIsWrittenToPage00AndTheLowerPageIsLeftToTheModule) {
  const std::vector<std::uint8_t> image = CodeImage("SIM0001");
  const std::string file = folder.Write("SIM0001.bin", image);
  const sim::HalfPage lowerBefore = sim::MakeDemoModule("QSFP-DD").Lower(kA0);

  ASSERT_EQ(Run({"--type", "QSFP-DD", "write", file}), kExitOk) << lastOutput;
  EXPECT_EQ(Run({"verify", file}), kExitOk) << lastOutput;

  const std::string read = folder.File("read.bin");
  ASSERT_EQ(Run({"read", "a0", "-o", read}), kExitOk) << lastOutput;
  const std::vector<std::uint8_t> module = FileBytes(read);
  ASSERT_EQ(module.size(), 256u);
  EXPECT_EQ(std::vector<std::uint8_t>(module.begin() + 128, module.end()),
            std::vector<std::uint8_t>(image.begin() + 128, image.end()));
  EXPECT_EQ(module[3], lowerBefore[3]);
  EXPECT_EQ(module[14], lowerBefore[14]);

  ASSERT_EQ(Run({"status"}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("serial number  SIM0001"), std::string::npos) << lastOutput;
  EXPECT_NE(lastOutput.find("(QSFP-DD)"), std::string::npos) << lastOutput;

  ASSERT_EQ(Run({"decode", "--all", read}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("SIM0001"), std::string::npos);

  ASSERT_EQ(Run({"ddm"}), kExitOk) << lastOutput;
  EXPECT_NE(lastOutput.find("ch4"), std::string::npos) << lastOutput;
}

// Pages 01h and 02h of a longer image go out only when asked for.
TEST_F(CmisCliTest, PagesAfterPage00AreWrittenOnlyWhenAsked) {
  std::vector<std::uint8_t> image = CodeImage("SIM0003");
  for (int i = 0; i < 256; ++i) image.push_back(static_cast<std::uint8_t>(i * 3 + 7));
  const std::string file = folder.Write("SIM0003.bin", image);
  const std::vector<std::uint8_t> page01(image.begin() + 256, image.begin() + 384);
  const std::vector<std::uint8_t> page02(image.begin() + 384, image.end());
  const std::string read = folder.File("page.bin");
  const auto page = [&](const char* number) {
    // The same file each time: an output file is replaced only when asked.
    EXPECT_EQ(Run({"read", "a0", "--page", number, "-o", read, "--force"}), kExitOk) << lastOutput;
    return FileBytes(read);
  };

  ASSERT_EQ(Run({"--type", "QSFP-DD", "write", file}), kExitOk) << lastOutput;
  EXPECT_NE(page("1"), page01);
  EXPECT_EQ(Run({"verify", "--cmis-pages", file}), kExitFailed) << lastOutput;

  // Another serial number: the first one is in the record already.
  std::vector<std::uint8_t> next = image;
  WriteTextField(next.data(), kCmisSerialNumberField.offset, kCmisSerialNumberField.width,
                 "SIM0004");
  RecomputeCmisChecksum(next.data());
  const std::string nextFile = folder.Write("SIM0004.bin", next);
  ASSERT_EQ(Run({"write", "--cmis-pages", nextFile}), kExitOk) << lastOutput;
  EXPECT_EQ(page("1"), page01);
  EXPECT_EQ(page("2"), page02);
  EXPECT_EQ(Run({"verify", "--cmis-pages", nextFile}), kExitOk) << lastOutput;
}

TEST_F(CmisCliTest, SaveReadsTheLowerPageAndPage00) {
  ASSERT_EQ(Run({"--type", "OSFP", "status"}), kExitOk) << lastOutput;
  const std::string saved = folder.File("saved.bin");
  ASSERT_EQ(Run({"save", saved}), kExitOk) << lastOutput;
  const std::vector<std::uint8_t> bytes = FileBytes(saved);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 0x19);
  EXPECT_EQ(bytes[kCmisChecksumOffset], CmisChecksum(bytes.data()));
}

// The rows of the fault matrix that a command line meets before any byte
// goes out: a file whose page 00h sum is wrong, a file of another family.
TEST_F(CmisCliTest, AFileThatIsNoSoundCmisImageIsNotWritten) {
  std::vector<std::uint8_t> badSum = CodeImage("SIM0002");
  badSum[kCmisVendorPnField.offset] ^= 0x01;
  const std::string bad = folder.Write("bad.bin", badSum);
  ASSERT_EQ(Run({"--type", "QSFP-DD", "status"}), kExitOk) << lastOutput;
  const std::vector<std::uint8_t> before = FileBytes(simFile);
  EXPECT_EQ(Run({"write", bad}), kExitFailed) << lastOutput;
  EXPECT_EQ(FileBytes(simFile), before);
}

// The four shared dumps decode whole from their hex text.
TEST_F(CmisCliTest, TheSharedDumpsDecodeFromTheirHexText) {
  for (const char* name :
       {"qsfpdd-amphenol-ndyyyf-0001.hex", "qsfpdd-innolight-t-dp4cnh-n00.hex",
        "qsfpdd-cig-trd5h20enf-lf000.hex", "qsfpdd-juniper-1w1-740-079871.hex"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TAVREL_TESTDATA_DIR) + "/modules/" + name;
    const CliRun run = CliTest::Run({"decode", "--all", path});
    EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
    EXPECT_NE(run.out.find("Page 00h checksum"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrel::cli
