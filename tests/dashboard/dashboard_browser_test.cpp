#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "dashboard/Browser.h"
#include "dashboard/LineFixture.h"

namespace tavrel::testing {
namespace {

using nlohmann::json;

// The page in a real browser over a line's record: two benches that write,
// one of them with every write failing after its first.
class DashboardBrowserTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (line.skip()) GTEST_SKIP() << line.problem();
    ASSERT_EQ(line.problem(), "");
    if (browser.skip()) GTEST_SKIP() << browser.problem();
    ASSERT_EQ(browser.problem(), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(line.WriteNext("bench-1"), 0);
    ASSERT_EQ(line.WriteNext("bench-2"), 0);
    line.LockModule("bench-2");
    for (int i = 0; i < 2; ++i) EXPECT_NE(line.WriteNext("bench-2"), 0);
    served = std::make_unique<ServedDashboard>(line.Config());
  }

  // The text of a tile, once the page has filled it.
  std::string Tile(const std::string& key) {
    const std::string script = "const v = document.querySelector('[data-tile=\"" + key +
                               "\"] .value'); return v ? v.textContent : null;";
    const auto value = browser.Run(script);
    return value && value->is_string() ? value->get<std::string>() : "";
  }

  LineRecord line{GetParam()};
  Browser browser;
  std::unique_ptr<ServedDashboard> served;
};

TEST_P(DashboardBrowserTest, TilesAndBenchTableShowWhatTheRecordCounts) {
  ASSERT_TRUE(browser.Open(served->Url("/")));
  const auto counts = line.CountsByBench();
  const int passed = counts.at("bench-1").passed + counts.at("bench-2").passed;
  ASSERT_TRUE(browser.WaitUntil(
      "return document.querySelector('[data-tile=\"passed\"] .value').textContent === '" +
      std::to_string(passed) + "';"))
      << Tile("passed");
  EXPECT_EQ(Tile("failed"), std::to_string(counts.at("bench-2").failed));
  EXPECT_EQ(Tile("in_doubt"), "0");
  EXPECT_EQ(Tile("active_benches"), "2");
  // Chinese captions by default, as the window's.
  EXPECT_EQ(browser.Run("return document.getElementById('title').textContent;"), "生产线看板");
  const auto table = browser.Run(
      "return [...document.querySelectorAll('#benches tbody tr')].map(r =>"
      " [r.dataset.bench, r.cells[1].textContent, r.cells[2].textContent]);");
  ASSERT_TRUE(table.has_value()) << browser.problem();
  const json expected = {{"bench-1", std::to_string(counts.at("bench-1").passed),
                          std::to_string(counts.at("bench-1").failed)},
                         {"bench-2", std::to_string(counts.at("bench-2").passed),
                          std::to_string(counts.at("bench-2").failed)}};
  EXPECT_EQ(*table, expected);
  // Every chart was drawn by the installed Chart.js.
  EXPECT_EQ(browser.Run("return typeof Chart === 'function' &&"
                        " ['hours-chart', 'failures-chart', 'jobs-chart', 'histogram-chart']"
                        ".every(id => Chart.getChart(id) !== undefined);"),
            true);
  // In English on asking.
  ASSERT_TRUE(browser.Open(served->Url("/?lang=en")));
  EXPECT_TRUE(browser.WaitUntil(
      "return document.getElementById('title').textContent === 'Line dashboard';"));

  if (const char* shot = std::getenv("TAVREL_DASHBOARD_SCREENSHOT")) {
    ASSERT_TRUE(browser.Open(served->Url("/")));
    ASSERT_TRUE(
        browser.WaitUntil("return document.querySelectorAll('#rows tbody tr').length > 0;"));
    std::ofstream(shot, std::ios::binary) << browser.Screenshot();
  }
}

TEST_P(DashboardBrowserTest, ANewRowAppearsWithoutAReload) {
  ASSERT_TRUE(browser.Open(served->Url("/")));
  ASSERT_TRUE(
      browser.WaitUntil("return document.querySelectorAll('#rows tbody tr').length === 6;"));
  ASSERT_TRUE(browser.Run("window.tavrelSamePage = true; return true;").has_value());
  ASSERT_EQ(line.WriteNext("bench-1"), 0);
  EXPECT_TRUE(browser.WaitUntil(
      "const first = document.querySelector('#rows tbody tr');"
      " return document.querySelectorAll('#rows tbody tr').length === 7 &&"
      " first.cells[1].textContent === 'bench-1' && first.classList.contains('pass');"));
  EXPECT_EQ(browser.Run("return window.tavrelSamePage === true;"), true)
      << "the page was loaded again";
  EXPECT_TRUE(browser.WaitUntil(
      "return document.querySelector('[data-tile=\"passed\"] .value').textContent === '5';"));
}

TEST_P(DashboardBrowserTest, MarkupInAModuleIsShownAsText) {
  // A module's vendor PN field holds 16 bytes: markup that fits, written to
  // a real module; and the full attack as a row with any text could carry it.
  const std::string attack = "<img src=x onerror=alert(1)>";
  ASSERT_EQ(line.WriteNext("bench-3", "<b>P</b><i>1</i>"), 0);
  line.AddRow("bench-3", attack, false, "<script>alert(2)</script>");
  ASSERT_TRUE(browser.Open(served->Url("/")));
  ASSERT_TRUE(browser.WaitUntil(
      "return [...document.querySelectorAll('#rows td')].some(c => c.textContent === '" + attack +
      "');"))
      << browser.problem();
  // Nothing became an element, and no alert stands in the driver's way.
  EXPECT_EQ(browser.Run("return document.querySelectorAll('#rows img, #rows script, body img')"
                        ".length;"),
            0);
  EXPECT_EQ(browser.Run("return [...document.querySelectorAll('#rows td')].some(c =>"
                        " c.textContent === '<script>alert(2)</script>');"),
            true);
  EXPECT_EQ(browser.Run("return [...document.querySelectorAll('#rows td')].some(c =>"
                        " c.textContent === '<b>P</b><i>1</i>') &&"
                        " document.querySelectorAll('#rows b, #rows i').length === 0;"),
            true);
}

TEST_P(DashboardBrowserTest, TheRecordStoppedAndStartedIsSaidAndRecovered) {
  ASSERT_TRUE(browser.Open(served->Url("/")));
  ASSERT_TRUE(browser.WaitUntil(
      "return document.querySelector('[data-tile=\"passed\"] .value').textContent === '4';"));
  EXPECT_EQ(browser.Run("return document.getElementById('record-away').hidden;"), true);
  line.TakeAway();
  EXPECT_TRUE(browser.WaitUntil(
      "const away = document.getElementById('record-away');"
      " return !away.hidden && away.textContent.startsWith('生产记录不可用, 自 ');"))
      << browser.Run("return document.getElementById('record-away').textContent;")->dump();
  line.BringBack();
  EXPECT_TRUE(browser.WaitUntil("return document.getElementById('record-away').hidden;"));
  ASSERT_EQ(line.WriteNext("bench-1"), 0);
  EXPECT_TRUE(browser.WaitUntil(
      "return document.querySelector('[data-tile=\"passed\"] .value').textContent === '5';"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DashboardBrowserTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                           return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace tavrel::testing
