/*
 * Packs serial numbers into compact JSON text, replacing invalid UTF-8 where dump would otherwise
 * throw.
 */
#include "platform/record/SerialList.h"

#include <nlohmann/json.hpp>

namespace tavrel {

std::string SerialNumbersJson(const std::vector<std::string>& serialNumbers) {
  return nlohmann::json(serialNumbers)
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EarlierAskedJson(const std::vector<SerialId>& serials) {
  // Made an array up front, so that when no serial has a key the text is [] and not null.
  nlohmann::json asked = nlohmann::json::array();
  for (const SerialId& serial : serials) {
    if (!serial.key.empty()) asked.push_back({{"key", serial.key}, {"text", serial.text}});
  }
  return asked.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrel
