/*
 * Answers read-only HTTP requests for a test line's dashboard: the embedded page, JSON summaries
 * and rows, and a metrics text. A connection passes through a bounded queue to a serving thread,
 * then through checks common to every route, and only then reaches its handler. Data handlers
 * borrow a RecordReader from a pool, note whether the read worked, and give the reader back. The
 * pool and the record's down state are shared between the serving threads under mutex_. Bind has
 * to succeed before Run.
 */
#include "platform/dashboard/DashboardServer.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dashboard/DashboardAssets.h"
#include "platform/dashboard/LineMetrics.h"
#include "platform/dashboard/LineQueries.h"

namespace tavrel::dashboard {
namespace {

// What one client may ask of the server: a GET has no body, a browser sends
// a few dozen headers, a poll takes milliseconds.
constexpr std::size_t kMostBodyBytes = 1024;
constexpr std::size_t kMostHeaders = 64;
constexpr int kTimeoutSeconds = 5;
// Connections served at once, and waiting for a turn; beyond them each is
// answered 503 at once.
constexpr std::size_t kServingThreads = 16;
constexpr std::size_t kMostWaiting = 128;
constexpr int kMostRows = 500;
// 8784 hours, the length of a leap year.
constexpr int kMostHours = 24 * 366;

// Every answer: nothing runs but the server's own scripts, nothing is framed
// or sniffed, no address leaks to another site.
const httplib::Headers kSafetyHeaders{
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self';"
     " connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Cache-Control", "no-store"},
};

// Set while a connection that found no free turn is served: it is told so.
thread_local bool tOverflow = false;

// cpp-httplib's task queue with a bound: kServingThreads serve, kMostWaiting
// wait; a connection beyond them is still read (for at most the read
// time-out) but only answered 503.
class BoundedQueue final : public httplib::TaskQueue {
 public:
  // The threads start in the constructor's body, when every member, including those declared after
  // threads_, is already initialised.
  BoundedQueue() {
    for (std::size_t i = 0; i < kServingThreads; ++i) {
      threads_.emplace_back([this] { Serve(); });
    }
  }
  ~BoundedQueue() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      // The count includes refusals still queued. With 128 jobs waiting, the next one is marked as
      // overflow.
      const bool overflow = jobs_.size() >= kMostWaiting;
      // Refusals go first: they take no time.
      if (overflow) {
        jobs_.emplace_front(std::move(fn), true);
      } else {
        jobs_.emplace_back(std::move(fn), false);
      }
    }
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      // Makes a second call harmless: the destructor calls this again after an explicit shutdown,
      // and a thread can be joined only once.
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_all();
    // Joined without the lock, because Serve needs mutex_ to take the remaining jobs and to
    // finish.
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Serve() {
    for (;;) {
      std::pair<std::function<void()>, bool> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Reached with an empty queue only when stopping. Jobs still waiting at shutdown are
        // therefore run before the threads end.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The job runs on this same thread and without the lock, so the pre-routing handler sees the
      // flag of its own connection and other threads can fetch work meanwhile.
      tOverflow = job.second;
      job.first();
      tOverflow = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::function<void()>, bool>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

void Json(httplib::Response& response, const json& body, int status = 200) {
  response.status = status;
  // Bad bytes in a module's text are replaced, never a reason to fail.
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void Error(httplib::Response& response, int status, const std::string& why) {
  Json(response, json{{"error", why}}, status);
}

// Accepts digits only, so a sign, a space or a decimal point gives nullopt, while "007" gives 7.
// The limit of 18 digits keeps std::stoll from overflowing: eighteen nines still fit in a long
// long.
std::optional<long long> WholeNumber(const std::string& text, long long least, long long most) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const long long value = std::stoll(text);
  if (value < least || value > most) return std::nullopt;
  return value;
}

// The period a request asks for: hours=N back from now, or from/to.
std::optional<Period> RequestedPeriod(const httplib::Request& request, std::string& why) {
  // Rows carry whole seconds: up to now is up to the end of this second.
  const auto now = std::chrono::floor<std::chrono::seconds>(Clock::now()) + std::chrono::seconds(1);
  // Either of these parameters takes precedence over hours, which is then not even checked.
  if (request.has_param("from") || request.has_param("to")) {
    const auto from = ParseIsoTime(request.get_param_value("from"));
    const auto to =
        request.has_param("to") ? ParseIsoTime(request.get_param_value("to")) : std::optional(now);
    // An empty period, with from equal to to, is refused as well.
    if (!from || !to || *to <= *from) {
      why = "from and to must be ISO 8601 times, from before to";
      return std::nullopt;
    }
    return Period{*from, *to};
  }
  long long hours = 8;
  if (request.has_param("hours")) {
    const auto asked = WholeNumber(request.get_param_value("hours"), 1, kMostHours);
    if (!asked) {
      why = "hours must be a whole number from 1 to " + std::to_string(kMostHours);
      return std::nullopt;
    }
    hours = *asked;
  }
  // With hours=1 at 12:00:00.4, now is 12:00:01 and the period starts at 11:00:01.
  return Period{now - std::chrono::hours(hours), now};
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The token as a query string adds it to a URL.
std::string TokenQuery(const std::string& token) {
  if (token.empty()) return "";
  std::string query = "?token=";
  // Bytes are taken as unsigned because std::isalnum is undefined for negative values, and a
  // negative char would print as more than two hex digits.
  for (const unsigned char c : token) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      query += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero: a space becomes %20.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      query += escaped;
    }
  }
  return query;
}

}  // namespace

// Compares without stopping at the first difference, by gathering all differing bits in one value.
// An empty secret matches nothing, not even an empty given.
bool SameSecret(const std::string& given, const std::string& secret) {
  // Every byte of the longer one is looked at, whatever differs first.
  const std::size_t length = std::max(given.size(), secret.size());
  // A length mismatch has to count by itself: the shorter string is padded with zeros below, so a
  // longer one ending in zero bytes would otherwise compare equal.
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < secret.size() ? secret[i] : 0);
    difference |= static_cast<unsigned char>(a ^ b);
  }
  return difference == 0 && !secret.empty();
}

