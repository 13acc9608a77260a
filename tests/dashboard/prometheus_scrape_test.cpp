#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "dashboard/LineFixture.h"

namespace tavrel::testing {
namespace {

using nlohmann::json;

constexpr const char* kPrometheus = "/usr/bin/prometheus";

// The distribution's Prometheus server, scraping the dashboard every second
// with the scrape job the README gives, token and all.
TEST(PrometheusScrapeTest, TheServerScrapesTheModulesOfEachBench) {
  if (::access(kPrometheus, X_OK) != 0) {
    GTEST_SKIP() << "prometheus is not installed; scripts/install-deps.sh installs it";
  }
  LineRecord line(Backend::Sqlite);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(line.WriteNext("bench-a"), 0);
  const std::string token = "a-token-for-prometheus-only";
  ServedDashboard served(line.Config(), token);

  TempFolder folder;
  std::ofstream(folder.path() / "token") << token << "\n";
  std::ofstream(folder.path() / "prometheus.yml")
      << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
      << "scrape_configs:\n  - job_name: tavrel\n"
      << "    static_configs: [{targets: [\"127.0.0.1:" << served.port() << "\"]}]\n"
      << "    authorization: {credentials_file: " << (folder.path() / "token").string() << "}\n";
  const int port = FreePort();
  const std::string config = "--config.file=" + (folder.path() / "prometheus.yml").string();
  const std::string storage = "--storage.tsdb.path=" + (folder.path() / "data").string();
  const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
  const std::string log = (folder.path() / "prometheus.log").string();
  const pid_t server = ::fork();
  if (server == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execl(kPrometheus, kPrometheus, config.c_str(), storage.c_str(), listen.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }

  // Asked until the sample is there: how long the server takes to start and
  // scrape is the machine's business.
  httplib::Client client("127.0.0.1", port);
  json sample;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) {
    const auto answer = client.Get(
        "/api/v1/"
        "query?query=tavrel_modules_total%7Bbench%3D%22bench-a%22%2Cresult%3D%22pass%22%7D");
    if (answer && answer->status == 200) {
      const json body = json::parse(answer->body, nullptr, false);
      if (!body.is_discarded() && !body["data"]["result"].empty()) {
        sample = body["data"]["result"][0];
        if (sample["value"][1] == "3") break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const auto targets = client.Get("/api/v1/targets");
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::ifstream logFile(log);
  const std::string logText{std::istreambuf_iterator<char>(logFile), {}};
  ASSERT_FALSE(sample.is_null()) << (targets ? targets->body : "") << "\n" << logText;
  EXPECT_EQ(sample["metric"]["job"], "tavrel");
  EXPECT_EQ(sample["value"][1], "3");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->body.find("\"health\":\"up\""), std::string::npos) << targets->body;
}

}  // namespace
}  // namespace tavrel::testing
