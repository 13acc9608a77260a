/*
 * Starts chromedriver as a child process, opens one headless chromium session through it and turns
 * each browser action into a WebDriver HTTP request. The constructor goes through fork, waiting
 * for the driver and creating the session; a step that fails leaves its reason in problem_ and
 * ends the start there. Open, Run and Screenshot need the session id from that start and go
 * through Call, which unwraps the reply. The destructor undoes the steps in reverse.
 */
#include "dashboard/Browser.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "dashboard/LineFixture.h"

namespace tavrel::testing {
namespace {

using nlohmann::json;

constexpr const char* kDriver = "/usr/bin/chromedriver";
// The program itself: /usr/bin/chromium is a script that adds flags of the
// distribution's own.
constexpr const char* kChromium = "/usr/lib/chromium/chromium";

// Base64 as WebDriver sends screenshots.
std::string Decode64(const std::string& text) {
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // Collects six bits per character and gives off a byte once eight are there. For "TW", 19 and 22
  // make 1238 in 12 bits; shifted right by 4 that is 77, the letter M, and 4 bits wait for the
  // next character. Bits already used stay above them, and the mask drops them.
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    const std::size_t digit = digits.find(c);
    // Padding and line breaks are not digits and add no bits.
    if (digit == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return bytes;
}

}  // namespace

Browser::Browser() {
  // Checked before anything is started, so driver_ stays -1 and the destructor has no process to
  // end.
  if (::access(kDriver, X_OK) != 0 || ::access(kChromium, X_OK) != 0) {
    skip_ = true;
    problem_ =
        "chromium and chromium-driver are not installed; scripts/install-deps.sh installs them";
    return;
  }
  port_ = FreePort();
  // Built before the fork, so that the child has nothing to allocate between fork and exec.
  const std::string portOption = "--port=" + std::to_string(port_);
  driver_ = ::fork();
  if (driver_ == 0) {
    // The driver and its browser go with the test program, however it ends.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(kDriver, kDriver, portOption.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The driver needs time before it listens, and refused connections are expected until then. 600
  // tries with pauses of 100 ms give it at least a minute.
  httplib::Client client("127.0.0.1", port_);
  bool ready = false;
  for (int attempt = 0; attempt < 600 && !ready; ++attempt) {
    const auto status = client.Get("/status");
    ready = status && status->status == 200;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready) {
    problem_ = "chromedriver did not answer";
    return;
  }
  // The profile folder is a member, so it outlives the destructor's body, where the driver is
  // killed.
  const json arguments = {"--headless",
                          "--no-sandbox",
                          "--disable-gpu",
                          "--disable-quic",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--disable-dev-shm-usage",
                          "--window-size=1366,768",
                          "--lang=zh-CN",
                          "--user-data-dir=" + profile_.path().string()};
  const auto session =
      Call("POST", "/session",
           {{"capabilities",
             {{"alwaysMatch",
               {{"browserName", "chrome"},
                {"goog:chromeOptions", {{"binary", kChromium}, {"args", arguments}}}}}}}});
  if (!session || !(*session).contains("sessionId")) {
    problem_ = "chromium did not start: " + (session ? session->dump() : std::string("no answer"));
    return;
  }
  session_ = (*session)["sessionId"].get<std::string>();
}

Browser::~Browser() {
  // The session is closed while the driver still runs, since the driver is what carries out the
  // request.
  if (!session_.empty()) Call("DELETE", "/session/" + session_);
  // The guard matters: kill with a pid of -1 signals every process the user may signal. The
  // negative pid addresses the group the child made for itself, and waitpid then reaps the driver.
  if (driver_ > 0) {
    ::kill(-driver_, SIGKILL);
    ::kill(driver_, SIGKILL);
    ::waitpid(driver_, nullptr, 0);
  }
}

std::optional<json> Browser::Call(const std::string& method, const std::string& path,
                                  const json& body) {
  httplib::Client client("127.0.0.1", port_);
  // The driver answers a page load or a script only when it is done, so a reply may take long.
  client.set_read_timeout(120, 0);
  httplib::Result answer = method == "GET" ? client.Get(path)
                           : method == "DELETE"
                               ? client.Delete(path)
                               : client.Post(path, body.dump(), "application/json");
  if (!answer) return std::nullopt;
  // Parsing with exceptions off gives a discarded value for a body that is not JSON, which the
  // next check turns into nullopt.
  const json parsed = json::parse(answer->body, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("value")) return std::nullopt;
  // WebDriver puts the error details under "value" too. They are kept in problem_, so problem()
  // can become non-empty after a good start.
  if (answer->status != 200) {
    problem_ = parsed["value"].dump();
    return std::nullopt;
  }
  return parsed["value"];
}

bool Browser::Open(const std::string& url) {
  // A successful navigation returns JSON null, which still counts as a value here; only nullopt
  // means failure.
  return Call("POST", "/session/" + session_ + "/url", {{"url", url}}).has_value();
}

std::optional<json> Browser::Run(const std::string& script) {
  return Call("POST", "/session/" + session_ + "/execute/sync",
              {{"script", script}, {"args", json::array()}});
}

bool Browser::WaitUntil(const std::string& script, std::chrono::seconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  do {
    const std::optional<json> value = Run(script);
    // Only the JSON value true ends the wait; 1 or "true" does not, and a refused script counts as
    // not yet. The script runs at least once, and the deadline is looked at only between runs.
    if (value && *value == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

std::string Browser::Screenshot() {
  const std::optional<json> picture = Call("GET", "/session/" + session_ + "/screenshot");
  return picture && picture->is_string() ? Decode64(picture->get<std::string>()) : std::string();
}

}  // namespace tavrel::testing