// Judges the text alone and looks up no names: apart from "localhost", only a literal address can
// pass.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Sets the limits and registers the routes; nothing listens yet. The handlers capture this, so the
// object must stay in place and outlive the serving.
DashboardServer::DashboardServer(ReaderOpener open, DashboardOptions options)
    : open_(std::move(open)),
      options_(std::move(options)),
      server_(std::make_unique<httplib::Server>()) {
  httplib::Server& server = *server_;
  server.new_task_queue = [] { return new BoundedQueue(); };
  server.set_read_timeout(kTimeoutSeconds, 0);
  server.set_write_timeout(kTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kTimeoutSeconds);
  server.set_payload_max_length(kMostBodyBytes);
  server.set_default_headers(kSafetyHeaders);

  // Runs before routing for every request. Handled ends the request with the answer already set,
  // Unhandled passes it on to the routes.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (tOverflow) {
          response.set_header("Connection", "close");
          response.set_header("Retry-After", "2");
          Error(response, 503, "too many connections");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
          response.set_header("Allow", "GET, HEAD");
          Error(response, 405, "only GET and HEAD");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.headers.size() > kMostHeaders) {
          Error(response, 431, "too many headers");
          return httplib::Server::HandlerResponse::Handled;
        }
        // An empty token in the options turns this check off. Otherwise a Bearer header overrides
        // the token parameter, so a wrong header fails even beside a right parameter.
        if (!options_.token.empty()) {
          std::string given = request.get_param_value("token");
          const std::string authorization = request.get_header_value("Authorization");
          if (authorization.starts_with("Bearer ")) given = authorization.substr(7);
          if (!SameSecret(given, options_.token)) {
            response.set_header("WWW-Authenticate", "Bearer");
            Error(response, 401, "a token is needed");
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  // Builds the handler for one asset. It keeps a reference, which stays valid after the loop below
  // because it refers to the static table behind Assets().
  const auto asset = [this](const Asset& asset) {
    return [this, &asset](const httplib::Request&, httplib::Response& response) {
      std::string body(asset.text);
      // The page names its script and style with the token, so that the
      // browser's own requests for them carry it.
      if (asset.templated) {
        const std::string query = TokenQuery(options_.token);
        for (std::size_t at = 0; (at = body.find("{{query}}", at)) != std::string::npos;) {
          // 9 is the length of "{{query}}". The search resumes after the inserted text, so that
          // text is never searched itself.
          body.replace(at, 9, query);
          at += query.size();
        }
      }
      response.set_content(body, asset.type);
    };
  };
  for (const Asset& page : Assets()) server.Get(page.path, asset(page));

  server.Get("/chart.js", [this](const httplib::Request&, httplib::Response& response) {
    // Read anew on each request, so a library installed later is found without a restart.
    const std::string script = ReadFile(options_.chartJsPath);
    if (script.empty()) {
      Error(response, 404, options_.chartJsPath + " is missing: install libjs-chart.js");
      return;
    }
    response.set_content(script, "text/javascript; charset=utf-8");
  });

  server.Get("/api/summary", [this](const httplib::Request& request, httplib::Response& response) {
    std::string why;
    const std::optional<Period> period = RequestedPeriod(request, why);
    if (!period) return Error(response, 400, why);
    std::unique_ptr<RecordReader> reader = TakeReader();
    std::optional<json> summary =
        ReadSummary(*reader, *period, request.get_param_value("bench"), options_.takeOver);
    // The problem text has to be fetched before the reader is moved back into the pool.
    NoteRecord(summary.has_value(), reader->Problem());
    GiveBack(std::move(reader));
    if (!summary) {
      // An unreadable record is still answered with status 200: figures are null, meaning unknown
      // rather than zero, and record_up is false.
      summary = json{{"from", IsoUtc(period->from)},
                     {"to", IsoUtc(period->to)},
                     {"passed", nullptr},
                     {"failed", nullptr},
                     {"first_pass_yield", nullptr},
                     {"modules_per_hour", nullptr},
                     {"in_doubt", nullptr},
                     {"record_up", false},
                     {"benches", json::array()},
                     {"hours", json::array()},
                     {"failures", json::array()}};
    }
    // Locked only now, since NoteRecord and GiveBack take mutex_ themselves. The down state comes
    // from the latest read by any request, not necessarily this one.
    std::lock_guard lock(mutex_);
    (*summary)["record"] = options_.where;
    (*summary)["record_down_since"] = downSince_ ? json(IsoUtc(*downSince_)) : json(nullptr);
    (*summary)["record_problem"] = problem_;
    Json(response, *summary);
  });

  server.Get("/api/rows", [this](const httplib::Request& request, httplib::Response& response) {
    // Stays empty when the request names no row, which ReadRows receives as nullopt instead of an
    // id.
    std::optional<long long> after;
    if (request.has_param("after")) {
      after = WholeNumber(request.get_param_value("after"), 0, 999999999999999999LL);
      if (!after) return Error(response, 400, "after must be a row id");
    }
    long long limit = 50;
    if (request.has_param("limit")) {
      const auto asked = WholeNumber(request.get_param_value("limit"), 1, kMostRows);
      // The text repeats the value of kMostRows, so the two have to change together.
      if (!asked) return Error(response, 400, "limit must be from 1 to 500");
      limit = *asked;
    }
    std::unique_ptr<RecordReader> reader = TakeReader();
    const std::optional<json> rows = ReadRows(*reader, after, static_cast<int>(limit));
    NoteRecord(rows.has_value(), reader->Problem());
    GiveBack(std::move(reader));
    // Unlike the summary, rows have no form for an unreadable record, so the request itself fails.
    if (!rows) return Error(response, 503, "the record cannot be read");
    Json(response, *rows);
  });

  server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    std::unique_ptr<RecordReader> reader = TakeReader();
    const std::optional<LineTotals> totals = ReadTotals(*reader, options_.takeOver);
    NoteRecord(totals.has_value(), reader->Problem());
    GiveBack(std::move(reader));
    // Totals that could not be read are passed on as nullopt, and the status is not changed for
    // them.
    response.set_content(MetricsText(totals), "text/plain; version=0.0.4; charset=utf-8");
  });
}

