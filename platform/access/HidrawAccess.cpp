/*
 * Finds the programming boards by walking sysfs and tells whether this user may open them.
 * BoardNodes matches the identifiers in each node's uevent against the board's, then asks mayOpen_
 * about the node of the same name under devRoot_. DeniedBoardAdvice works from that list and hands
 * the first path to DeniedBoardAdviceText. Nothing is cached, so each call looks at the nodes
 * afresh.
 */
#include "platform/access/HidrawAccess.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "link/CUSBFunc.h"

namespace tavrel {
namespace {

// Only a refusal counts as denied: a node that vanished meanwhile is simply
// no board any more.
bool SystemMayOpen(const std::string& devicePath) {
  // access() judges by the process's real user id and succeeds only if reading and writing are
  // both granted. errno is read only after a failure, when it is meaningful; ENOENT, for one,
  // gives true.
  return ::access(devicePath.c_str(), R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM);
}

struct HidId {
  unsigned vendorId = 0;
  unsigned productId = 0;
};

// "HID_ID=0003:000010C4:00008468" of a hidraw node's uevent: bus, vendor and
// product in hexadecimal.
std::optional<HidId> ReadHidId(const std::filesystem::path& uevent) {
  std::ifstream file(uevent);
  std::string line;
  constexpr std::string_view kKey = "HID_ID=";
  while (std::getline(file, line)) {
    if (!line.starts_with(kKey)) continue;
    const std::string value = line.substr(kKey.size());
    // For the value "0003:000010C4:00008468" the colons are at 4 and 13, so the vendor is the 8
    // characters from 5 and the product is all from 14. With no colon, first + 1 wraps to 0 and
    // the second search also finds nothing, so the check below covers both.
    const std::size_t first = value.find(':');
    const std::size_t second = value.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    HidId id;
    // strtoul reports no error here: a field without hexadecimal digits reads as 0.
    id.vendorId = static_cast<unsigned>(
        std::strtoul(value.substr(first + 1, second - first - 1).c_str(), nullptr, 16));
    id.productId =
        static_cast<unsigned>(std::strtoul(value.substr(second + 1).c_str(), nullptr, 16));
    return id;
  }
  return std::nullopt;
}

}  // namespace

HidrawAccess::HidrawAccess() : HidrawAccess("/sys", "/dev", SystemMayOpen) {}

HidrawAccess::HidrawAccess(std::string sysRoot, std::string devRoot, AccessTest mayOpen)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), mayOpen_(std::move(mayOpen)) {}

std::vector<BoardNode> HidrawAccess::BoardNodes() const {
  std::vector<BoardNode> nodes;
  std::error_code error;
  const std::filesystem::path classDir = std::filesystem::path(sysRoot_) / "class" / "hidraw";
  // With the error code passed in, a missing class directory gives an empty loop instead of an
  // exception, and so an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(classDir, error)) {
    const std::optional<HidId> id = ReadHidId(entry.path() / "device" / "uevent");
    if (!id || id->vendorId != kBoardVendorId || id->productId != kBoardProductId) continue;
    BoardNode node;
    node.devicePath = (std::filesystem::path(devRoot_) / entry.path().filename()).string();
    node.accessible = mayOpen_(node.devicePath);
    nodes.push_back(std::move(node));
  }
  // Directory iteration has no defined order; sorting makes the list, and the node the advice
  // names, repeatable. The order is that of text, so hidraw10 comes before hidraw2.
  std::sort(nodes.begin(), nodes.end(),
            [](const BoardNode& a, const BoardNode& b) { return a.devicePath < b.devicePath; });
  return nodes;
}

std::string HidrawAccess::DeniedBoardAdvice() {
  const std::vector<BoardNode> nodes = BoardNodes();
  // A board this user can open would have been found: advice is only due
  // when every board present is closed to the user.
  if (nodes.empty() || std::any_of(nodes.begin(), nodes.end(),
                                   [](const BoardNode& node) { return node.accessible; })) {
    return {};
  }
  return DeniedBoardAdviceText(nodes.front().devicePath);
}

std::string DeniedBoardAdviceText(const std::string& devicePath) {
  return "编程板已插入 (" + devicePath +
         "), 但当前用户没有权限打开它。\n"
         "The programming board is plugged in (" +
         devicePath +
         ") but this user has no permission to open it.\n"
         "Fix: install the udev rule 70-tavrel.rules, which gives the logged-in user access "
         "(the tavrel package and `bash scripts/run.sh` install it; by hand: copy "
         "packaging/70-tavrel.rules to /etc/udev/rules.d/ and run "
         "`udevadm control --reload-rules && udevadm trigger` as root), then unplug the board "
         "and plug it in again. `tavrel-cli boards` shows whether it worked.";
}

}  // namespace tavrel
