#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The Windows filter list "Bin Files (*.bin)|*.bin|Dat Files (*.dat)|*.dat||"
// as Qt's filters, one per entry in the same order: {"Bin Files (*.bin)",
// "Dat Files (*.dat)"}. Qt reads the patterns from the parentheses at the end
// of each entry, so an entry whose description does not end with its patterns
// gets them appended.
std::vector<std::string> QtFileFilters(std::string_view pipeFilter);

// The filters joined as Qt's file dialogs take them ("a;;b").
std::string JoinQtFileFilters(const std::vector<std::string>& filters);

}  // namespace tavrel
