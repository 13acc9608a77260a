/*
 * Reads the production record through a RecordReader and shapes the rows into JSON for the
 * dashboard or LineTotals for the metrics. Each query is held in both dialects with the same
 * columns in the same order, because a reader hands back rows of text that are picked apart by
 * position. Counting by bench and hour is left to SQL; failure causes, quantiles and doubt about
 * claims are worked out here. The reading functions give up with nullopt at the first query that
 * fails, so a caller gets a whole answer or none.
 */
#include "platform/dashboard/LineQueries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "platform/record/ClaimRules.h"

namespace tavrel::dashboard {
namespace {

using namespace std::chrono_literals;

// The record's time as text in either dialect: SQLite keeps the row's text,
// PostgreSQL a timestamptz.
#define PG_UTC(column) "to_char(" column " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
// Macros, since only literals join up with the query texts around them. The start is included and
// the end is not, so a row on the border of two adjoining periods counts once. SQLite compares the
// times as text, which follows time order as long as both sides have the form IsoUtc writes.
#define SQLITE_PERIOD " WHERE time >= ?1 AND time < ?2"
// The parameters arrive as text; the cast makes the server compare points in time instead.
#define PG_PERIOD " WHERE time >= $1::timestamptz AND time < $2::timestamptz"

// Per bench over the period: passes, failures, its last row, and the
// serial numbers tried there and those whose first try in the period was
// that pass. A row that names no serial number counts as one of its own.
constexpr RecordQuery kBenches{
    "benches",
    "WITH p AS (SELECT id, host, result, time, coalesce(claim_key, serial_key) AS k"
    " FROM modules" SQLITE_PERIOD "),"
    " firsts AS (SELECT min(id) AS id FROM p WHERE k IS NOT NULL GROUP BY k)"
    " SELECT host, sum(result = 'pass'), sum(result = 'fail'), max(time),"
    " sum(result = 'pass' AND (k IS NULL OR id IN (SELECT id FROM firsts))),"
    " sum(k IS NULL) + count(DISTINCT k) FROM p GROUP BY host ORDER BY host;",
    "WITH p AS (SELECT id, host, result, time, coalesce(claim_key, serial_key) AS k"
    " FROM modules" PG_PERIOD "),"
    " firsts AS (SELECT min(id) AS id FROM p WHERE k IS NOT NULL GROUP BY k)"
    " SELECT host, count(*) FILTER (WHERE result = 'pass'),"
    " count(*) FILTER (WHERE result = 'fail'), " PG_UTC("max(time)") ","
    " count(*) FILTER (WHERE result = 'pass' AND (k IS NULL OR id IN (SELECT id FROM firsts))),"
    " count(*) FILTER (WHERE k IS NULL) + count(DISTINCT k) FROM p GROUP BY host ORDER BY host"};

// The hour comes out in the form IsoUtc gives a whole hour, as 2026-01-02T03:00:00Z, because
// ReadSummary uses it as a key beside hours it made itself. Another form would split one hour into
// two entries.
constexpr RecordQuery kHours{
    "hours",
    "SELECT host, substr(time, 1, 13) || ':00:00Z' AS hour, sum(result = 'pass'),"
    " sum(result = 'fail') FROM modules" SQLITE_PERIOD " GROUP BY 1, 2 ORDER BY 2, 1;",
    "SELECT host, to_char(date_trunc('hour', time AT TIME ZONE 'UTC'),"
    " 'YYYY-MM-DD\"T\"HH24:00:00\"Z\"') AS hour, count(*) FILTER (WHERE result = 'pass'),"
    " count(*) FILTER (WHERE result = 'fail') FROM modules" PG_PERIOD
    " GROUP BY 1, 2 ORDER BY 2, 1"};

// Grouped by the full text, so failures that differ in a number alone come back as separate rows;
// ReadSummary and ReadTotals add them up under their FailureCause. ReadTotals passes AllTime as
// the period.
constexpr RecordQuery kFailures{"failures",
                                "SELECT host, failure, count(*) FROM modules" SQLITE_PERIOD
                                " AND result = 'fail' GROUP BY 1, 2;",
                                "SELECT host, failure, count(*) FROM modules" PG_PERIOD
                                " AND result = 'fail' GROUP BY 1, 2"};

// Takes no parameters and counts the whole table: a counter of the metrics must not fall because
// time moved on.
constexpr RecordQuery kResults{
    "results", "SELECT host, result, count(*) FROM modules GROUP BY 1, 2 ORDER BY 1, 2;",
    "SELECT host, result, count(*) FROM modules GROUP BY 1, 2 ORDER BY 1, 2"};

// Benches that stored a row since ?1: the line's live ones.
constexpr RecordQuery kActive{
    "active benches", "SELECT count(DISTINCT host) FROM modules WHERE time >= ?1;",
    "SELECT count(DISTINCT host) FROM modules WHERE time >= $1::timestamptz"};

// Claims whose writing began, oldest first, with their age on the clock of
// whoever stamps them (the bench for SQLite, the server for PostgreSQL).
constexpr RecordQuery kWritingClaims{
    "claims",
    "SELECT serial_text, bench, program,"
    " (julianday('now') - 2440587.5) * 86400.0 - claimed_at,"
    " strftime('%Y-%m-%dT%H:%M:%SZ', claimed_at, 'unixepoch')"
    " FROM claims WHERE writing = 1 ORDER BY claimed_at;",
    "SELECT serial_text, bench, program, extract(epoch FROM clock_timestamp() - "
    "claimed_at), " PG_UTC("claimed_at") " FROM claims WHERE writing = 1 ORDER BY claimed_at"};

// The caller passes the last id it has and gets the ones that follow, so no row is repeated.
// Parameters are text in both readers, hence the casts. The columns must keep the order of
// kRowsLast, as ReadRows takes both by position.
constexpr RecordQuery kRowsAfter{
    "rows",
    "SELECT id, time, host, module_type, code_file, serial_number, vendor_pn, result, failure,"
    " job_ms, board, program_version, os_user FROM modules WHERE id > CAST(?1 AS INTEGER)"
    " ORDER BY id LIMIT CAST(?2 AS INTEGER);",
    "SELECT id, " PG_UTC("time") ", host, module_type, code_file, serial_number, vendor_pn,"
    " result, failure, job_ms, board, program_version, os_user FROM modules"
    " WHERE id > $1::bigint ORDER BY id LIMIT $2::integer"};
// The inner query takes the newest rows, the outer one turns them round: of ids 1 to 10 with a
// limit of 3 it picks 10, 9, 8 and returns 8, 9, 10.
constexpr RecordQuery kRowsLast{
    "rows",
    "SELECT * FROM (SELECT id, time, host, module_type, code_file, serial_number, vendor_pn,"
    " result, failure, job_ms, board, program_version, os_user FROM modules"
    " ORDER BY id DESC LIMIT CAST(?1 AS INTEGER)) ORDER BY id;",
    "SELECT * FROM (SELECT id, " PG_UTC("time") " AS time, host, module_type, code_file,"
    " serial_number, vendor_pn, result, failure, job_ms, board, program_version, os_user"
    " FROM modules ORDER BY id DESC LIMIT $1::integer) AS last ORDER BY id"};

// The job-time histogram per bench: its bucket is counted in the database,
// so that a week of rows comes back as a few numbers.
const RecordQuery& JobBuckets() {
  // The first WHEN that matches wins, so rising bounds make each branch a bucket that includes its
  // upper bound: 1000 ms gives 1, 1500 ms gives 2, and anything above 120000 ms gives 12 through
  // ELSE. Histogram() puts times into the same buckets.
  static const std::string bucket = [] {
    std::string text = "CASE";
    const std::vector<std::int64_t>& bounds = JobBucketBoundsMs();
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      text += " WHEN job_ms <= " + std::to_string(bounds[i]) + " THEN " + std::to_string(i);
    }
    return text + " ELSE " + std::to_string(bounds.size()) + " END";
  }();
  // Static, because the query below holds bare pointers into these strings and is returned by
  // reference, so they must outlive the call.
  static const std::string sqlite = "SELECT host, " + bucket +
                                    ", count(*), sum(job_ms) FROM modules" SQLITE_PERIOD
                                    " AND job_ms IS NOT NULL GROUP BY 1, 2;";
  static const std::string postgres = "SELECT host, " + bucket +
                                      ", count(*), sum(job_ms) FROM modules" PG_PERIOD
                                      " AND job_ms IS NOT NULL GROUP BY 1, 2";
  static const RecordQuery query{"job times", sqlite.c_str(), postgres.c_str()};
  return query;
}

// Each job time of the period by bench: the median and the 90th percentile
// are the jobs' own, not a bucket's guess.
constexpr RecordQuery kJobTimes{
    "job times", "SELECT host, job_ms FROM modules" SQLITE_PERIOD " AND job_ms IS NOT NULL;",
    "SELECT host, job_ms FROM modules" PG_PERIOD " AND job_ms IS NOT NULL"};

// A period covering every row.
std::vector<std::string> AllTime(const RecordReader& reader) {
  // PostgreSQL takes these words as times before and after every ordinary one.
  if (reader.dialect() == Dialect::Postgres) return {"-infinity", "infinity"};
  // SQLite compares text byte by byte by default, and '~' sorts after the digits, so it lies above
  // any time that starts with its year.
  return {"", "~"};
}

std::vector<std::string> PeriodParameters(const Period& period) {
  return {IsoUtc(period.from), IsoUtc(period.to)};
}

// The readers hand over NULL as an empty text, so empty is an ordinary 0 here. Text that is no
// number, or one too large for 64 bits, makes std::stoll throw and counts as 0 too.
std::int64_t Number(const std::string& text) {
  if (text.empty()) return 0;
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// For claim ages and sums of job time, whose text may carry a fraction that Number() would cut
// off.
double Real(const std::string& text) {
  if (text.empty()) return 0;
  try {
    return std::stod(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// Null rather than 0 when nothing was tried, so that an idle bench does not look like one that
// failed each time.
json Ratio(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return nullptr;
  return static_cast<double>(part) / static_cast<double>(whole);
}

// The floor of 1e-9 hours keeps an empty period from dividing by zero, and a reversed one from
// giving negative rates.
double Hours(const Period& period) {
  return std::max(std::chrono::duration<double>(period.to - period.from).count() / 3600.0, 1e-9);
}

// The job time that `share` of the jobs take at most (nearest rank), of
// times in ascending order; null with none.
json Quantile(const std::vector<std::int64_t>& sorted, double share) {
  if (sorted.empty()) return nullptr;
  // The rank counts from 1. Of 5 times, a share of 0.5 gives ceil(2.5) = 3, the middle one, and
  // 0.9 gives ceil(4.5) = 5, the last. The clamp keeps a share of 0 from reaching before the first
  // element.
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// The histogram of JobBucketBoundsMs() of times in ascending order.
std::vector<std::int64_t> Histogram(const std::vector<std::int64_t>& sorted) {
  const std::vector<std::int64_t>& bounds = JobBucketBoundsMs();
  std::vector<std::int64_t> buckets(bounds.size() + 1);
  for (const std::int64_t ms : sorted) {
    // lower_bound finds the first bound that is not below the time, so a bound belongs to its own
    // bucket: 500 ms goes to index 0, 501 ms to index 1. Beyond the last bound it returns end(),
    // which is index 12, the extra slot made above.
    buckets[static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), ms) -
                                     bounds.begin())] += 1;
  }
  return buckets;
}

// A serial number as a shell takes it: quoted when it holds anything but
// letters, digits and -_.:/
std::string ShellWord(const std::string& text) {
  // An empty text is quoted as well, or it would vanish from the command. The cast is needed
  // because isalnum is undefined for negative values, which a char above 127 may have.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string("-_.:/").find(c) != std::string::npos;
  });
  if (plain) return text;
  std::string quoted = "'";
  // Nothing can be escaped within single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// A fraction of a second is dropped. The fixed width and the Z make these texts sort in time
// order, which the SQLite period and the hour map in ReadSummary rely on. gmtime_r fills a local
// tm, so serving threads share no buffer.
std::string IsoUtc(Clock::time_point time) {
  const std::time_t seconds = Clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// Works from left to right with at as the place reached. Time of day and zone may be missing, but
// text left over at the end makes the whole invalid.
std::optional<Clock::time_point> ParseIsoTime(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  int used = 0;
  // %n stores how many characters were read. Asking for exactly 10 turns away short forms such as
  // 2026-1-2, which the widths alone would let through.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) {
    return std::nullopt;
  }
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    int more = 0;
    if (std::sscanf(text.c_str() + at + 1, "%2d:%2d%n", &hour, &minute, &more) != 2 || more != 5) {
      return std::nullopt;
    }
    at += 1 + static_cast<std::size_t>(more);
    if (at < text.size() && text[at] == ':') {
      char* end = nullptr;
      // strtod takes seconds with or without a fraction and sets end to the first character it did
      // not use, where the zone is looked for next.
      second = std::strtod(text.c_str() + at + 1, &end);
      at = static_cast<std::size_t>(end - text.c_str());
    }
  }
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh = 0, om = 0, more = 0;
    if (std::sscanf(text.c_str() + at + 1, "%2d:%2d%n", &oh, &om, &more) != 2 || more != 5) {
      return std::nullopt;
    }
    // The offset is how far the local time is ahead of UTC, so it is subtracted below: 12:00+02:00
    // gives 120 and ends as 10:00 UTC, 12:00-01:30 gives -90 and ends as 13:30.
    offsetMinutes = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 1 + static_cast<std::size_t>(more);
  }
  // Month and day are checked while they are still ints, because the chrono types take unsigned
  // numbers. The limit of 61 lets a leap second, 60, pass.
  if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second < 0 || second >= 61) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(day)};
  // Days up to 31 got through above; this catches the ones a month does not have, such as 30
  // February.
  if (!date.ok()) return std::nullopt;
  // With the offset taken off, the minutes may be negative or above 59; added as a duration, they
  // carry over into the hour and the day.
  const auto time =
      std::chrono::sys_days(date) + std::chrono::hours(hour) +
      std::chrono::minutes(minute - offsetMinutes) +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(second));
  return Clock::time_point(time);
}

// The SQL buckets, Histogram(), the metrics and the summary's job_ms_bounds share this one list,
// so they cannot drift apart. It must stay in ascending order: both the CASE in JobBuckets() and
// lower_bound depend on that.
const std::vector<std::int64_t>& JobBucketBoundsMs() {
  static const std::vector<std::int64_t> bounds{500,   1000,  2000,  3000,  5000,  7500,
                                                10000, 15000, 20000, 30000, 60000, 120000};
  return bounds;
}

namespace {

// The module's memories as the failure texts name them: part of the cause,
// not a number in it.
bool IsMemoryName(const std::string& word) {
  // To FailureCause these look like hexadecimal numbers. In exactly these spellings they are kept,
  // so that a failure naming A0 and one naming A2 stay separate causes.
  static const std::array<const char*, 6> kNames{"A0", "A2", "A0h", "A2h", "A0H", "A2H"};
  return std::find(kNames.begin(), kNames.end(), word) != kNames.end();
}

}  // namespace

// Copies the text, putting '#' for a word that has the form of a number, holds a decimal digit and
// is no memory name: "byte 0x7F: read 3E at A2h" becomes "byte #: read # at A2h".
std::string FailureCause(const std::string& failure) {
  // Numbers in any base (12, 0x7F, A2h, 3E), with what joins them (.:-),
  // become one '#'.
  std::string cause;
  std::size_t i = 0;
  const auto isHexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < failure.size()) {
    const char c = failure[i];
    // A number has to begin a word; otherwise letters inside one, like the e, a and d of "read",
    // would be tried as hexadecimal digits.
    const bool wordStart = i == 0 || std::isalnum(static_cast<unsigned char>(failure[i - 1])) == 0;
    if (wordStart && isHexDigit(c)) {
      std::size_t end = i;
      if (failure.compare(i, 2, "0x") == 0 || failure.compare(i, 2, "0X") == 0) end += 2;
      bool digit = false;
      // The dot is taken along, so 3.30 becomes a single '#'.
      while (end < failure.size() && (isHexDigit(failure[end]) || failure[end] == '.')) {
        // Words such as "bad" consist of hexadecimal letters alone; asking for a decimal digit
        // keeps them in the cause.
        digit = digit || std::isdigit(static_cast<unsigned char>(failure[end])) != 0;
        ++end;
      }
      if (end < failure.size() && (failure[end] == 'h' || failure[end] == 'H')) ++end;
      const bool wordEnd =
          end >= failure.size() || std::isalnum(static_cast<unsigned char>(failure[end])) == 0;
      if (digit && wordEnd && !IsMemoryName(failure.substr(i, end - i))) {
        // A number behind a '#' that the text already has adds no second one: "port #3" becomes
        // "port #".
        if (cause.empty() || cause.back() != '#') cause += '#';
        i = end;
        continue;
      }
    }
    cause += c;
    ++i;
  }
  return cause;
}

