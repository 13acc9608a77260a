/*
 * Keeps lists of names in an order that ignores the case of ASCII letters. EntryLess() defines
 * that order, and the two insert functions rely on it, so the list they receive must already be
 * sorted by it. Names that differ only in case count as equal; none is dropped, and a new one goes
 * behind those already there.
 */
#include "app/EntryOrder.h"

#include <algorithm>
#include <iterator>

namespace tavrel {
namespace {

// Works on unsigned bytes and without the locale, so bytes above 127, as in UTF-8 names, stay
// unchanged and sort after ASCII. Folding to lower case puts '_' before the letters.
unsigned char Folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

bool EntryLess(std::string_view left, std::string_view right) {
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [](char a, char b) { return Folded(a) < Folded(b); });
}

int SortedInsertIndex(const std::vector<std::string>& sortedEntries, std::string_view entry) {
  // upper_bound finds the first entry greater than the new one: "b" into {"a", "B", "c"} gives
  // index 2, behind its equal "B". An entry greater than all gives the list's size.
  const auto place = std::upper_bound(
      sortedEntries.begin(), sortedEntries.end(), entry,
      [](std::string_view value, const std::string& element) { return EntryLess(value, element); });
  return static_cast<int>(place - sortedEntries.begin());
}

void InsertSorted(std::vector<std::string>& sortedEntries, std::vector<std::string> newEntries) {
  std::stable_sort(newEntries.begin(), newEntries.end(),
                   [](const std::string& a, const std::string& b) { return EntryLess(a, b); });
  // Kept as an offset, since the insert below may reallocate and invalidate iterators.
  const auto middle = static_cast<std::ptrdiff_t>(sortedEntries.size());
  sortedEntries.insert(sortedEntries.end(), std::make_move_iterator(newEntries.begin()),
                       std::make_move_iterator(newEntries.end()));
  // Both halves are sorted by now, as the merge requires; it is stable, so older entries stay
  // ahead of equal new ones.
  std::inplace_merge(sortedEntries.begin(), sortedEntries.begin() + middle, sortedEntries.end(),
                     [](const std::string& a, const std::string& b) { return EntryLess(a, b); });
}

}  // namespace tavrel
