/*
 * Gathers status lines and messages until a result arrives, then hands that result out as plain
 * text or as one JSON document. Success, SuccessBytes and Failure all end in Result, which closes
 * the live progress line, writes to out_ and empties the gathered state for the next result.
 * Status, Message and Progress write to err_ on the way, and progressLineOpen_ tells them whether
 * the cursor still sits on an unfinished line.
 */
#include "platform/cli/Reporter.h"

#include <utility>

#include "platform/cli/TerminalText.h"

namespace tavrel::cli {

Reporter::Reporter(std::ostream& out, std::ostream& err, bool json, bool errIsTerminal)
    : out_(out), err_(err), json_(json), terminal_(errIsTerminal) {}

void Reporter::Status(const std::string& text) {
  status_ = text;
  statusLines_.push_back(text);
  if (progress_) {
    // In text mode every status line stays on the screen, the last one
    // redrawn in place with the progress; with JSON the live line is erased
    // at the end.
    if (!json_ && progressLineOpen_) err_ << '\n';
    progressLineOpen_ = false;
    DrawProgress();
  } else if (!json_) {
    err_ << TerminalSafe(text, LineBreaks::Keep) << '\n' << std::flush;
  }
}

void Reporter::Print(const std::string& text) {
  if (!json_) out_ << TerminalSafe(text, LineBreaks::Keep);
}

void Reporter::Message(const std::string& text) {
  messages_.push_back(text);
  if (json_) return;
  EndProgressLine();
  err_ << TerminalSafe(text, LineBreaks::Keep) << '\n' << std::flush;
}

void Reporter::Progress(int percent) {
  // An unchanged percentage draws nothing, so frequent calls don't flood the terminal.
  if (!progress_ || percent == percent_) return;
  percent_ = percent;
  DrawProgress();
}

void Reporter::DrawProgress() {
  if (status_.empty()) return;  // nothing to show the progress of yet
  // Carriage return and erase-line: the line is redrawn in place.
  err_ << "\r\033[K" << TerminalSafe(status_);
  // -1 means that no share has been reported since the last result, so the status stands alone.
  if (percent_ >= 0) err_ << "  " << percent_ << '%';
  err_ << std::flush;
  progressLineOpen_ = true;
}

void Reporter::EndProgressLine() {
  if (!progressLineOpen_) return;
  // The last status line stays in text mode, without its progress.
  err_ << "\r\033[K";
  if (!json_) err_ << TerminalSafe(status_, LineBreaks::Keep) << '\n';
  err_ << std::flush;
  progressLineOpen_ = false;
}

void Reporter::Success(const std::string& command, nlohmann::ordered_json fields,
                       const std::string& text) {
  Result(command, true, nlohmann::ordered_json::object(), std::move(fields),
         TerminalSafe(text, LineBreaks::Keep));
}

void Reporter::SuccessBytes(const std::string& command, nlohmann::ordered_json fields,
                            const std::string& bytes) {
  Result(command, true, nlohmann::ordered_json::object(), std::move(fields), bytes);
}

int Reporter::Failure(const std::string& command, ErrorCode code, nlohmann::ordered_json fields,
                      const std::string& error) {
  nlohmann::ordered_json head = {{"error_code", ErrorCodeName(code)}};
  if (!error.empty()) head["error"] = error;
  if (!json_ && !error.empty()) {
    // Closed before the error is printed, else the error would run on behind the live line; the
    // second call in Result then finds nothing open.
    EndProgressLine();
    err_ << "tavrel-cli" << (command.empty() ? "" : " " + command) << ": "
         << TerminalSafe(error, LineBreaks::Keep) << '\n'
         << std::flush;
  }
  Result(command, false, std::move(head), std::move(fields), "");
  return ExitCodeOf(code);
}

void Reporter::Result(const std::string& command, bool ok, nlohmann::ordered_json head,
                      nlohmann::ordered_json fields, const std::string& text) {
  EndProgressLine();
  // Without this the next command's first status line would show the old percentage.
  percent_ = -1;
  if (json_) {
    nlohmann::ordered_json document = {{"command", command}, {"ok", ok}};
    for (auto& [key, value] : head.items()) document[key] = std::move(value);
    document["status"] = status_;
    document["status_lines"] = statusLines_;
    document["messages"] = messages_;
    // Failure's default fields are null and add no keys. A field named like an earlier key, such
    // as "status", replaces that key's value.
    if (fields.is_object()) {
      for (auto& [key, value] : fields.items()) document[key] = std::move(value);
    }
    out_ << JsonText(document) << '\n' << std::flush;
  } else {
    out_ << text << std::flush;
  }
  ClearResult();
}

void Reporter::ClearResult() {
  status_.clear();
  statusLines_.clear();
  messages_.clear();
}

std::string JsonText(const nlohmann::ordered_json& document) {
  // -1 keeps the document on one line; the library's default error handler would throw on invalid
  // UTF-8.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavrel::cli
