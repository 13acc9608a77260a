#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dashboard/RecordReader.h"

namespace tavrel::dashboard {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// A stretch of time the line is looked at over: [from, to).
struct Period {
  Clock::time_point from;
  Clock::time_point to;
};

// "2026-01-02T03:04:05Z"
std::string IsoUtc(Clock::time_point time);
// An ISO 8601 time: a date, with a time of day (minutes or seconds, a
// fraction) and a zone (Z or ±HH:MM) or none (UTC); nullopt when it is none.
std::optional<Clock::time_point> ParseIsoTime(const std::string& text);

// The upper bounds of the job-time histogram's buckets, in ms; the last
// bucket holds everything above the last bound.
const std::vector<std::int64_t>& JobBucketBoundsMs();

// A failure text with its numbers and offsets taken out, so that the same
// cause met at different addresses or values counts as one.
std::string FailureCause(const std::string& failure);

// The dashboard's reads of the record, each a query of the table in
// LineQueries.cpp; nullopt when the record cannot be read.
//
// The period's summary, with exactly the keys of /api/summary; `bench`
// (when not empty) narrows the hourly bars to one bench. Claims in doubt
// are those whose writing began and whose program is known to have ended or
// fell silent for `takeOver`.
std::optional<json> ReadSummary(RecordReader& reader, const Period& period,
                                const std::string& bench, std::chrono::seconds takeOver);
// The rows after `afterId` (oldest first), or the last `limit` rows when
// `afterId` is not set.
std::optional<json> ReadRows(RecordReader& reader, std::optional<std::int64_t> afterId, int limit);
// The claims in doubt, oldest first, each with the command that releases it.
std::optional<json> ReadClaimsInDoubt(RecordReader& reader, std::chrono::seconds takeOver);
// Every count since the record began, for the metrics: modules by bench and
// result, failures by bench and cause, job-time buckets by bench.
struct LineTotals {
  struct Modules {
    std::string bench;
    std::string result;
    std::int64_t count;
  };
  struct Failures {
    std::string bench;
    std::string cause;
    std::int64_t count;
  };
  struct JobTimes {
    std::string bench;
    std::vector<std::int64_t> buckets;  // per bucket of JobBucketBoundsMs(), not cumulative
    std::int64_t count = 0;
    double sumSeconds = 0;
  };
  std::vector<Modules> modules;
  std::vector<Failures> failures;
  std::vector<JobTimes> jobTimes;
  int claimsInDoubt = 0;
};
std::optional<LineTotals> ReadTotals(RecordReader& reader, std::chrono::seconds takeOver);

}  // namespace tavrel::dashboard
