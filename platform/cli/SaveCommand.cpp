/*
 * Saves a module's code by running the dialog's own save action with prepared answers instead of
 * an operator. RunSave queues the file choice and the reply to questions, calls OnSaveCode, then
 * judges the outcome from the window's counters and the file on disk. SaveFailure turns those
 * counters into an error code when no file was saved.
 */
#include <filesystem>
#include <system_error>

#include "memory/ModuleType.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/Session.h"

namespace tavrel::cli {
namespace {

bool EndsWith(const std::string& text, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Why the window's save wrote no file, from what it asked and showed.
ErrorCode SaveFailure(const HeadlessWindow& window) {
  if (window.saveDialogsShown == 0) return ErrorCode::ReadFailed;  // it never got to the name
  if (window.questionsDeclined > 0) return ErrorCode::FileExists;
  return ErrorCode::FileUnwritable;
}

int RunSave(CommandContext& context) {
  const Options& options = context.options;
  Reporter& reporter = context.reporter;
  // The window appends the extension of the chosen filter.
  FileChoice choice{options.file, 0};
  if (EndsWith(options.file, ".bin")) {
    choice.path = options.file.substr(0, options.file.size() - 4);
  } else if (EndsWith(options.file, ".dat")) {
    choice = {options.file.substr(0, options.file.size() - 4), 1};
  }
  // "a.dat" becomes path "a" with filter 1 and is written as "a.dat"; "a" gives "a.bin", and
  // "a.txt" gives "a.txt.bin".
  const std::string written = choice.path + (choice.filterIndex == 1 ? ".dat" : ".bin");
  json fields = {{"file", written}};

  Session session(context.platform, reporter, options, "save");
  if (const int code = session.OpenBoard(); code != kExitOk) return code;
  if (const int code = session.OpenDialog(); code != kExitOk) return code;
  HeadlessWindow& window = session.window();
  fields["module_type"] = session.dialog().moduleType;
  window.saveAnswers.push_back(choice);
  // Without --force a question is declined, which SaveFailure reports as FileExists.
  window.answerYes = options.force;
  session.dialog().OnSaveCode();
  if (!session.BoardConnected()) return session.NoBoard(fields);

  std::error_code error;
  // The file's presence alone proves nothing, as an older one may bear the name; so the dialog
  // must also have run once, with no question declined and no message added since.
  const bool saved = window.saveDialogsShown == 1 && window.questionsDeclined == 0 &&
                     window.messagesShown == window.messagesBeforeSaveDialog &&
                     std::filesystem::is_regular_file(written, error);
  if (!saved) {
    const ErrorCode code = SaveFailure(window);
    if (code == ErrorCode::FileExists) reporter.Message("--force replaces an existing file");
    const std::string& type = session.dialog().moduleType;
    if (code == ErrorCode::ReadFailed && !IsSfpFamily(type) && !IsPagedFamily(type) &&
        !IsCmisFamily(type)) {
      session.SaveBoard();
      return reporter.Failure("save", ErrorCode::UnsupportedType, fields);
    }
    return session.CommandFailed(code, fields);
  }
  fields["length"] = std::filesystem::file_size(written, error);
  // The code file is already on disk here, yet a failing SaveBoard still makes the command fail.
  if (!session.SaveBoard()) return reporter.Failure("save", ErrorCode::FileUnwritable, fields);
  reporter.Success("save", fields, written + "\n");
  return kExitOk;
}

void AddSaveOptions(CLI::App& command, Options& options) {
  command.add_option("file", options.file, "code file (.bin or .dat)")->required();
  command.add_flag("--force", options.force, "replace an existing file");
}

}  // namespace

const Command kSaveCommand{"save", "read the module out into a code file", AddSaveOptions, RunSave};

}  // namespace tavrel::cli
