// The contract that scripts rely on: every document's fields and their JSON
// types, error codes with their exit codes, and a folder written and checked
// by exit codes and error codes alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "platform/cli/ErrorCodes.h"
#include "platform/sim/ModuleStateFile.h"
#include "support/CodeFiles.h"
#include "support/ModuleImages.h"

namespace tavrel::cli {
namespace {

using testing::CodeFileIdentity;
using testing::MakeCodeFile;
using testing::ModuleImage;
using testing::Slice;

// The error codes the man page lists, each with its exit code.
const std::map<std::string, int>& DocumentedErrorCodes() {
  // Built on the first call and shared afterwards. Callers rely on getting the same map back:
  // ExpectDocumentHead takes an iterator from one call and compares it with end() from another,
  // which a map returned by value would make invalid.
  static const std::map<std::string, int> codes = {
      {"usage", 2},           {"password_file", 2},
      {"no_board", 3},        {"board_denied", 3},
      {"board_busy", 3},      {"no_module", 1},
      {"file_unreadable", 1}, {"file_exists", 1},
      {"file_unwritable", 1}, {"checksum", 1},
      {"bad_code_file", 1},   {"read_failed", 1},
      {"write_failed", 1},    {"page_select_failed", 1},
      {"verify_failed", 1},   {"type_mismatch", 1},
      {"not_writable", 1},    {"unsupported_type", 1},
      {"unsupported", 1},     {"incomplete", 1},
      {"folder_used_up", 5},  {"record_unavailable", 1},
      {"not_recorded", 4},    {"claim_lost", 1},
      {"no_such_claim", 1},   {"bad_config", 1},
      {"failed", 1},
  };
  return codes;
}

// A JSON type as the contract names it.
bool HasType(const json& value, const std::string& type) {
  // The names are the contract's own, not the library's. "number" accepts integers and
  // floating-point values alike, so a field that changes from 20 to 20.0 still passes.
  if (type == "string") return value.is_string();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "null") return value.is_null();
  // A misspelt type in a table row fails the test by name here. Without this it would look like a
  // document with a wrong field.
  ADD_FAILURE() << "no such type in the contract: " << type;
  return false;
}

// "/pointer:type|type": the field and the types it may have.
void ExpectField(const json& document, const std::string& expected) {
  // Split at the last colon: "/channels/0/bias_ma:number" gives the pointer "/channels/0/bias_ma"
  // and the type list "number". The pointer part has to start with a slash, or json_pointer
  // throws.
  const std::size_t colon = expected.rfind(':');
  const json::json_pointer pointer(expected.substr(0, colon));
  // Tested first because at() throws on an absent path. The ASSERT leaves this helper alone, so
  // the caller's loop goes on and reports the other missing fields of the same document too.
  ASSERT_TRUE(document.contains(pointer)) << expected << " missing in " << document.dump();
  const json& value = document.at(pointer);
  std::string types = expected.substr(colon + 1);
  bool matched = false;
  // Walks the alternatives between the bars. For "number|null" the first pass takes "number" (from
  // 0, bar 6), the second starts at 7, finds no further bar, takes "null" and sets from to npos,
  // which ends the loop.
  for (std::size_t from = 0; from != std::string::npos;) {
    const std::size_t bar = types.find('|', from);
    // Once one alternative has matched, the later names are not looked at, so a misspelt one
    // behind it goes unreported for that value.
    matched =
        matched || HasType(value, types.substr(from, bar == std::string::npos ? std::string::npos
                                                                              : bar - from));
    from = bar == std::string::npos ? bar : bar + 1;
  }
  EXPECT_TRUE(matched) << expected << " is " << value.dump();
}

// Checks what documents share whatever the command, then ties the error code to the exit code the
// run really ended with. On success the exit code is left to the caller.
void ExpectDocumentHead(const json& document, int exitCode) {
  for (const char* field : {"/command:string", "/ok:boolean", "/status:string",
                            "/status_lines:array", "/messages:array"}) {
    ExpectField(document, field);
  }
  // A document without "ok" has already been reported by the loop above. Taking it as true here
  // ends the check instead of adding a second failure about its error code.
  if (document.value("ok", true)) {
    EXPECT_FALSE(document.contains("error_code"));
    return;
  }
  ExpectField(document, "/error_code:string");
  // An absent error code becomes the empty string, which is no key of the table, so the ASSERT
  // below stops before the end iterator is dereferenced.
  const auto documented = DocumentedErrorCodes().find(document.value("error_code", ""));
  ASSERT_NE(documented, DocumentedErrorCodes().end()) << document.dump();
  EXPECT_EQ(documented->second, exitCode) << documented->first;
}

// Adds the two kinds of file these tests have to shape themselves: a module state with a chosen
// password, and a password file with exact permission bits.
class CliContractTest : public CliTest {
 protected:
  // Replaces whatever module the simulated board kept, so call it before the first command of a
  // test and not after a write whose result still matters.
  void Lock(const std::array<std::uint8_t, 4>& password, const std::string& type = "SFP") {
    std::ofstream(simFile) << sim::ModuleStateText(sim::DemoModuleState(type, password));
  }

