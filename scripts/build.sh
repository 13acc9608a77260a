#!/usr/bin/env bash
# Configures (first time) and builds one build tree: build.sh DIR TYPE [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
type=$2
shift 2
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
fi
cmake --build "$dir" -j"$(nproc)"
