#pragma once

#include <string>
#include <vector>

#include "operations/ProductionRecord.h"

namespace tavrel::testing {

// A serial number as an image that shows `text` holds it: the text padded
// with blanks.
inline SerialId Sn(const std::string& text) {
  return {SerialKeyOfText(text), text};
}

inline std::vector<SerialId> Sns(const std::vector<std::string>& texts) {
  std::vector<SerialId> serials;
  for (const std::string& text : texts) serials.push_back(Sn(text));
  return serials;
}

}  // namespace tavrel::testing