  // Uses one path for every call, so a later password file replaces the earlier one. The mode is
  // set by chmod after the stream has closed, because the mode of a newly created file depends on
  // the umask of whoever runs the tests.
  std::string PasswordFile(const std::string& text, mode_t mode) {
    const std::string path = folder.File("password");
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
};

// One command line with the exit code and the fields its document must have. Fields common to
// documents are left out here, as ExpectDocumentHead checks them.
struct ContractCase {
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> fields;  // "/pointer:type|type"
  // The empty function as default lets the loop call it without a test; calling a std::function
  // that holds nothing would throw.
  std::function<void()> before = [] {};
};

TEST_F(CliContractTest, EveryDocumentHasItsFieldsWithTheirTypesOnSuccessAndFailure) {
  // A real record file, so that the write below has somewhere to leave its row and the later
  // "record" case finds a /rows/0 to check.
  config.recordDatabase = folder.File("record.sqlite");
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));
  const std::string other =
      CodeFile("SN0002.bin", MakeCodeFile(256, CodeFileIdentity{.serialNumber = "SN0002"}));
  std::vector<std::uint8_t> broken = MakeCodeFile(256);
  // Byte 63 holds the checksum of the SFP base fields. Flipping all its bits is sure to change it,
  // so cc_base no longer matches while the fields themselves stay intact.
  broken[63] ^= 0xFF;
  const std::string brokenFile = folder.Write("broken.bin", broken);
  const std::string saved = folder.File("saved.bin");
  std::filesystem::create_directories(folder.path() / "parts");
  // A folder whose second file holds no A2h high part: split stops there.
  std::filesystem::create_directories(folder.path() / "short");
  folder.Write("short/A.bin", MakeCodeFile(384));
  folder.Write("short/B.bin", MakeCodeFile(128));
  const std::string board = Sim();
  const std::string looseFile = PasswordFile("00000000\n", 0644);