// Defined where httplib.h is included, because deleting the server through its unique_ptr needs
// the complete type.
DashboardServer::~DashboardServer() = default;

bool DashboardServer::Bind(std::string& problem) {
  // Port 0 lets the system choose a free port, and port_ then holds the real number. Failure
  // leaves port_ at -1 in either case.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host.c_str());
  } else if (server_->bind_to_port(options_.host.c_str(), options_.port)) {
    port_ = options_.port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) {
    problem = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    return false;
  }
  return true;
}

// Blocks the calling thread until the server stops, so Stop has to come from elsewhere.
void DashboardServer::Run() {
  server_->listen_after_bind();
}

void DashboardServer::Stop() {
  server_->stop();
}

// Reuses the reader returned last, or opens one when none is idle. The reader belongs to the
// caller alone until GiveBack.
std::unique_ptr<RecordReader> DashboardServer::TakeReader() {
  {
    std::lock_guard lock(mutex_);
    if (!readers_.empty()) {
      std::unique_ptr<RecordReader> reader = std::move(readers_.back());
      readers_.pop_back();
      return reader;
    }
  }
  // Called after the lock is released, so a slow opening does not hold up the other requests.
  return open_();
}

// Readers come back after failed reads too, so the next request may get one whose last read
// failed.
void DashboardServer::GiveBack(std::unique_ptr<RecordReader> reader) {
  std::lock_guard lock(mutex_);
  readers_.push_back(std::move(reader));
}

void DashboardServer::NoteRecord(bool up, const std::string& problem) {
  std::lock_guard lock(mutex_);
  if (up) {
    downSince_.reset();
    problem_.clear();
    return;
  }
  // Only the first failure sets the time: failures at 10:00 and 10:05 leave 10:00, with the later
  // problem text. One successful read clears both.
  if (!downSince_) downSince_ = std::chrono::system_clock::now();
  problem_ = problem;
}

}  // namespace tavrel::dashboard
