#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The order of the sorted drop-down lists: character by character with
// letter case ignored, so "SN10" comes before "SN9" and "a" before "B".
// Bytes are compared unsigned, so names that are not UTF-8 still sort.
bool EntryLess(std::string_view left, std::string_view right);

// Index at which a sorted list puts a new entry: after the entries that
// compare equal, as a sorted list box does.
int SortedInsertIndex(const std::vector<std::string>& sortedEntries, std::string_view entry);

// Merges new entries into an already sorted list; O(n log n) for the whole
// batch, so folders of tens of thousands of files fill quickly.
void InsertSorted(std::vector<std::string>& sortedEntries, std::vector<std::string> newEntries);

}  // namespace tavrel
