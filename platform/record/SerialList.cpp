#include "platform/record/SerialList.h"

#include <nlohmann/json.hpp>

namespace tavrel {

std::string SerialNumbersJson(const std::vector<std::string>& serialNumbers) {
  return nlohmann::json(serialNumbers)
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrel
