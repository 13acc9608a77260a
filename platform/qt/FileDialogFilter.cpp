/*
 * Translates a bar-separated Windows filter list into the form Qt's file dialogs read.
 * QtFileFilters splits the text and pairs the parts up, and JoinQtFileFilters makes one string of
 * the result.
 */
#include "platform/qt/FileDialogFilter.h"

#include <algorithm>

namespace tavrel {
namespace {

// The parts are views into `text`, so its characters must outlive them. Empty parts are kept:
// "A|B||" gives "A", "B", "" and "".
std::vector<std::string_view> SplitAtBars(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t bar = text.find('|');
    parts.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return parts;
}

}  // namespace

std::vector<std::string> QtFileFilters(std::string_view pipeFilter) {
  const std::vector<std::string_view> parts = SplitAtBars(pipeFilter);
  std::vector<std::string> filters;
  // Description and pattern alternate; an empty description ends the list.
  for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    std::string patterns(parts[i + 1]);
    // Qt separates patterns by spaces: "*.bin;*.dat" becomes "*.bin *.dat".
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    std::string filter(parts[i]);
    const std::string tail = "(" + patterns + ")";
    if (!filter.ends_with(tail)) filter += " " + tail;
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::string JoinQtFileFilters(const std::vector<std::string>& filters) {
  std::string joined;
  for (const std::string& filter : filters) {
    if (!joined.empty()) joined += ";;";
    joined += filter;
  }
  return joined;
}

}  // namespace tavrel
