/*
 * Holds the dashboard's embedded page, script and style with their serving details. The table has
 * static storage, so the returned span stays valid while the program runs.
 */
#include "platform/dashboard/DashboardAssets.h"

#include <array>

// Generated from platform/dashboard/page/ by EmbedPage.cmake.
#include "DashboardPage.inc"

namespace tavrel::dashboard {
namespace {

const std::array<Asset, 3> kAssets{{
    {"/", "text/html; charset=utf-8", kPageIndexHtml, true},
    {"/dashboard.js", "text/javascript; charset=utf-8", kPageDashboardJs, false},
    {"/dashboard.css", "text/css; charset=utf-8", kPageDashboardCss, false},
}};

}  // namespace

std::span<const Asset> Assets() {
  return kAssets;
}

}  // namespace tavrel::dashboard
