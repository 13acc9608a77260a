#pragma once

#include <optional>
#include <string>

namespace tavrel::cli {

// Everything the command line can set; each command reads what it needs.
struct Options {
  // ---- For every command.
  std::optional<std::string> type;
  bool json = false;
  std::string board;
  // Settings of this call, in place of the settings dialog's values.
  std::optional<std::string> initTime;
  std::optional<std::string> saveTime;
  std::optional<std::string> writeBytes;
  // Wait for each write by polling the module instead of pausing SaveTime.
  bool fast = false;
  std::string passwordFile;

  // ---- Of one command or another.
  std::string area;
  std::string file;
  std::string nextFolder;  // write --next
  bool summary = false;    // record --summary
  bool claims = false;     // record --claims
  std::string release;     // record --release SN
  std::string confirm;     // record --release SN --force --confirm BENCH:PID
  std::string output;
  bool force = false;
  bool watch = false;
  int count = 0;
  std::optional<int> page;
  std::optional<int> offset;
  std::optional<int> length;
  std::string format;
  std::string sourceFolder;
  std::string outputFolder;
  std::string a0High;
  std::string a2High;
  bool csv = false;
  bool all = false;  // read and decode: every field of the memory
  // decode: the upper pages of a CMIS dump in file order ("00,01,02,11").
  std::string pages;
  // write and verify: a CMIS image's pages 01h and 02h too.
  bool cmisPages = false;
  // dashboard: where it listens, the file of the secret every request must
  // carry, and a record in place of the configuration's.
  std::string listen = "127.0.0.1:8470";
  std::string tokenFile;
  std::string record;
  bool check = false;  // config --check
};

}  // namespace tavrel::cli
