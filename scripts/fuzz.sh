#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) in
# build/fuzz and runs all of them at once for SECONDS each (default 60), on
# corpora seeded from the test fixtures and kept between runs.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# A finding (a crash, a sanitizer report or a broken rule) ends its target,
# keeps the input as build/fuzz/findings/TARGET-crash-* and makes the script
# fail; `build/fuzz/TARGET FILE` runs that input again.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
# Absolute: a target may work in a folder of its own while it runs an input.
dir=$PWD/build/fuzz

bash scripts/install-deps.sh

if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" -j"${TAVREL_JOBS:-$(nproc)}"
"$dir/make_seeds" . "$dir/corpus"
mkdir -p "$dir/findings" "$dir/logs"

# The targets' scratch folders live in memory where there is a place for it,
# and go when the run ends.
base=/tmp
if [[ -d /dev/shm && -w /dev/shm ]]; then base=/dev/shm; fi
scratch=$(mktemp -d "$base/tavrel-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

mapfile -t targets < "$dir/targets.txt"
pids=()
for target in "${targets[@]}"; do
  "$dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/findings/$target-" "$dir/corpus/$target" \
    > "$dir/logs/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then result="nothing found"; else result="FAILED"; status=1; fi
  runs=$(grep -ao 'Done [0-9]* runs' "$dir/logs/$target.log" | tail -1 | cut -d' ' -f2 || true)
  echo "$target: $result, ${runs:-?} runs in $seconds s (log: $dir/logs/$target.log)"
  if [[ $result == FAILED ]]; then grep -a -m3 -E 'rule broken|ERROR' "$dir/logs/$target.log" || true; fi
done
exit $status