  // The order of the rows matters, as they share one module, one record and one folder. The write
  // comes before the matching verify and before "record"; the first save creates saved.bin and the
  // second fails because it exists; verifying the other file finds differences since the module
  // still holds the first. Insert rows that write to the module with this in mind.
  const std::vector<ContractCase> cases = {
      {{"--board", board, "boards"}, kExitOk, {"/boards:array", "/boards/0/access:string"}},
      {{"--board", board, "status"},
       kExitOk,
       {"/board:boolean", "/module_present:boolean", "/identifier:number", "/family:string|null",
        "/module_type:string", "/vendor_name:string", "/vendor_pn:string",
        "/serial_number:string"}},
      {{"--board", board, "write", file},
       kExitOk,
       {"/file:string", "/module_type:string", "/serial_number:string", "/vendor_pn:string",
        "/written:boolean", "/recorded:boolean", "/elapsed_ms:number"}},
      {{"--board", board, "read", "a0"},
       kExitOk,
       {"/area:string", "/module_type:string", "/device:string", "/page:null", "/offset:number",
        "/length:number", "/hex:string", "/identity/serial_number:string",
        "/identity/bit_rate_100mbps:number", "/identity/wavelength_nm:number",
        "/identity/length_km:number"}},
      {{"--board", board, "read", "a2", "--page", "1", "--length", "16"},
       kExitOk,
       {"/device:string", "/page:number", "/offset:number", "/length:number", "/hex:string"}},
      {{"decode", file},
       kExitOk,
       {"/file:string", "/length:number", "/module_type:string", "/identifier:number",
        "/family:string|null", "/checksums/cc_base/ok:boolean", "/identity/vendor_pn:string",
        "/identity/wavelength_nm:number"}},
      {{"decode", "--all", file},
       kExitOk,
       {"/identity/vendor_pn:string", "/decoded:array", "/decoded/0:string", "/fields:array",
        "/fields/0/key:string", "/fields/0/label:string", "/fields/0/text:string",
        "/fields/0/value:number|boolean|string|array|null", "/fields/0/unit:string|null",
        "/fields/0/memory:string", "/fields/0/group:string", "/fields/0/page:number|null",
        "/fields/0/offset:number", "/fields/0/width:number"}},
      {{"--board", board, "read", "a2", "--all"},
       kExitOk,
       {"/area:string", "/module_type:string", "/device:string", "/decoded:array",
        "/fields/0/key:string", "/fields/0/value:number|boolean|string|array|null"}},
      {{"--board", board, "verify", file},
       kExitOk,
       {"/file:string", "/module_type:string", "/regions:array", "/regions/0/device:string",
        "/differences:array"}},
      {{"--board", board, "save", saved},
       kExitOk,
       {"/file:string", "/module_type:string", "/length:number"}},
      {{"--board", board, "ddm"},
       kExitOk,
       {"/module_type:string", "/time:string", "/temperature_c:number", "/vcc_v:number",
        "/channels/0/bias_ma:number", "/channels/0/tx_power_dbm:number|null",
        "/channels/0/tx_power_mw:number|null", "/channels/0/rx_power_dbm:number|null",
        "/channels/0/rx_power_mw:number|null", "/channels/0/below_range:boolean"}},
      {{"record"}, kExitOk, {"/rows:array", "/rows/0/result:string"}},
      // ---- failures keep the command's own fields
      {{"read", "a9"}, kExitUsage, {"/error:string"}},
      {{"--board", board, "--password-file", looseFile, "write", file},
       kExitUsage,
       {"/error:string"}},
      // Without --board: the real board, which is not there.
      {{"read", "a0"}, kExitNoBoard, {"/error:string", "/module_type:string", "/device:string"}},
      {{"status"}, kExitNoBoard, {"/board:boolean", "/module_present:boolean"}},
      {{"--board", board, "write", folder.File("sn/missing.bin")}, kExitFailed, {"/file:string"}},
      {{"--board", board, "write", brokenFile},
       kExitFailed,
       {"/file:string", "/module_type:string"}},
      {{"decode", brokenFile},
       kExitFailed,
       {"/checksums/cc_base/ok:boolean", "/identity:null", "/module_type:string"}},
      {{"decode", brokenFile, "--all"},
       kExitFailed,
       {"/checksums/cc_base/ok:boolean", "/identity:null", "/decoded:array",
        "/fields/0/key:string"}},
      {{"--board", board, "save", saved}, kExitFailed, {"/file:string"}},
      {{"--board", board, "verify", other},
       kExitFailed,
       {"/file:string", "/differences/0/offset:number", "/differences/0/module:number",
        "/differences/0/file:number", "/differences/0/device:string"}},
      {{"--board", board, "--type", "HP", "ddm"}, kExitFailed, {"/module_type:string"}},
      {{"split", folder.File("short"), folder.File("parts")},
       kExitFailed,
       {"/written:number", "/stopped:boolean", "/source:string", "/output:string"}},
      {{"merge", folder.File("short"), folder.File("merged")}, kExitUsage, {"/error:string"}},
  };
  for (const ContractCase& c : cases) {
    std::vector<std::string> args = c.args;
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    c.before();
    // Appended last, after the command's own arguments, which also shows that the option is taken
    // in that position by each command listed.
    args.push_back("--json");
    const CliRun run = Run(args);
    // EXPECT and not ASSERT: with a wrong exit code the fields are still checked, so one run shows
    // the whole difference for this command.
    EXPECT_EQ(run.code, c.exitCode) << run.out << run.err;
    const json document = run.Document();
    ExpectDocumentHead(document, run.code);
    for (const std::string& field : c.fields) ExpectField(document, field);
  }
}

