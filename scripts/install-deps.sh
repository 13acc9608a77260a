#!/usr/bin/env bash
# Installs the Debian 12 packages Tavrel needs to build, run and test.
# Safe to run again: apt-get is only called when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-translations-l10n libgl-dev libhidapi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsqlite3-dev
  postgresql libpq-dev
  # The dashboard: its HTTP server, the Chart.js its page loads, and what its
  # tests run: a real headless browser and the Prometheus server and linter.
  libcpp-httplib-dev libjs-chart.js chromium chromium-driver prometheus
  # The Debian package: cpack's DEB generator calls file and dpkg-shlibdeps,
  # the package test validates the desktop entry, checks with lintian and
  # renders the manual pages.
  dpkg-dev file desktop-file-utils lintian man-db groff-base
  # Fonts: CJK for the captions, one known fixed-width font for the hex and
  # text panes, and Noto Sans Mono, which "monospace" resolves to on many
  # desktops, so that the tests meet it here too.
  fonts-wqy-microhei fonts-dejavu-core fonts-noto-mono
  xvfb xauth
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
