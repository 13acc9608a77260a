// A code file is written, compared or passed over whole or not at all: a
// file cut short (or grown) is no code image, whatever size class its length
// falls into, and every command says so with its length.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "support/CodeFiles.h"

namespace tavrel::cli {
namespace {

using testing::CodeFileIdentity;
using testing::MakeCodeFile;

class CodeFileLengthTest : public CliTest {
 protected:
  // The module as the simulated board keeps it, created on first use.
  std::string ModuleState() {
    std::ifstream file(simFile);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

struct LengthCase {
  const char* label;
  const char* type;
  int bytes;
};

// Lengths of no code image for the type: each falls into a size class that
// would write part of the file as if it were all (383 into 384's, 300 into
// 256's), is too short, or is a size CMIS does not have.
const LengthCase kBadLengths[] = {
    {"SfpA2hHighPartCutShort", "SFP", 383},  {"SfpBetweenSizes", "SFP", 300},
    {"SfpFullImageCutShort", "SFP", 511},    {"SfpShorterThanAnIdentity", "SFP", 100},
    {"QsfpBetweenSizes", "QSFP", 200},       {"CmisWithoutItsPage00h", "QSFP-DD", 128},
    {"CmisPage01hCutShort", "QSFP-DD", 300},
};

TEST_F(CodeFileLengthTest, WriteAndVerifyRefuseAFileOfNoCodeImagesLengthNamingIt) {
  for (const LengthCase& c : kBadLengths) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(simFile);
    ASSERT_EQ(Run({"--board", Sim(), "--type", c.type, "status"}).code, kExitOk);
    const std::string before = ModuleState();
    const std::string file = CodeFile(std::string(c.label) + ".bin", MakeCodeFile(c.bytes));
    const std::string length = std::to_string(c.bytes);

    for (const char* command : {"write", "verify"}) {
      SCOPED_TRACE(command);
      const CliRun run = Run({"--board", Sim(), "--type", c.type, command, file, "--json"});
      EXPECT_EQ(run.code, kExitFailed) << run.out;
      const json document = run.Document();
      EXPECT_EQ(document["error_code"], "bad_code_file");
      EXPECT_EQ(document["length"], c.bytes);
      EXPECT_NE(document["status"].get<std::string>().find("码文件长度 " + length + " 字节"),
                std::string::npos)
          << document["status"];
      EXPECT_NE(document["error"].get<std::string>().find(length + " bytes"), std::string::npos);
    }
    EXPECT_EQ(ModuleState(), before) << "the module was changed";
  }
}

TEST_F(CodeFileLengthTest, AFileOfGigabytesIsJudgedByItsSizeWithoutTheWindowsLoadText) {
  const std::string file = folder.File("huge.bin");
  std::ofstream(file).close();
  std::filesystem::resize_file(file, std::uintmax_t{1} << 31);  // sparse: no disk used

  for (const char* command : {"write", "verify"}) {
    SCOPED_TRACE(command);
    const CliRun run = Run({"--board", Sim(), command, file, "--json"});
    EXPECT_EQ(run.code, kExitFailed);
    const json document = run.Document();
    EXPECT_EQ(document["error_code"], "bad_code_file");
    EXPECT_EQ(document["length"], std::uintmax_t{1} << 31);
    EXPECT_EQ(run.out.find("载入文件错误"), std::string::npos) << run.out;
  }
}

// Scripts name files as save makes them and as other tools spell them.
TEST_F(CodeFileLengthTest, AnyLetterCaseOfBinAndTheDatOfSaveAreWrittenAndVerified) {
  const std::string saved = folder.File("saved.dat");
  ASSERT_EQ(Run({"--board", Sim(), "save", saved}).code, kExitOk);
  ASSERT_EQ(FileBytes(saved).size(), 384u);
  std::vector<std::string> files = {saved};
  for (const char* name : {"RT.BIN", "Cap.Bin", "odd.bIn", "UPPER.DAT"}) {
    files.push_back(CodeFile(name, MakeCodeFile(384, CodeFileIdentity{.serialNumber = name})));
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const CliRun write = Run({"--board", Sim(), "write", file, "--json"});
    EXPECT_EQ(write.code, kExitOk) << write.out;
    const CliRun verify = Run({"--board", Sim(), "verify", file, "--json"});
    EXPECT_EQ(verify.code, kExitOk) << verify.out;
  }
  for (const char* command : {"write", "verify"}) {
    const CliRun run = Run({"--board", Sim(), command, CodeFile("x.hex", MakeCodeFile(256))});
    EXPECT_EQ(run.code, kExitUsage) << command;
    EXPECT_NE(run.err.find(".bin or .dat"), std::string::npos) << run.err;
  }
}

TEST_F(CodeFileLengthTest, WriteNextPassesOverACutShortFileAndNeverWritesIt) {
  CodeFile("SN1.bin", MakeCodeFile(383, CodeFileIdentity{.serialNumber = "SN1"}));
  CodeFile("SN2.bin", MakeCodeFile(384, CodeFileIdentity{.serialNumber = "SN2"}));
  const std::string sn = folder.File("sn");

  const CliRun first = Run({"--board", Sim(), "write", "--next", sn, "--json"});
  ASSERT_EQ(first.code, kExitOk) << first.out;
  const json written = first.Document();
  EXPECT_EQ(written["serial_number"], "SN2");
  EXPECT_EQ(written["skipped"],
            json::parse(R"([{"serial_number":"SN1","reason":"bad_code_file","length":383}])"));
  EXPECT_NE(written["status"].get<std::string>().find("SN1: 码文件长度 383 字节"),
            std::string::npos)
      << written["status"];

  // SN1 stays unwritten: the folder is used up, not started on SN1.
  const CliRun second = Run({"--board", Sim(), "write", "--next", sn, "--json"});
  EXPECT_EQ(second.code, kExitFolderUsedUp) << second.out;
  EXPECT_EQ(Run({"--board", Sim(), "read", "a0", "--json"}).Document()["identity"]["serial_number"],
            "SN2");
}

// A folder of one cut-short file has nothing to pass over to: the write
// fails with the file's length, and the module keeps its bytes.
TEST_F(CodeFileLengthTest, WriteNextOfOneCutShortFileFailsWithItsLength) {
  CodeFile("SN1.bin", MakeCodeFile(383, CodeFileIdentity{.serialNumber = "SN1"}));
  ASSERT_EQ(Run({"--board", Sim(), "status"}).code, kExitOk);
  const std::string before = ModuleState();

  const CliRun run = Run({"--board", Sim(), "write", "--next", folder.File("sn"), "--json"});
  EXPECT_EQ(run.code, kExitFailed) << run.out;
  const json document = run.Document();
  EXPECT_EQ(document["error_code"], "bad_code_file");
  EXPECT_NE(document["status"].get<std::string>().find("383"), std::string::npos);
  EXPECT_EQ(ModuleState(), before);
}

}  // namespace
}  // namespace tavrel::cli