// Takes the claims marked as writing and leaves out those whose program may still be at work. With
// a take-over time of 600 s, an age of 599 is left out and one of 600 is listed; a program known
// to have ended is listed at any age.
std::optional<json> ReadClaimsInDoubt(RecordReader& reader, std::chrono::seconds takeOver) {
  const std::optional<ResultRows> rows = reader.Read(kWritingClaims, {});
  if (!rows) return std::nullopt;
  const MachineIdentity machine = ThisMachine();
  json claims = json::array();
  for (const std::vector<std::string>& row : *rows) {
    const double age = Real(row[3]);
    // A writing claim is in doubt once its program has ended on this
    // machine or fell silent as long as the take-over time.
    if (!ProgramHasEnded(row[2], machine) && age < static_cast<double>(takeOver.count())) continue;
    claims.push_back({{"serial_number", row[0]},
                      {"bench", row[1]},
                      {"since", row[4]},
                      {"release", "tavrel-cli record --release " + ShellWord(row[0])}});
  }
  return claims;
}

// All six reads come first, so nothing is worked out for an answer that may still fail. Four of
// them follow the period; the active benches are those of the last ten minutes by this machine's
// clock, and the claims are the present ones. The bench filter touches the hour list alone:
// totals, failures and the bench list cover the whole line.
std::optional<json> ReadSummary(RecordReader& reader, const Period& period,
                                const std::string& bench, std::chrono::seconds takeOver) {
  const std::vector<std::string> parameters = PeriodParameters(period);
  const std::optional<ResultRows> benchRows = reader.Read(kBenches, parameters);
  if (!benchRows) return std::nullopt;
  const std::optional<ResultRows> hourRows = reader.Read(kHours, parameters);
  if (!hourRows) return std::nullopt;
  const std::optional<ResultRows> failureRows = reader.Read(kFailures, parameters);
  if (!failureRows) return std::nullopt;
  const std::optional<ResultRows> jobRows = reader.Read(kJobTimes, parameters);
  if (!jobRows) return std::nullopt;
  const std::optional<ResultRows> active =
      reader.Read(kActive, {IsoUtc(Clock::now() - std::chrono::minutes(10))});
  if (!active) return std::nullopt;
  const std::optional<json> claims = ReadClaimsInDoubt(reader, takeOver);
  if (!claims) return std::nullopt;

  const double hours = Hours(period);
  std::map<std::string, std::vector<std::int64_t>> jobTimes;
  for (const std::vector<std::string>& row : *jobRows) jobTimes[row[0]].push_back(Number(row[1]));
  // The query promises no order, while Quantile() picks by position and needs ascending times.
  for (auto& [name, times] : jobTimes) std::sort(times.begin(), times.end());

  std::int64_t passed = 0, failed = 0, firstPasses = 0, tried = 0;
  json benches = json::array();
  for (const std::vector<std::string>& row : *benchRows) {
    const std::int64_t benchPassed = Number(row[1]);
    const std::int64_t benchFailed = Number(row[2]);
    passed += benchPassed;
    failed += benchFailed;
    // A serial number tried at two benches is counted as tried by both, but its first try belongs
    // to one. Failed at the first and passed at the second, it adds 0 of 1 to each bench and 0 of
    // 2 to the line.
    firstPasses += Number(row[4]);
    tried += Number(row[5]);
    // For a bench without job times operator[] makes an empty list, which ends as null quantiles
    // and a histogram of zeros.
    const std::vector<std::int64_t>& times = jobTimes[row[0]];
    benches.push_back({{"bench", row[0]},
                       {"passed", benchPassed},
                       {"failed", benchFailed},
                       {"first_pass_yield", Ratio(Number(row[4]), Number(row[5]))},
                       {"modules_per_hour", static_cast<double>(benchPassed) / hours},
                       {"last_row", row[3]},
                       {"job_ms_median", Quantile(times, 0.5)},
                       {"job_ms_p90", Quantile(times, 0.9)},
                       {"job_ms_histogram", Histogram(times)}});
  }

  // Every hour of the period, with none left out, for periods up to a month.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> byHour;
  // Rounded down so that an hour covered in part gets its entry: 03:20 to 05:00 gives the hours 03
  // and 04, as the end lies outside the period.
  const auto firstHour = std::chrono::floor<std::chrono::hours>(period.from);
  if (period.to - period.from <= std::chrono::hours(24 * 31)) {
    // Naming the key is enough to create the hour with both counts at 0.
    for (auto hour = firstHour; hour < period.to; hour += 1h) byHour[IsoUtc(hour)];
  }
  for (const std::vector<std::string>& row : *hourRows) {
    if (!bench.empty() && row[0] != bench) continue;
    // For a longer period the map starts empty, and this adds just the hours that have rows.
    // Either way the order of the keys as text is their order in time.
    auto& [hourPassed, hourFailed] = byHour[row[1]];
    hourPassed += Number(row[2]);
    hourFailed += Number(row[3]);
  }
  json hourList = json::array();
  for (const auto& [hour, counts] : byHour) {
    hourList.push_back({{"hour", hour}, {"passed", counts.first}, {"failed", counts.second}});
  }

  std::map<std::string, std::int64_t> causes;
  for (const std::vector<std::string>& row : *failureRows) {
    causes[FailureCause(row[1])] += Number(row[2]);
  }
  std::vector<std::pair<std::string, std::int64_t>> ranked(causes.begin(), causes.end());
  // The map gave the causes in alphabetical order, and a stable sort keeps that order among equal
  // counts, so ties do not change places from one answer to the next.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  json failures = json::array();
  for (const auto& [cause, count] : ranked)
    failures.push_back({{"cause", cause}, {"count", count}});

  return json{{"from", IsoUtc(period.from)},
              {"to", IsoUtc(period.to)},
              {"passed", passed},
              {"failed", failed},
              {"first_pass_yield", Ratio(firstPasses, tried)},
              {"modules_per_hour", static_cast<double>(passed) / hours},
              {"in_doubt", claims->size()},
              {"record_up", true},
              {"benches", benches},
              {"hours", hourList},
              {"failures", failures},
              {"active_benches", active->empty() ? 0 : Number(active->front()[0])},
              {"claims_in_doubt", *claims},
              {"job_ms_bounds", JobBucketBoundsMs()}};
}

