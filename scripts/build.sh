#!/usr/bin/env bash
# Configures (first time) and builds one build tree:
#   build.sh DIR TYPE [cmake options...] [-- TARGET...]
# Without targets everything is built. TAVREL_JOBS limits the parallel jobs
# (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
type=$2
shift 2
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
targets=()
if (($#)); then
  shift
  for target in "$@"; do targets+=(--target "$target"); done
fi
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${options[@]}"
fi
cmake --build "$dir" -j"${TAVREL_JOBS:-$(nproc)}" "${targets[@]}"
