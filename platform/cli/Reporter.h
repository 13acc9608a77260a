#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "platform/cli/ErrorCodes.h"

namespace tavrel::cli {

// Where the command line's words go. The window's texts (the status line
// and the message boxes) are its messages: in text mode each goes to
// standard error as it comes; with --json every result is one JSON document
// on standard output that carries them. A long command on a terminal shows
// its status line live on standard error, with its progress.
class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, bool json, bool errIsTerminal);

  bool json() const { return json_; }
  std::ostream& out() { return out_; }
  // Text for standard output in text mode, before a result's own: made safe
  // for a terminal as results are. Nothing with --json.
  void Print(const std::string& text);

  // ---- What the window shows.
  void Status(const std::string& text);
  void Message(const std::string& text);
  const std::string& lastStatus() const { return status_; }
  const std::vector<std::string>& messages() const { return messages_; }

  // Live progress on a terminal (only while enabled): the status line with
  // the share of the work done.
  void EnableProgress(bool enabled) { progress_ = enabled && terminal_; }
  void Progress(int percent);

  // ---- Results.
  // One result that succeeded: a JSON document with the command, "ok", the
  // status line, every status line and message since the last result and
  // `fields`; or in text mode `text` on standard output.
  // The text is made safe for a terminal (TerminalText.h), as is every
  // status line, message and error in text mode.
  void Success(const std::string& command, nlohmann::ordered_json fields, const std::string& text);
  // The same with bytes that the caller asked for as they are (read
  // --format raw): written unchanged.
  void SuccessBytes(const std::string& command, nlohmann::ordered_json fields,
                    const std::string& bytes);
  // One result that failed: the same document with "ok": false, the
  // `error_code` and, when given, `error`, keeping the command's `fields`.
  // In text mode `error` goes to standard error. Returns the exit code.
  int Failure(const std::string& command, ErrorCode code, nlohmann::ordered_json fields = {},
              const std::string& error = "");

 private:
  void Result(const std::string& command, bool ok, nlohmann::ordered_json head,
              nlohmann::ordered_json fields, const std::string& text);
  void ClearResult();
  void DrawProgress();
  void EndProgressLine();

  std::ostream& out_;
  std::ostream& err_;
  bool json_;
  bool terminal_;
  bool progress_ = false;
  bool progressLineOpen_ = false;
  int percent_ = -1;
  std::string status_;
  std::vector<std::string> statusLines_;
  std::vector<std::string> messages_;
};

// JSON text that survives bytes which are not UTF-8 (file names, module
// texts): such bytes become U+FFFD.
std::string JsonText(const nlohmann::ordered_json& document);

}  // namespace tavrel::cli
