#pragma once

#include <sys/types.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/CodeFiles.h"

namespace tavrel::testing {

// Debian's chromium, headless, driven through chromedriver's WebDriver HTTP
// API: one browser with a fresh profile, for one test.
class Browser {
 public:
  Browser();
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Empty when the browser runs; else why not. skip(): chromium or
  // chromedriver is not installed here.
  const std::string& problem() const { return problem_; }
  bool skip() const { return skip_; }

  bool Open(const std::string& url);
  // The value of `script` (a function body: "return …") run in the page;
  // nullopt when the driver refused it (an alert open, a script error).
  std::optional<nlohmann::json> Run(const std::string& script);
  // Runs `script` until it returns true, or `patience` passes: the verdict
  // never depends on how fast the machine is, only on the state reached.
  bool WaitUntil(const std::string& script,
                 std::chrono::seconds patience = std::chrono::seconds(90));
  // The page as a PNG.
  std::string Screenshot();

 private:
  std::optional<nlohmann::json> Call(const std::string& method, const std::string& path,
                                     const nlohmann::json& body = nullptr);

  TempFolder profile_;
  pid_t driver_ = -1;
  int port_ = 0;
  std::string session_;
  std::string problem_;
  bool skip_ = false;
};

}  // namespace tavrel::testing
