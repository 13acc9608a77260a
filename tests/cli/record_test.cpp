#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/CliApp.h"
#include "platform/record/SqliteRecorder.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/CodeFiles.h"

namespace tavrel {
namespace {

using nlohmann::json;
using testing::CodeFileIdentity;
using testing::MakeCodeFile;
using testing::TempFolder;

TEST(SqliteRecorderTest, KeepsRowsAndCountsOnlyPassedWritesOfASerialNumber) {
  TempFolder folder;
  const std::string database = folder.File("record.sqlite");
  {
    SqliteRecorder record(database);
    ASSERT_EQ(record.Problem(), "");
    EXPECT_EQ(record.TimesWritten("SN1"), 0);
    EXPECT_TRUE(record.Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, true, ""));
    EXPECT_TRUE(record.Add({"SFP", "/sn/SN1.bin", "SN1", "PN-1"}, false, "A0 write err!"));
    EXPECT_TRUE(record.Add({"QSFP", "", "SN2", "PN-2"}, true, ""));
    EXPECT_EQ(record.TimesWritten("SN1"), 1);
  }
  // Another program opens the same file later and sees every row.
  SqliteRecorder reader(database, SqliteRecorder::Access::ReadOnly);
  const auto rows = reader.Rows();
  ASSERT_TRUE(rows.has_value()) << reader.Problem();
  ASSERT_EQ(rows->size(), 3u);
  const RecordRow& failed = (*rows)[1];
  EXPECT_EQ(failed.module.serialNumber, "SN1");
  EXPECT_EQ(failed.module.codeFile, "/sn/SN1.bin");
  EXPECT_FALSE(failed.passed);
  EXPECT_EQ(failed.failure, "A0 write err!");
  EXPECT_FALSE(failed.host.empty());
  EXPECT_EQ(failed.time.size(), 20u);  // 2026-01-02T03:04:05Z
  EXPECT_EQ((*rows)[2].module.moduleType, "QSFP");
}

TEST(SqliteRecorderTest, ADatabaseThatCannotBeOpenedSaysWhyAndRecordsNothing) {
  TempFolder folder;
  const std::string database = folder.File("missing-folder/record.sqlite");
  SqliteRecorder record(database);
  EXPECT_NE(record.Problem().find(database), std::string::npos);
  EXPECT_EQ(record.TimesWritten("SN1"), std::nullopt);
  EXPECT_FALSE(record.Add({"SFP", "", "SN1", ""}, true, ""));

  // A file that is no database is not taken for one either.
  const std::string text = folder.Write("notes.txt", {'h', 'e', 'l', 'l', 'o'});
  SqliteRecorder notes(text, SqliteRecorder::Access::ReadOnly);
  EXPECT_FALSE(notes.Rows().has_value());
  EXPECT_FALSE(notes.Problem().empty());
}

// The record as tavrel-cli write keeps it, on a simulated board.
class CliRecordTest : public ::testing::Test {
 protected:
  struct Run {
    int code;
    std::string out;
    std::string err;
  };

  Run Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "tavrel-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    cli::CliPlatform platform{
        .config = config, .out = out, .err = err, .openDevice = {}, .listBoards = {}};
    const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), platform);
    return {code, out.str(), err.str()};
  }

  std::string CodeFile(const std::string& serial) {
    std::filesystem::create_directories(folder.path() / "sn");
    return folder.Write(
        "sn/" + serial + ".bin",
        MakeCodeFile(256, CodeFileIdentity{.partNumber = "PN-9", .serialNumber = serial}));
  }

  TempFolder folder;
  std::string sim = "sim:" + folder.File("module.sim");
  AppConfig config;
};

TEST_F(CliRecordTest, EveryWriteAddsARowAndARepeatedSerialIsWarnedOf) {
  config.recordDatabase = folder.File("record.sqlite");
  const std::string file = CodeFile("SN42");

  const Run first = Cli({"--board", sim, "write", file});
  ASSERT_EQ(first.code, cli::kExitOk) << first.err;
  EXPECT_EQ(first.err.find("SN重复"), std::string::npos);

  // The same serial number again: the write still goes ahead, with a warning.
  const Run second = Cli({"--board", sim, "write", file, "--json"});
  EXPECT_EQ(second.code, cli::kExitOk);
  const json lines = json::parse(second.out)["status_lines"];
  EXPECT_NE(std::find(lines.begin(), lines.end(), RepeatedSerialText("SN42", 1)), lines.end())
      << second.out;
  EXPECT_TRUE(
      json::parse(second.out)["status"].get<std::string>().starts_with("写 码 成 功! 用时 "));

  // A module that refuses the write: a failed row with the failing step.
  const sim::ModuleState locked = sim::DemoModuleState("SFP", {1, 2, 3, 4});
  const std::string lockedSim = folder.Write("locked.sim", [&] {
    const std::string text = sim::ModuleStateText(locked);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }());
  EXPECT_EQ(Cli({"--board", "sim:" + lockedSim, "write", file}).code, cli::kExitFailed);

  const Run listed = Cli({"record", "--json"});
  ASSERT_EQ(listed.code, cli::kExitOk) << listed.err;
  const json rows = json::parse(listed.out)["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["serial_number"], "SN42");
  EXPECT_EQ(rows[0]["vendor_pn"], "PN-9");
  EXPECT_EQ(rows[0]["code_file"], file);
  EXPECT_EQ(rows[0]["result"], "pass");
  EXPECT_EQ(rows[2]["result"], "fail");
  EXPECT_FALSE(rows[2]["failure"].get<std::string>().empty());

  const Run csv = Cli({"record", "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "id,time,host,module_type,code_file,serial_number,vendor_pn,result,failure");
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
}

TEST_F(CliRecordTest, ARecordThatCannotBeOpenedIsReportedAndTheModuleIsStillWritten) {
  config.recordDatabase = folder.File("no-such-folder/record.sqlite");
  const std::string file = CodeFile("SN5");
  const Run write = Cli({"--board", sim, "write", file, "--json"});
  // Written and read back, but without its row: not the exit of a recorded write.
  EXPECT_EQ(write.code, cli::kExitNotRecorded);
  const json document = json::parse(write.out);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["error_code"], "not_recorded");
  EXPECT_EQ(document["written"], true);
  EXPECT_EQ(document["recorded"], false);
  const std::string messages = document["messages"].dump();
  EXPECT_NE(messages.find("生产记录不可用"), std::string::npos) << messages;
  EXPECT_NE(messages.find("no-such-folder"), std::string::npos);
  EXPECT_EQ(Cli({"--board", sim, "verify", file}).code, cli::kExitOk);  // the module holds it
  EXPECT_EQ(Cli({"record"}).code, cli::kExitFailed);

  // A write with its row stored says so.
  config.recordDatabase = folder.File("record.sqlite");
  const Run recorded = Cli({"--board", sim, "write", file, "--json"});
  EXPECT_EQ(recorded.code, cli::kExitOk);
  EXPECT_EQ(json::parse(recorded.out)["recorded"], true);
}

}  // namespace
}  // namespace tavrel
