#pragma once

#include <optional>
#include <string>

#include "platform/dashboard/LineQueries.h"

namespace tavrel::dashboard {

// The line's counts in the Prometheus text format (version 0.0.4). With the
// record away, tavrel_record_up is 0 and the other families have no samples.
std::string MetricsText(const std::optional<LineTotals>& totals);

}  // namespace tavrel::dashboard