TEST_F(CliContractTest, EachFailureHasItsOwnErrorCode) {
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));
  std::vector<std::uint8_t> broken = MakeCodeFile(256);
  // Byte 95 is the checksum of the extended SFP fields, where the test above breaks the one of the
  // base fields. Decode and write have to refuse this one as well.
  broken[95] ^= 0xFF;
  const std::string brokenFile = CodeFile("BROKEN.bin", broken);
  std::filesystem::create_directories(folder.path() / "short");
  // 128 bytes reach no further than the lower half of A0h, so split finds no A2h high part in the
  // folder's one file and ends as "incomplete".
  folder.Write("short/A.bin", MakeCodeFile(128));
  // No record: `record` has nothing to list, and no write gets as far as one.
  config.recordDatabase = "none";
  struct Case {
    std::vector<std::string> args;
    const char* errorCode;
  };
  // The usage rows include arguments that parse but do not fit the module: offset 200 with length
  // 100 would end at 300, past the 256 bytes of A0h. The first row has no arguments of its own, so
  // it runs with --json alone and shows an empty trace.
  const Case cases[] = {
      {{}, "usage"},
      {{"frobnicate"}, "usage"},
      {{"--type", "sfp", "boards"}, "usage"},
      {{"--board", "usb:1", "read", "a0"}, "usage"},
      {{"write", "module.txt"}, "usage"},
      {{"--write-bytes", "0", "--board", Sim(), "write", file}, "usage"},
      {{"--board", Sim(), "read", "a0", "--offset", "200", "--length", "100"}, "usage"},
      {{"--board", Sim(), "read", "a0", "--page", "1"}, "usage"},  // SFP A0h has no pages
      {{"--board", Sim(), "--type", "QSFP", "read", "a2", "--page", "3"}, "usage"},
      {{"read", "a0"}, "no_board"},
      {{"verify", file}, "no_board"},
      {{"boards"}, "no_board"},
      {{"decode", folder.File("missing.bin")}, "file_unreadable"},
      {{"decode", folder.Write("short.bin", std::vector<std::uint8_t>(100, 1))}, "file_unreadable"},
      {{"decode", brokenFile}, "checksum"},
      {{"decode", "--all", brokenFile}, "checksum"},
      {{"--board", Sim(), "read", "a0", "--all", "--offset", "8"}, "usage"},
      {{"--board", Sim(), "write", brokenFile}, "checksum"},
      {{"--board", Sim(), "verify", folder.File("missing.bin")}, "file_unreadable"},
      {{"split", folder.File("none"), folder.File("parts")}, "file_unreadable"},
      {{"split", folder.File("short"), folder.File("parts")}, "incomplete"},
      {{"record"}, "record_unavailable"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    args.push_back("--json");
    const CliRun run = Run(args);
    const json document = run.Document();
    // With the empty default, a command that succeeds or leaves out its code shows up as a
    // mismatch and does not throw.
    EXPECT_EQ(document.value("error_code", ""), c.errorCode) << run.out;
    // The expected exit code is looked up, not repeated in the rows, so table and program cannot
    // drift apart unnoticed. A row naming a code that is not in the table throws from at() and
    // fails the test.
    EXPECT_EQ(run.code, DocumentedErrorCodes().at(c.errorCode));
  }
}

TEST_F(CliContractTest, ErrorCodesNameTheirExitCodesAndTheCommandsFailureCauses) {
  // Relies on ErrorCode counting up from 0 without gaps to Failed. A code added before Failed is
  // covered by itself; one added after it would be missed. The check runs from the enum to the
  // table, so a table entry without an enumerator is not noticed here.
  for (int code = 0; code <= static_cast<int>(ErrorCode::Failed); ++code) {
    const ErrorCode error = static_cast<ErrorCode>(code);
    const std::string name(ErrorCodeName(error));
    SCOPED_TRACE(name);
    // Stops the test at an undocumented name, since at() on the next line would throw for it.
    ASSERT_TRUE(DocumentedErrorCodes().contains(name));
    EXPECT_EQ(ExitCodeOf(error), DocumentedErrorCodes().at(name));
  }
  const std::pair<FailureCause, const char*> causes[] = {
      {FailureCause::NoBoard, "no_board"},
      {FailureCause::ReadFailed, "read_failed"},
      {FailureCause::WriteFailed, "write_failed"},
      {FailureCause::PageSelectFailed, "page_select_failed"},
      {FailureCause::VerifyFailed, "verify_failed"},
      {FailureCause::TypeMismatch, "type_mismatch"},
      {FailureCause::NotWritable, "not_writable"},
      {FailureCause::FolderUsedUp, "folder_used_up"},
      {FailureCause::RecordUnavailable, "record_unavailable"},
      {FailureCause::ClaimLost, "claim_lost"},
      {FailureCause::NotRecorded, "not_recorded"},
      {FailureCause::BadCodeFile, "bad_code_file"},
      // A command that left no cause gets the caller's own.
      {FailureCause::None, "write_failed"},
  };
  for (const auto& [cause, name] : causes) {
    // WriteFailed is the fallback the caller passes. A cause that is not mapped would therefore
    // come out as "write_failed" and fail its row, except in the row for WriteFailed itself, where
    // the two cannot be told apart.
    EXPECT_EQ(ErrorCodeName(ErrorCodeOf(cause, ErrorCode::WriteFailed)), name);
  }
}

