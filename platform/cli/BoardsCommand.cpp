/*
 * Implements the "boards" command: it collects the boards, reports them as JSON and as text lines,
 * and turns the outcome into an exit code. FindBoards supplies either the platform's list or a
 * single simulated board, and RunBoards treats both alike. One board that can be opened is enough
 * for success.
 */
#include "app/BoardAccess.h"
#include "link/CUSBFunc.h"
#include "platform/access/HidrawAccess.h"
#include "platform/cli/Command.h"
#include "platform/cli/ExitCodes.h"
#include "platform/cli/JsonFields.h"
#include "platform/cli/Session.h"
#include "platform/sim/SimulatedBoard.h"

namespace tavrel::cli {
namespace {

// An empty result has two meanings, told apart by `code`: with kExitOk no board was found,
// otherwise opening the session's board failed and the caller must stop with that code.
std::vector<BoardInfo> FindBoards(CommandContext& context, Session& session, int& code) {
  code = kExitOk;
  if (context.options.board.empty()) {
    return context.platform.listBoards ? context.platform.listBoards() : std::vector<BoardInfo>{};
  }
  if ((code = session.OpenBoard()) != kExitOk) return {};
  // The session must be open before this entry is built, as its text names the session's module
  // type. The entry is marked accessible, so RunBoards ends in success for it.
  return {{sim::kSimulatedBoardPath, kBoardVendorId, kBoardProductId, "Tavrel",
           "simulated programming board (" + session.ModuleType() + " module)", "", true}};
}

int RunBoards(CommandContext& context) {
  Reporter& reporter = context.reporter;
  Session session(context.platform, reporter, context.options, "boards");
  int code = kExitOk;
  const std::vector<BoardInfo> boards = FindBoards(context, session, code);
  if (code != kExitOk) return code;

  json list = json::array();
  std::string text;
  bool usable = false;
  for (const BoardInfo& board : boards) {
    usable = usable || board.accessible;
    const std::string idText = Hex2(board.vendorId >> 8) + Hex2(board.vendorId) + ":" +
                               Hex2(board.productId >> 8) + Hex2(board.productId);
    list.push_back({{"path", board.path},
                    {"id", idText},
                    {"manufacturer", board.manufacturer},
                    {"product", board.product},
                    {"serial_number", board.serialNumber},
                    {"access", board.accessible ? "ok" : "denied"}});
    text += board.path + "  " + idText + "  \"" + board.manufacturer + "\"  \"" + board.product +
            "\"" + (board.serialNumber.empty() ? "" : "  serial " + board.serialNumber) + "  " +
            (board.accessible ? "ok" : "permission denied") + "\n";
  }
  // Advice goes out for each closed board even when another one is usable, unlike
  // DeniedBoardAdvice, which then stays silent.
  for (const BoardInfo& board : boards) {
    if (!board.accessible) reporter.Message(DeniedBoardAdviceText(board.path));
  }
  if (boards.empty()) reporter.Status("Cannot find USB device!");
  if (usable) {
    reporter.Success("boards", {{"boards", list}}, text);
    return kExitOk;
  }
  // The boards that are closed to this user are still listed.
  reporter.Print(text);
  // An empty list means no board at all; a list that gets here with entries holds only boards
  // closed to this user. The JSON list goes along in both cases.
  return reporter.Failure("boards", boards.empty() ? ErrorCode::NoBoard : ErrorCode::BoardDenied,
                          {{"boards", list}});
}

// Fills the command's option hook, since this command adds no options of its own.
void AddNoOptions(CLI::App&, Options&) {}

}  // namespace

const Command kBoardsCommand{"boards", "list the programming boards found, with their strings",
                             AddNoOptions, RunBoards};

}  // namespace tavrel::cli
