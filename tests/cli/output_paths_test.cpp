// Where tavrel-cli writes: an output file never replaces what it was not
// asked to, nor anything but a regular file; module texts reach a terminal
// harmless; output that does not arrive is a failure.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliFixture.h"
#include "memory/IdentityBlock.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/TerminalText.h"

namespace tavrel::cli {
namespace {

namespace fs = std::filesystem;

const std::string kEarlier = "earlier content\n";

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct PathCase {
  const char* name;
  // Makes what lies at `path` before the command; returns the path to name.
  std::function<std::string(const std::string& path)> before;
  bool force;
  int exitCode;
  const char* errorCode;  // nullptr on success
  // What lies at the path afterwards, untouched unless the case wrote it.
  std::function<void(const std::string& path)> after;
};

void ExpectCodeFile(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(fs::file_size(path), 256u);
}

std::vector<PathCase> Cases(const std::string& elsewhere) {
  return {
      {"NewFile", [](const std::string& path) { return path; }, false, kExitOk, nullptr,
       ExpectCodeFile},
      {"ExistingFileKept",
       [](const std::string& path) {
         std::ofstream(path) << kEarlier;
         return path;
       },
       false, kExitFailed, "file_exists",
       [](const std::string& path) { EXPECT_EQ(Contents(path), kEarlier); }},
      {"ExistingFileReplacedWithForce",
       [](const std::string& path) {
         std::ofstream(path) << kEarlier;
         return path;
       },
       true, kExitOk, nullptr, ExpectCodeFile},
      // A link is neither followed nor replaced, even with --force.
      {"LinkToAFile",
       [elsewhere](const std::string& path) {
         std::ofstream(elsewhere) << kEarlier;
         fs::create_symlink(elsewhere, path);
         return path;
       },
       true, kExitFailed, "file_unwritable",
       [elsewhere](const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(Contents(elsewhere), kEarlier);
       }},
      {"LinkToNothing",
       [elsewhere](const std::string& path) {
         fs::create_symlink(elsewhere + "-none", path);
         return path;
       },
       false, kExitFailed, "file_unwritable",
       [elsewhere](const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_FALSE(fs::exists(elsewhere + "-none"));
       }},
      // Opening a FIFO would wait for a reader; it is not even opened.
      {"Fifo",
       [](const std::string& path) {
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       true, kExitFailed, "file_unwritable",
       [](const std::string& path) { EXPECT_TRUE(fs::is_fifo(path)); }},
      // As root a device's folder is writable: the node must stay a device.
      {"Device", [](const std::string&) { return std::string("/dev/null"); }, true, kExitFailed,
       "file_unwritable",
       [](const std::string&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
      {"Folder",
       [](const std::string& path) {
         fs::create_directory(path);
         return path;
       },
       true, kExitFailed, "file_unwritable",
       [](const std::string& path) { EXPECT_TRUE(fs::is_directory(path)); }},
  };
}

class OutputPaths : public CliTest {};

TEST_F(OutputPaths, ReadOutputWritesOnlyANewOrChosenRegularFile) {
  for (const PathCase& c : Cases(folder.File("elsewhere"))) {
    SCOPED_TRACE(c.name);
    const std::string path = c.before(folder.File(std::string(c.name) + ".bin"));
    std::vector<std::string> args = {"--board", Sim(), "read", "a0", "-o", path, "--json"};
    if (c.force) args.push_back("--force");
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, c.exitCode) << run.out;
    const json document = run.Document();
    if (c.errorCode != nullptr) {
      EXPECT_EQ(document["error_code"], c.errorCode);
      EXPECT_TRUE(document["error"].is_string());
    }
    c.after(path);
    // No temporary file stays behind.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".bin."), std::string::npos) << entry.path();
    }
  }
}

// ---- Terminals --------------------------------------------------------------

TEST(TerminalSafe, EscapesWhatATerminalWouldObey) {
  struct Case {
    std::string text;
    LineBreaks lineBreaks;
    std::string shown;
  };
  const Case cases[] = {
      {"VENDOR\x1b]0;owned\x07", LineBreaks::Escape, "VENDOR\\x1b]0;owned\\x07"},
      {"A\x1b[2JB", LineBreaks::Keep, "A\\x1b[2JB"},
      {"line\nnext\ttab\r", LineBreaks::Keep, "line\nnext\ttab\\x0d"},
      {"line\nnext", LineBreaks::Escape, "line\\x0anext"},
      {"\x7f", LineBreaks::Keep, "\\x7f"},
      {"\xc2\x9b"
       "31m",
       LineBreaks::Keep, "\\u009b31m"},  // C1 CSI in UTF-8
      {"\x9b"
       "31m",
       LineBreaks::Keep, "\\x9b31m"},  // and as a lone byte
      {"\xe5\x85\x89\xe6\xa8\xa1\xe5\x9d\x97 \xc2\xb0"
       "C",
       LineBreaks::Keep,
       "\xe5\x85\x89\xe6\xa8\xa1\xe5\x9d\x97 \xc2\xb0"
       "C"},
      {"\xed\xa0\x80", LineBreaks::Keep, "\\xed\\xa0\\x80"},  // a surrogate is no character
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalSafe(c.text, c.lineBreaks), c.shown) << c.shown;
}

TEST_F(OutputPaths, ModuleTextReachesTheTerminalEscaped) {
  std::vector<std::uint8_t> block(128, 0);
  block[0] = 0x03;
  WriteTextField(block.data(), kVendorNameField.offset, kVendorNameField.width, "EVIL\x1b[2J");
  WriteTextField(block.data(), kSerialNumberField.offset, kSerialNumberField.width, "SN\nfake");
  RecomputeChecksums(block.data());
  const CliRun run = Run({"decode", folder.Write("evil.bin", block)});
  ASSERT_EQ(run.code, kExitOk) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_NE(run.out.find("EVIL\\x1b[2J"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SN\\x0afake"), std::string::npos) << run.out;
}

// ---- Output that does not arrive ------------------------------------------

TEST_F(OutputPaths, AFailedStandardOutputIsAFailure) {
  std::vector<std::uint8_t> block(128, 0);
  block[0] = 0x03;
  RecomputeChecksums(block.data());
  const std::string file = folder.Write("module.bin", block);
  const std::string cli = TAVREL_CLI_BINARY;
  const auto exitOf = [](const std::string& command) {
    const int status = std::system(("bash -c '" + command + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(exitOf(cli + " decode " + file + " >/dev/null 2>&1"), kExitOk);
  // A full disk.
  EXPECT_EQ(exitOf(cli + " decode " + file + " >/dev/full 2>/dev/null"), kExitFailed);
  // A reader that is gone before the result is written.
  EXPECT_EQ(exitOf("(sleep 0.3; exec " + cli + " decode --all " + file +
                   " 2>/dev/null) | true; exit ${PIPESTATUS[0]}"),
            kExitFailed);
  // A watch without end ends when nobody reads it any more.
  EXPECT_EQ(exitOf("(sleep 0.3; exec timeout 20 " + cli + " --board " + Sim() +
                   " ddm --watch 2>/dev/null) | true; exit ${PIPESTATUS[0]}"),
            kExitFailed);
}

}  // namespace
}  // namespace tavrel::cli
