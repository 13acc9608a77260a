/*
 * Turns one LineTotals into the text a Prometheus scrape reads. MetricsText walks a table of
 * families, writes the HELP and TYPE lines of each and calls the family's function, which appends
 * its samples to the same string. Names, order and help texts stand in the table, the arithmetic
 * in the functions. tavrel_record_up comes last and outside the table, because it is written with
 * or without totals.
 */
#include "platform/dashboard/LineMetrics.h"

#include <array>
#include <cstdio>
#include <functional>

namespace tavrel::dashboard {
namespace {

// A label value as the text format takes it.
std::string LabelValue(const std::string& text) {
  // These three characters would end or break the quoted value, so each becomes two: a"b is
  // written a\"b. Other bytes pass unchanged.
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// %g drops trailing zeros, so the bucket bounds come out short: 500 ms arrives as 0.5 and is
// written 0.5, 120000 ms is written 120.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

using Samples = std::function<void(const LineTotals&, std::string&)>;

// The sample function writes the metric's name itself, so a change of name here must be made there
// too.
struct MetricFamily {
  const char* name;
  const char* type;
  const char* help;
  Samples samples;  // called only while the record answers
};

void Modules(const LineTotals& totals, std::string& out) {
  for (const auto& count : totals.modules) {
    out += "tavrel_modules_total{bench=\"" + LabelValue(count.bench) + "\",result=\"" +
           LabelValue(count.result) + "\"} " + std::to_string(count.count) + "\n";
  }
}

void Failures(const LineTotals& totals, std::string& out) {
  for (const auto& count : totals.failures) {
    out += "tavrel_failures_total{bench=\"" + LabelValue(count.bench) + "\",cause=\"" +
           LabelValue(count.cause) + "\"} " + std::to_string(count.count) + "\n";
  }
}

// Having no labels, this one is written at 0 as well, whereas a bench without rows gets no line in
// the other families.
void ClaimsInDoubt(const LineTotals& totals, std::string& out) {
  out += "tavrel_claims_in_doubt " + std::to_string(totals.claimsInDoubt) + "\n";
}

// The totals count each bucket on its own, but an le bucket includes all smaller ones, so they are
// added up on the way: 2, 3, 1 becomes 2, 5, 6.
void JobSeconds(const LineTotals& totals, std::string& out) {
  const std::vector<std::int64_t>& bounds = JobBucketBoundsMs();
  for (const auto& bench : totals.jobTimes) {
    const std::string label = "bench=\"" + LabelValue(bench.bench) + "\"";
    std::int64_t cumulative = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      cumulative += i < bench.buckets.size() ? bench.buckets[i] : 0;
      out += "tavrel_job_seconds_bucket{" + label + ",le=\"" +
             Seconds(static_cast<double>(bounds[i]) / 1000.0) + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    // Jobs above the last bound appear only here, since the loop ends before their bucket. Taking
    // the count itself keeps +Inf equal to tavrel_job_seconds_count, as the format demands.
    out += "tavrel_job_seconds_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(bench.count) +
           "\n";
    out += "tavrel_job_seconds_sum{" + label + "} " + Seconds(bench.sumSeconds) + "\n";
    out += "tavrel_job_seconds_count{" + label + "} " + std::to_string(bench.count) + "\n";
  }
}

// The families in the order they are exposed.
const std::array<MetricFamily, 4> kFamilies{{
    {"tavrel_modules_total", "counter",
     "Modules written since the record began, by bench and result.", Modules},
    {"tavrel_failures_total", "counter",
     "Failed writes since the record began, by bench and cause (numbers taken out).", Failures},
    {"tavrel_claims_in_doubt", "gauge",
     "Serial numbers whose writing began and left no row; an operator must release them.",
     ClaimsInDoubt},
    {"tavrel_job_seconds", "histogram", "Time of one module's write job, by bench.", JobSeconds},
}};

}  // namespace

std::string MetricsText(const std::optional<LineTotals>& totals) {
  std::string out;
  for (const MetricFamily& family : kFamilies) {
    out += std::string("# HELP ") + family.name + " " + family.help + "\n";
    out += std::string("# TYPE ") + family.name + " " + family.type + "\n";
    if (totals) family.samples(*totals, out);
  }
  out += "# HELP tavrel_record_up Whether the production record could be read (1) or not (0).\n";
  out += "# TYPE tavrel_record_up gauge\n";
  out += std::string("tavrel_record_up ") + (totals ? "1" : "0") + "\n";
  return out;
}

}  // namespace tavrel::dashboard