// An afterId of 0 differs from none: it asks for the first rows with an id above 0, while none
// asks for the last rows.
std::optional<json> ReadRows(RecordReader& reader, std::optional<std::int64_t> afterId, int limit) {
  const std::optional<ResultRows> rows =
      afterId ? reader.Read(kRowsAfter, {std::to_string(*afterId), std::to_string(limit)})
              : reader.Read(kRowsLast, {std::to_string(limit)});
  if (!rows) return std::nullopt;
  json list = json::array();
  for (const std::vector<std::string>& row : *rows) {
    // A missing job time arrives as an empty text and becomes null, so it is not taken for a job
    // of 0 ms. The text columns pass NULL on as an empty string.
    list.push_back({{"id", Number(row[0])},
                    {"time", row[1]},
                    {"bench", row[2]},
                    {"module_type", row[3]},
                    {"code_file", row[4]},
                    {"serial_number", row[5]},
                    {"vendor_pn", row[6]},
                    {"result", row[7]},
                    {"failure", row[8]},
                    {"job_ms", row[9].empty() ? json(nullptr) : json(Number(row[9]))},
                    {"board", row[10]},
                    {"program_version", row[11]},
                    {"os_user", row[12]}});
  }
  return json{{"rows", list}};
}

std::optional<LineTotals> ReadTotals(RecordReader& reader, std::chrono::seconds takeOver) {
  LineTotals totals;
  const std::optional<ResultRows> results = reader.Read(kResults, {});
  if (!results) return std::nullopt;
  for (const std::vector<std::string>& row : *results) {
    totals.modules.push_back({row[0], row[1], Number(row[2])});
  }
  const std::optional<ResultRows> failures = reader.Read(kFailures, AllTime(reader));
  if (!failures) return std::nullopt;
  // Keyed by bench and cause, so that texts with the same cause make one sample; two samples with
  // equal labels would clash in the metrics.
  std::map<std::pair<std::string, std::string>, std::int64_t> causes;
  for (const std::vector<std::string>& row : *failures) {
    causes[{row[0], FailureCause(row[1])}] += Number(row[2]);
  }
  for (const auto& [key, count] : causes) totals.failures.push_back({key.first, key.second, count});
  const std::optional<ResultRows> jobs = reader.Read(JobBuckets(), AllTime(reader));
  if (!jobs) return std::nullopt;
  std::map<std::string, LineTotals::JobTimes> byBench;
  for (const std::vector<std::string>& row : *jobs) {
    LineTotals::JobTimes& bench = byBench[row[0]];
    bench.bench = row[0];
    // An empty bucket has no row in the result, so the full list is laid out at a bench's first
    // row; on later rows the resize changes nothing.
    bench.buckets.resize(JobBucketBoundsMs().size() + 1);
    const auto index = static_cast<std::size_t>(Number(row[1]));
    if (index < bench.buckets.size()) bench.buckets[index] += Number(row[2]);
    bench.count += Number(row[2]);
    // The sum comes in milliseconds and is exposed in seconds: 1500 adds 1.5.
    bench.sumSeconds += Real(row[3]) / 1000.0;
  }
  for (auto& [name, bench] : byBench) totals.jobTimes.push_back(std::move(bench));
  const std::optional<json> claims = ReadClaimsInDoubt(reader, takeOver);
  if (!claims) return std::nullopt;
  totals.claimsInDoubt = static_cast<int>(claims->size());
  return totals;
}

}  // namespace tavrel::dashboard