TEST_F(CliContractTest, ParserErrorsPrintTheUsualDocumentUnderJson) {
  // The request for JSON stands alone, after the command, before it, and as --format json, because
  // the parser must notice it even when the rest of the line is wrong. The errors vary too: no
  // command, no area, an unknown area, a count of 0 and a page that is no number.
  const std::vector<std::vector<std::string>> cases = {
      {"--json"},
      {"read", "--json"},
      {"--json", "read", "a3"},
      {"ddm", "--watch", "--count", "0", "--json"},
      {"read", "a0", "--format", "json", "--page", "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, kExitUsage);
    const json document = run.Document();
    EXPECT_EQ(document["ok"], false);
    EXPECT_EQ(document["error_code"], "usage");
    EXPECT_FALSE(document["error"].get<std::string>().empty());
  }
  // The command's name survives a bad operand, so a script can tell which of its calls was
  // refused.
  EXPECT_EQ(Run({"read", "a3", "--json"}).Document()["command"], "read");
}

// A script writes a folder, verifies each module, and tells a verify failure
// from a missing board by exit code and error code alone.
TEST_F(CliContractTest, AScriptOverAFolderBranchesOnCodesAlone) {
  std::vector<std::string> files;
  // The serial number is what sets the three files apart; with equal contents the last check
  // against the first file would find no difference.
  for (const char* serial : {"SN0001", "SN0002", "SN0003"}) {
    files.push_back(CodeFile(std::string(serial) + ".bin",
                             MakeCodeFile(384, CodeFileIdentity{.serialNumber = serial})));
  }
  // The spaces at both ends matter, as the command is appended to this string and not passed as a
  // separate argument.
  const std::string board = " --board sim:" + simFile + " --json ";
  for (const std::string& file : files) {
    std::string out;
    ASSERT_EQ(RunProgram(board + "write " + file, out), kExitOk) << out;
    // json::parse below accepts exactly one document, so the write's output is dropped first.
    out.clear();
    // Has to follow its own write directly, since the next file overwrites the module.
    ASSERT_EQ(RunProgram(board + "verify " + file, out), kExitOk) << out;
    EXPECT_EQ(json::parse(out)["differences"].size(), 0u);
  }
  // The module holds the last file: the first one differs from it.
  std::string out;
  EXPECT_EQ(RunProgram(board + "verify " + files.front(), out), kExitFailed);
  const json mismatch = json::parse(out);
  EXPECT_EQ(mismatch["error_code"], "verify_failed");
  EXPECT_FALSE(mismatch["differences"].empty());

  out.clear();
  // The same file and command, now without the simulated board: exit code 3 and "no_board" where
  // the mismatch above gave 1 and "verify_failed".
  EXPECT_EQ(RunProgram(" --json verify " + files.front(), out), kExitNoBoard);
  EXPECT_EQ(json::parse(out)["error_code"], "no_board");
}

TEST_F(CliContractTest, VerifyListsEveryDifferingByteWithBothValues) {
  std::vector<std::uint8_t> code = MakeCodeFile(384);
  const std::string file = CodeFile("SN0001.bin", code);
  ASSERT_EQ(Run({"--board", Sim(), "write", file}).code, kExitOk);
  // Two bytes changed: one in A0h, one in the A2h high part.
  code[20] ^= 0x01;
  code[300] ^= 0x80;
  const std::string changed = folder.Write("changed.bin", code);

  const CliRun run = Run({"--board", Sim(), "verify", changed, "--json"});
  EXPECT_EQ(run.code, kExitFailed);
  const json differences = run.Document()["differences"];
  // Indexing a const json array past its end is undefined, so a wrong count has to end the test
  // here.
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0]["device"], "A0");
  EXPECT_EQ(differences[0]["offset"], 20);
  // The same XOR undoes the change and gives the byte that was written: if it was 0x54, the file
  // now has 0x55 and the module must report 0x54.
  EXPECT_EQ(differences[0]["module"], code[20] ^ 0x01);
  EXPECT_EQ(differences[0]["file"], code[20]);
  EXPECT_EQ(differences[1]["device"], "A2");
  // The file's third block of 128 bytes starts at 256 and holds the upper half of A2h, which
  // starts at 128. File offset 300 is thus 44 bytes into the block and lies at 172 in the module,
  // while file_offset keeps the 300.
  EXPECT_EQ(differences[1]["offset"], 300 - 256 + 128);
  EXPECT_EQ(differences[1]["file_offset"], 300);
  // The A2h page compared: the one byte 127 selects.
  EXPECT_EQ(differences[1]["page"], 0);

  // The text form names a page for A2h and none for A0h. The values after 0x are left open, as the
  // JSON checks above cover them.
  const CliRun text = Run({"--board", Sim(), "verify", changed});
  EXPECT_NE(text.out.find("A0 offset 20: module 0x"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("A2 page 0 offset 172: module 0x"), std::string::npos) << text.out;
}

