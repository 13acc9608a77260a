// tavrel-cli on any command line and any simulated module file, in a folder
// of its own that holds a few code files.
//
// The input is text: the arguments one per line, an empty line, then the
// text of the module file "module.txt" (for --board sim:module.txt).
// Arguments that could name a place outside the folder (a "/" or "..") and
// --watch, which waits in real time, are not tried.
//
// Rules: the exit code is one of the documented ones; with --json every line
// of standard output is one JSON document; nothing is written or changed but
// the files and folders that the arguments name (a saved code file with the
// extension its filter gives).

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "platform/cli/CliApp.h"
#include "platform/sim/SimulatedBoard.h"

namespace tavrel::fuzz {
namespace {

constexpr std::size_t kMaxArguments = 12;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool Tried(const std::string& argument) {
  return argument.find('/') == std::string::npos && argument.find("..") == std::string::npos &&
         argument.find("watch") == std::string::npos && argument.find('\0') == std::string::npos;
}

// The names an argument can give to a file: itself, the value of an
// "--option=value" or "-oVALUE", a simulated board's file.
std::set<std::string> NamesIn(const std::vector<std::string>& arguments) {
  std::set<std::string> names;
  for (const std::string& argument : arguments) {
    names.insert(argument);
    if (const auto equals = argument.find('='); equals != std::string::npos) {
      names.insert(argument.substr(equals + 1));
    }
    if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-') {
      names.insert(argument.substr(2));
    }
  }
  for (const std::string& name : std::set<std::string>(names)) {
    if (name.starts_with("sim:")) names.insert(name.substr(4));
  }
  return names;
}

bool Named(const std::filesystem::path& file, const std::set<std::string>& names) {
  const std::string first = file.begin()->string();
  for (const std::string& name : names) {
    // A simulated board keeps its production record (with the database's
    // write-ahead log and the spool of rows waiting for it) and the lock
    // that keeps a second program off it beside its module file.
    if (first == name || first == name + ".bin" || first == name + ".dat" ||
        first.starts_with(name + ".record.db") || first == name + ".lock") {
      return true;
    }
  }
  return false;
}

// A code file with valid checksums from the sample SFP: A0h, then A2h high.
std::vector<std::uint8_t> SampleCodeFile(std::size_t length) {
  const sim::SimulatedModule module = sim::MakeDemoModule("SFP");
  const auto a0 = module.Snapshot(0xA0);
  const auto a2 = module.Snapshot(0xA2);
  std::vector<std::uint8_t> bytes(a0.begin(), a0.end());
  bytes.insert(bytes.end(), a2.begin() + 128, a2.end());
  bytes.insert(bytes.end(), a2.begin() + 128, a2.end());
  bytes.resize(length);
  return bytes;
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel;
  using namespace tavrel::fuzz;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t blank = text.find("\n\n");
  std::vector<std::string> arguments = Lines(text.substr(0, blank));
  if (arguments.size() > kMaxArguments) return 0;
  for (const std::string& argument : arguments) {
    if (!Tried(argument)) return 0;
  }
  const std::string moduleText = blank == std::string::npos ? "" : text.substr(blank + 2);

  const std::filesystem::path& root = FreshScratch();
  std::filesystem::create_directories(root / "src");
  WriteFile(root / "code.bin", SampleCodeFile(384));
  WriteFile(root / "src" / "one.bin", SampleCodeFile(384));
  WriteFile(root / "src" / "two.bin", SampleCodeFile(512));
  WriteFile(root / "high.bin", std::vector<std::uint8_t>(128, 0x41));
  WriteFile(root / "module.txt", std::vector<std::uint8_t>(moduleText.begin(), moduleText.end()));
  std::map<std::filesystem::path, std::vector<std::uint8_t>> before;
  for (const std::filesystem::path& file : FilesUnder(root)) before[file] = ReadFile(root / file);
  // The command line works in the folder; libFuzzer's own paths are relative
  // to where it was started.
  static const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(root);

  std::ostringstream out;
  std::ostringstream err;
  static VirtualClock boardClock;
  cli::CliPlatform platform{
      .config = AppConfig{},
      .out = out,
      .err = err,
      // No real board is touched: the one the command line would open is
      // not there.
      .openDevice =
          [] {
            auto board = std::make_unique<sim::SimulatedBoard>(boardClock);
            board->Unplug();
            return board;
          },
      .listBoards = [] { return std::vector<cli::BoardInfo>{}; },
  };
  std::vector<const char*> argv{"tavrel-cli"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int code = cli::RunCli(static_cast<int>(argv.size()), argv.data(), platform);
  std::filesystem::current_path(started);

  Require(code >= cli::kExitOk && code <= cli::kExitLast, "an undocumented exit code");
  // A call for help or the version answers in text, whatever --json says.
  const bool helpOrVersion =
      code == cli::kExitOk && (out.str().find("Usage:") != std::string::npos ||
                               out.str() == std::string(TAVREL_VERSION) + "\n");
  const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
  if (json && !helpOrVersion) {
    for (const std::string& line : Lines(out.str())) {
      if (line.empty()) continue;
      if (!nlohmann::json::accept(line)) {
        std::fprintf(stderr, "output line: %s\n", line.c_str());
        Require(false, "a line of --json output is no JSON document");
      }
      // A failure names its cause, and the exit code is the cause's.
      const nlohmann::json document = nlohmann::json::parse(line);
      if (document.value("ok", true)) continue;
      Require(document.contains("error_code") && document["error_code"].is_string(),
              "a failure without an error_code");
      Require(code != cli::kExitOk, "a failure document with exit code 0");
    }
  }
  const std::set<std::string> names = NamesIn(arguments);
  for (const std::filesystem::path& file : FilesUnder(root)) {
    const auto old = before.find(file);
    if (old != before.end() && old->second == ReadFile(root / file)) continue;
    Require(Named(file, names), "a file is written that no argument names");
  }
  for (const auto& [file, bytes] : before) {
    Require(std::filesystem::exists(root / file) || Named(file, names),
            "a file disappeared that no argument names");
  }
  return 0;
}
