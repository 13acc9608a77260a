#pragma once

#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel {

// The serial numbers as one JSON array of strings, as both databases take a
// list of any length in one statement parameter. A serial number that is no
// UTF-8 (none are: the record keeps them as shown) could match nothing and
// has its bad bytes replaced.
std::string SerialNumbersJson(const std::vector<std::string>& serialNumbers);

// Serial numbers with keys, as [{"key": …, "text": …}, …], for the rows of
// an earlier layout that name serial numbers by text alone.
std::string EarlierAskedJson(const std::vector<SerialId>& serials);

}  // namespace tavrel