TEST_F(CliContractTest, PagedModulesAreVerifiedPageByPage) {
  sim::ModuleState state = sim::DemoModuleState("QSFP", {0, 0, 0, 0});
  // A reference into state, so filling it changes the module that is stored below; a copy would
  // leave the table as it was.
  sim::HalfPage& table2 = state.module.Upper(0xA0, 2);
  // Gives the bytes 1 to 128, each different and none of them 0, so a wrong page or a shifted
  // offset cannot match by chance.
  for (std::size_t i = 0; i < table2.size(); ++i) table2[i] = static_cast<std::uint8_t>(i + 1);
  std::ofstream(simFile) << sim::ModuleStateText(state);
  // A QSFP code file: upper page 0, then Table 2.
  std::vector<std::uint8_t> code(256);
  // The identity page is taken from the demo module itself, so Table 2 and page 0 both match at
  // first and the verify below can succeed.
  const sim::HalfPage identity = state.module.UpperCopy(0xA0, 0);
  std::copy(identity.begin(), identity.end(), code.begin());
  std::copy(table2.begin(), table2.end(), code.begin() + 128);
  const std::string file = CodeFile("QSFP.bin", code);

  // No --type is given: the run has to find the paged layout from the stored module.
  const CliRun run = Run({"--board", Sim(), "verify", file, "--json"});
  EXPECT_EQ(run.code, kExitOk) << run.out;
  const json regions = run.Document()["regions"];
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0]["page"], 0);
  EXPECT_EQ(regions[1]["page"], 2);

  code[128 + 5] ^= 0xFF;
  const CliRun changed = Run({"--board", Sim(), "verify", CodeFile("CHANGED.bin", code), "--json"});
  EXPECT_EQ(changed.code, kExitFailed);
  const json differences = changed.Document()["differences"];
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0]["page"], 2);
  // The second block of the file and the upper half of a page both start at 128, so here the
  // offset in the file and in the module are the same, 133.
  EXPECT_EQ(differences[0]["offset"], 128 + 5);

  const CliRun read = Run({"--board", Sim(), "read", "a2", "--json"});
  EXPECT_EQ(read.Document()["device"], "A0");  // a paged module has no A2h
  EXPECT_EQ(read.Document()["page"], 2);
  EXPECT_EQ(read.Document()["hex"], Hex({table2.data(), table2.size()}));
}

TEST_F(CliContractTest, ReadsARangeInEachFormat) {
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));
  ASSERT_EQ(Run({"--board", Sim(), "write", file}).code, kExitOk);
  // Bytes 20 to 39: the 16 characters of the vendor name and four bytes after it, so the dump has
  // one full row and one short one.
  const std::vector<std::string> vendor = {"--board",  Sim(), "read",     "a0",
                                           "--offset", "20",  "--length", "20"};
  // Puts the shared arguments in front and the format or output option behind them, working on its
  // own copy so that vendor can be used again.
  const auto with = [&vendor](std::vector<std::string> more) {
    more.insert(more.begin(), vendor.begin(), vendor.end());
    return more;
  };
  const std::vector<std::uint8_t> code = MakeCodeFile(256);
  // Addresses are offsets in the module, not in the range: 0x14 is 20, 0x24 is 36 and the closing
  // 0x28 is 40. A full row's hex takes 48 characters and four bytes take 11, so 37 spaces keep the
  // text column in line.
  EXPECT_EQ(Run(vendor).out,
            "00000014  54 41 56 52 45 4c 20 20  20 20 20 20 20 20 20 20  |TAVREL          |\n"
            "00000024  " +
                Hex({code.data() + 36, 1}) + " " + Hex({code.data() + 37, 1}) + " " +
                Hex({code.data() + 38, 1}) + " " + Hex({code.data() + 39, 1}) +
                std::string(37, ' ') + "  |....|\n00000028\n");
  // The hex form ends with a newline, while raw must add nothing: its output is compared as
  // exactly the 20 bytes.
  EXPECT_EQ(Run(with({"--format", "hex"})).out, Hex({code.data() + 20, 20}) + "\n");
  EXPECT_EQ(Run(with({"--format", "raw"})).out, std::string(code.begin() + 20, code.begin() + 40));
  const json document = Run(with({"--format", "json"})).Document();
  EXPECT_EQ(document["offset"], 20);
  EXPECT_EQ(document["length"], 20);
  EXPECT_EQ(document["page"], nullptr);
  const std::string out = folder.File("range.bin");
  // With -o and no format the file receives the bare bytes, not the dump that the same call prints
  // to the terminal.
  EXPECT_EQ(Run(with({"-o", out})).code, kExitOk);
  EXPECT_EQ(FileBytes(out), std::vector<std::uint8_t>(code.begin() + 20, code.begin() + 40));

  // A page of a paged module: its upper half unless told otherwise.
  const CliRun page = Run({"--board", "sim:" + folder.File("qsfp.sim"), "--type", "QSFP", "read",
                           "a0", "--page", "0", "--json"});
  ASSERT_EQ(page.code, kExitOk) << page.out;
  const json paged = page.Document();
  EXPECT_EQ(paged["offset"], 128);
  EXPECT_EQ(paged["length"], 128);
  EXPECT_EQ(paged["hex"].get<std::string>().substr(0, 2), "0d");  // the demo QSFP+ identifier
}

