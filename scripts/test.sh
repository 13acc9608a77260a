#!/usr/bin/env bash
# Installs what is missing, builds Tavrel twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds, then runs
# every fuzz target for a short while. TAVREL_JOBS limits the parallel build
# and test jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=${TAVREL_JOBS:-$(nproc)}

echo "== plain build =="
bash scripts/build.sh build/release RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== sanitizer build (ASan + UBSan) =="
bash scripts/build.sh build/asan Debug -DTAVREL_SANITIZE=ON -DTAVREL_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== fuzz targets (20 s each, all at once) =="
bash scripts/fuzz.sh 20