TEST_F(CliContractTest, DecodeTakesTheLayoutFromTheIdentifierByte) {
  const std::vector<std::uint8_t> dump = ModuleImage(testing::kFsQsfp28);
  ASSERT_EQ(dump.size(), 640u);
  // Upper page 0 follows the 128 bytes of lower memory. It starts with an identifier byte of its
  // own, which is why this block alone can be decoded like the whole dump.
  const auto upper0 = Slice(dump, 128, 128);
  const std::string block = folder.Write("qsfp.bin", {upper0.begin(), upper0.end()});
  const std::string whole = folder.Write("qsfp-dump.bin", dump);
  for (const std::string& file : {block, whole}) {
    SCOPED_TRACE(file);
    const CliRun run = Run({"decode", file, "--json"});
    EXPECT_EQ(run.code, kExitOk) << run.out;
    const json document = run.Document();
    EXPECT_EQ(document["module_type"], "QSFP");
    EXPECT_EQ(document["family"], "QSFP");
    // 0x11 is the QSFP28 identifier; it shares the QSFP layout, so type and family are expected to
    // say QSFP.
    EXPECT_EQ(document["identifier"], 0x11);
    EXPECT_EQ(document["identity"]["vendor_name"], "FS");
    // The QSFP layout stores the wavelength in steps of 0.05 nm, so the text has to keep the
    // fraction and not round to 1302.
    EXPECT_EQ(document["identity"]["wavelength"], "1302.35");
  }
  // In the whole dump the identity is found after the lower memory, and the document says where.
  EXPECT_EQ(Run({"decode", whole, "--json"}).Document()["identity_offset"], 128);

  // A module saved as .dat by save decodes as its .bin does.
  const std::string saved = folder.File("module.dat");
  // Nothing has been written in this test, so save reads the demo module, whose serial number is
  // expected below.
  ASSERT_EQ(Run({"--board", Sim(), "save", saved}).code, kExitOk);
  const CliRun dat = Run({"decode", saved, "--json"});
  EXPECT_EQ(dat.code, kExitOk) << dat.out;
  EXPECT_EQ(dat.Document()["identity"]["serial_number"], "TVD24050001");
  EXPECT_EQ(dat.Document()["module_type"], "SFP");
}

TEST_F(CliContractTest, StatusReadsTheSocketInOneGo) {
  const CliRun xfp = Run({"--board", Sim(), "--type", "XFP", "status", "--json"});
  ASSERT_EQ(xfp.code, kExitOk) << xfp.out;
  const json document = xfp.Document();
  EXPECT_EQ(document["identifier"], 0x06);
  EXPECT_EQ(document["family"], "XFP");
  EXPECT_EQ(document["vendor_name"], "TAVREL DEMO");
  EXPECT_FALSE(document["serial_number"].get<std::string>().empty());
  // Run without --type on the same state file: the XFP created by the first call is still there
  // and is recognised by its identifier.
  const CliRun text = Run({"--board", Sim(), "status"});
  EXPECT_NE(text.out.find("identifier     0x06 (XFP)"), std::string::npos) << text.out;
}

TEST_F(CliContractTest, APowerBelowTheRangeIsNullAndSaysSo) {
  sim::ModuleState state = sim::DemoModuleState("SFP", {0, 0, 0, 0});
  // Receive power register 0: the window shows "LOW".
  state.module.Poke(0xA2, 104, 0);
  state.module.Poke(0xA2, 105, 0);
  std::ofstream(simFile) << sim::ModuleStateText(state);

  const CliRun run = Run({"--board", Sim(), "ddm", "--json"});
  ASSERT_EQ(run.code, kExitOk) << run.out;
  const json channel = run.Document()["channels"][0];
  EXPECT_TRUE(channel["rx_power_dbm"].is_null());
  EXPECT_TRUE(channel["rx_power_mw"].is_null());
  EXPECT_EQ(channel["rx_power_below_range"], true);
  // The channel's general flag is set by one power below the range, while the transmit side keeps
  // its numbers.
  EXPECT_EQ(channel["below_range"], true);
  EXPECT_TRUE(channel["tx_power_dbm"].is_number());
  // Both units must describe the same power: 0 dBm is 1 mW and -10 dBm is 0.1 mW. The tolerance
  // leaves room for rounding in the printed values.
  EXPECT_NEAR(channel["tx_power_mw"].get<double>(),
              std::pow(10.0, channel["tx_power_dbm"].get<double>() / 10.0), 1e-4);
}

TEST_F(CliContractTest, APasswordComesFromAFileOnlyItsOwnerMayRead) {
  // The four bytes are what the eight hex digits "12345678" in the password file stand for.
  Lock({0x12, 0x34, 0x56, 0x78});
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));
  EXPECT_EQ(Run({"--board", Sim(), "write", file}).code, kExitFailed);  // the default password

  // The newline that an editor or echo leaves at the end is accepted, whereas further digits after
  // the eighth are refused below.
  const std::string good = PasswordFile("12345678\n", 0600);
  const CliRun written = Run({"--board", Sim(), "--password-file", good, "write", file, "--json"});
  EXPECT_EQ(written.code, kExitOk) << written.out;
  EXPECT_EQ(written.out.find("12345678"), std::string::npos);

  struct Refused {
    const char* text;
    mode_t mode;
  };
  // Two rows have a good password that the group or others may read; the rest are private but too
  // short, too long, or contain a character that is no hex digit.
  for (const Refused& refused :
       {Refused{"12345678", 0644}, Refused{"12345678", 0640}, Refused{"1234", 0600},
        Refused{"12345678 9a", 0600}, Refused{"1234567g", 0600}}) {
    SCOPED_TRACE(refused.text);
    const std::string path = PasswordFile(refused.text, refused.mode);
    const CliRun run = Run({"--board", Sim(), "--password-file", path, "write", file, "--json"});
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_EQ(run.Document()["error_code"], "password_file");
    // A refused password must not be quoted in either stream, as scripts often keep both in their
    // logs.
    EXPECT_EQ((run.out + run.err).find(refused.text), std::string::npos);
  }
  // A password file that does not exist is a mistake in the call, exit code 2, and not an
  // unreadable file with exit code 1.
  EXPECT_EQ(Run({"--board", Sim(), "--password-file", folder.File("none"), "write", file}).code,
            kExitUsage);
}

TEST_F(CliContractTest, TheSettingsOfOneCallReachTheWrite) {
  // The simulated module drops writes during its 5 ms write cycle and pages
  // its writes by 8 bytes: without the pause, or with chunks across pages,
  // the module does not take the file and the write fails.
  const std::string file = CodeFile("SN0001.bin", MakeCodeFile(256));
  EXPECT_EQ(Run({"--board", Sim(), "--save-time", "0", "write", file}).code, kExitFailed);
  EXPECT_EQ(Run({"--board", Sim(), "--write-bytes", "16", "write", file}).code, kExitFailed);
  // 6 ms outlasts the write cycle and 8 bytes fill one page exactly. Running last on the same
  // module, it also shows that the two failed writes do not keep a later one from succeeding.
  EXPECT_EQ(Run({"--board", Sim(), "--init-time", "0", "--save-time", "6", "--write-bytes", "8",
                 "write", file})
                .code,
            kExitOk);
}

// Depends on the core's family check: the dialog refuses the write and
// names both families; the command line maps its cause.
TEST_F(CliContractTest, AFileOfAnotherFamilyIsRefusedWithTypeMismatch) {
  const std::vector<std::uint8_t> image = ModuleImage(testing::kFlexoptixSfp);
  // The first 256 bytes are A0h, so the file has a length that an SFP write accepts and the
  // refusal comes from its family.
  const auto a0 = Slice(image, 0, 256);
  const std::string file = CodeFile("SFP.bin", {a0.begin(), a0.end()});
  const CliRun run = Run({"--board", Sim(), "--type", "XFP", "write", file, "--json"});
  EXPECT_EQ(run.code, kExitFailed) << run.out;
  const json document = run.Document();
  EXPECT_EQ(document["error_code"], "type_mismatch");
  // The document names the type of the module that was to be written, not that of the file.
  EXPECT_EQ(document["module_type"], "XFP");
}

}  // namespace
}  // namespace tavrel::cli
